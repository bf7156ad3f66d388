// The frames the program shows against those of the library's own drawing:
// a scripted session runs once with the glyph table, the frame composed and
// compared only where something was drawn and the changed bands sent, once
// with every text through textout and every frame composed whole and sent
// whole when it differs, and the screen must be the same at every single
// poll of the input. That also catches a drawing that does not say where it
// drew, and prompts and busy messages drawn straight on the screen.

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "gry_writer.h"
#include "harness.h"
#include "platform.h"

namespace {

uint64_t screen_hash()
{
    uint64_t h = 1469598103934665603ULL;
    for (int y = 0; y < screen->h; y++)
        for (int x = 0; x < screen->w; x++)
            h = (h ^ screen->line[y][x]) * 1099511628211ULL;
    return h;
}

std::vector<uint64_t> *frames = nullptr;
void (*scripted_feed)() = nullptr;

void record_and_feed()
{
    frames->push_back(screen_hash());
    scripted_feed();
}

input_state at(int x, int y, int b = 0, std::vector<int> keys = {})
{
    return {keys, x, y, b};
}

// A session of some three hundred polls: no file, the chooser, pointer
// sweeps over view and panel, painting and picking, the zoom in both modes,
// paging and single bytes, edge scrolling, block copy, the help screen, the
// save prompt and the mouse speed keys.
void write_session()
{
    for (int i = 0; i < 24; i++)
        script({at(300 + 13 * i, 200 + 7 * i)});
    // Hover over every text button, then press the banner.
    for (int y : {5, 17, 29, 41, 53})
        script({at(270, y), at(280, y)});
    script({at(400, 8, 1), at(400, 8, 1), at(400, 8)});
    // The chooser: the list under the pointer, then a click on the only file.
    script({at(400, 300, 0, {KEY_L}), at(50, 80), at(50, 104), at(60, 104), at(60, 104, 1)});
    script({at(60, 104), at(600, 300)});
    for (int i = 0; i < 40; i++)
        script({at((i * 37) % 256, (i * 53) % 448)});
    for (int i = 0; i < 12; i++)
        script({at(20 + 9 * i, 30 + 11 * i, 1)});
    script({at(140, 160, 2), at(140, 160), at(400, 200, 2), at(400, 200)});
    for (int i = 0; i < 12; i++)
        script({at(100 + 5 * i, 200 + 3 * i, 0, {KEY_Z})});
    script({at(150, 250, 0, {KEY_Z, KEY_LSHIFT}), at(150, 250)});
    for (int i = 0; i < 20; i++)
        script({at(10 + 12 * i, 470 - 20 * i)});
    script({at(200, 200, 0, {KEY_Z}), at(200, 200)});
    for (int i = 0; i < 3; i++)
        script({at(100, 100, 0, {KEY_SPACE}), at(100, 100)});
    script({at(100, 100, 0, {KEY_SPACE, KEY_LCONTROL}), at(100, 100)});
    for (int i = 0; i < 6; i++)
        script({at(100, 100, 0, {KEY_SPACE, KEY_LSHIFT})});
    for (int i = 0; i < 5; i++)
        script({at(100, 100, 0, {KEY_7, KEY_LSHIFT})});
    script({at(100, 100, 0, {KEY_6}), at(100, 100)});
    for (int i = 0; i < 10; i++)
        script({at(120, 479)});
    for (int i = 0; i < 25; i++)
        script({at(120, 0)});
    script({at(70, 70, 0, {KEY_C}), at(130, 200, 0, {KEY_P}), at(130, 200)});
    // The zoom button, held over two polls.
    script({at(270, 53, 1), at(270, 53, 1), at(270, 53)});
    for (int i = 0; i < 10; i++)
        script({at(30 + 20 * i, 300)});
    script({at(270, 53, 1), at(270, 53)});
    // The help screen, closed with ESC.
    script({at(300, 300, 0, {KEY_F1}), at(300, 300), at(300, 300), at(300, 300, 0, {KEY_ESC}),
            at(300, 300)});
    // The save prompt, answered N, once the help screen's last whole frame is sent.
    for (int i = 0; i < 3; i++)
        script({at(300, 300)});
    script({at(300, 300, 0, {KEY_S}), at(300, 300, 0, {KEY_S}), at(300, 300),
            at(300, 300, 0, {KEY_N}), at(300, 300)});
    script({at(300, 300, 0, {KEY_COMMA}), at(300, 300), at(300, 300, 0, {KEY_STOP}), at(300, 300)});
    for (int i = 0; i < 60; i++)
        script({at(600 - 9 * i, 470 - 7 * i)});
}

using Frames = KaldixTest;

TEST_F(Frames, EveryPollShowsWhatTheLibraryAloneWouldShow)
{
    // Bytes that differ from row to row and page to page.
    style_sections s;
    s.side_blocks = 64;
    s.lid_blocks = 0;
    std::vector<uint8_t> file = make_style_file(s);
    uint32_t x = 12345;
    for (size_t n = 52; n < style_palette_offset(s); n++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        file[n] = (uint8_t)x;
    }
    write_data_file("style001.gry", file);

    std::vector<uint64_t> seen[2];
    for (int plain = 0; plain < 2; plain++) {
        reset_program();
        quit = constant_zoom = 0;
        plain_drawing = (char)plain;
        frames = &seen[plain];
        scripted_feed = input_feed;
        input_feed = record_and_feed;
        write_session();
        run_script();
        frames->push_back(screen_hash());
        // The session did what it meant to: loaded, painted, pasted.
        EXPECT_EQ(GRY.loaded, 1);
        EXPECT_EQ(file_edited, 1);
        EXPECT_NE(blkcpy.destpos, -1);
        EXPECT_EQ(quit, 0);
    }
    plain_drawing = 0;

    ASSERT_EQ(seen[0].size(), seen[1].size());
    EXPECT_GT(seen[0].size(), 280u);
    size_t distinct = 0;
    for (size_t i = 0; i < seen[0].size(); i++) {
        ASSERT_EQ(seen[0][i], seen[1][i]) << "the screens part at poll " << i;
        distinct += i == 0 || seen[0][i] != seen[0][i - 1];
    }
    EXPECT_GT(distinct, 200u) << "the session should show many different frames";
}

// Bands of changed rows with unchanged rows between them, in both parts and
// across the split between them, and changes in the very first and last
// rows and columns: the screen must end up equal to the frame, and a frame
// already on the screen must not be sent again.
TEST_F(Frames, ChangedBandsCoverEveryDifference)
{
    BITMAP *frame = create_bitmap(640, 480);
    struct change {
        const char *name;
        int x1, y1, x2, y2;  // inclusive
    };
    const change changes[] = {
        {"one pixel at the top left", 0, 0, 0, 0},
        {"one pixel at the bottom right", 639, 479, 639, 479},
        {"across the split", 250, 100, 262, 103},
        {"two bands far apart", 300, 10, 310, 12},
        {"the second band", 500, 400, 600, 401},
        {"close under the first", 300, 16, 302, 16},
        {"the view's right column", 255, 200, 255, 300},
        {"the panel's left column", 256, 200, 256, 300},
    };
    for (size_t upto = 0; upto < sizeof changes / sizeof changes[0]; upto++) {
        SCOPED_TRACE(changes[upto].name);
        clear_to_color(screen, 9);
        clear_to_color(frame, 9);
        for (size_t i = 0; i <= upto; i++)
            rectfill(frame, changes[i].x1, changes[i].y1, changes[i].x2, changes[i].y2,
                     (int)(20 + i));
        frame_redrawn();
        send_frame(frame, screen);
        int wrong = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                wrong += screen->line[y][x] != frame->line[y][x];
        EXPECT_EQ(wrong, 0);
    }
    destroy_bitmap(frame);
}

}  // namespace
