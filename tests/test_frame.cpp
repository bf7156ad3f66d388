// The frames the program shows against those of the library's own drawing:
// a scripted session runs once with the glyph table, the frame composed and
// compared only where something was drawn and the changed bands sent, once
// with every text through textout and every frame composed whole and sent
// whole when it differs, and the screen must be the same at every single
// poll of the input. That also catches a drawing that does not say where it
// drew, and prompts and busy messages drawn straight on the screen. A window
// at a larger factor must show, at every poll, the factor-1 screen scaled.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame.h"
#include "gry_writer.h"
#include "harness.h"
#include "pace.h"
#include "window.h"

namespace {

// The frame the screen shows: above factor 1, every N x N square of the
// screen must be of one colour, and the frame is their colours; a screen
// that is no scaled copy of a frame hashes as 0.
uint64_t screen_hash()
{
    const int n = window_scale;
    std::vector<unsigned char> row(640 + 8), wide((size_t)640 * n);
    // Eight pixels at a time: the sessions hash some ten thousand screens.
    uint64_t h = 1469598103934665603ULL;
    for (int y = 0; y < 480; y++) {
        const unsigned char *first = screen->line[y * n];
        for (int x = 0; x < 640; x++)
            row[x] = first[x * n];
        if (n > 1) {
            for (int x = 0; x < 640; x++)
                memset(&wide[(size_t)x * n], row[x], n);
            for (int k = 0; k < n; k++)
                if (memcmp(screen->line[y * n + k], wide.data(), wide.size()) != 0)
                    return 0;
        }
        for (int x = 0; x < 640; x += 8) {
            uint64_t v;
            memcpy(&v, &row[x], 8);
            h = (h ^ v) * 1099511628211ULL;
        }
    }
    return h;
}

std::vector<uint64_t> *frames = nullptr;
void (*scripted_feed)() = nullptr;

void record_and_feed()
{
    frames->push_back(screen_hash());
    scripted_feed();
}

input_state at(int x, int y, int b = 0, std::vector<int> keys = {}) { return {keys, x, y, b}; }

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

// Bytes that differ from row to row and page to page.
std::vector<uint8_t> varied_style_file()
{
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
    return file;
}

class Frames : public KaldixTest {
protected:
    // Runs the session that `write` scripts twice, the program's way in a
    // window at `factor` and the library's at factor 1, each from the same
    // file, and puts the frame on the screen at every poll of both into
    // `seen`. `check` looks at the state each run ends in.
    void run_both_ways(std::vector<uint64_t> seen[2], const std::vector<uint8_t> &file,
                       const std::function<void()> &write, const std::function<void()> &check,
                       int factor = 1)
    {
        for (int plain = 0; plain < 2; plain++) {
            reset_program();
            use_window_scale(plain ? 1 : factor);
            write_data_file("style001.gry", file);
            quit = constant_zoom = 0;
            plain_drawing = (char)plain;
            frames = &seen[plain];
            scripted_feed = input_feed;
            input_feed = record_and_feed;
            write();
            run_script();
            frames->push_back(screen_hash());
            check();
        }
        plain_drawing = 0;
        ASSERT_EQ(seen[0].size(), seen[1].size());
        for (size_t i = 0; i < seen[0].size(); i++) {
            ASSERT_NE(seen[0][i], 0u) << "no scaled copy of a frame at poll " << i;
            ASSERT_EQ(seen[0][i], seen[1][i]) << "the screens part at poll " << i;
        }
    }
};

size_t distinct_frames(const std::vector<uint64_t> &seen)
{
    size_t distinct = 0;
    for (size_t i = 0; i < seen.size(); i++)
        distinct += i == 0 || seen[i] != seen[i - 1];
    return distinct;
}

TEST_F(Frames, EveryPollShowsWhatTheLibraryAloneWouldShow)
{
    for (int factor : {1, 2, 3}) {
        SCOPED_TRACE("factor " + std::to_string(factor));
        std::vector<uint64_t> seen[2];
        run_both_ways(
            seen, varied_style_file(), write_session,
            [&] {
                // The session did what it meant to: loaded, painted, pasted.
                EXPECT_EQ(GRY.loaded, 1);
                EXPECT_EQ(file_edited, 1);
                EXPECT_NE(blkcpy.destpos, -1);
                EXPECT_EQ(quit, 0);
            },
            factor);
        EXPECT_GT(seen[0].size(), 280u);
        EXPECT_GT(distinct_frames(seen[0]), 200u)
            << "the session should show many different frames";
    }
}

// Random input of every kind the main screen takes (keys alone and
// together, both buttons, the pointer anywhere on the screen and at its
// edges, the chooser and the help screen), without the commands that write
// files: the way the frame is put together must never show.
TEST_F(Frames, RandomSessionsShowWhatTheLibraryAloneWouldShow)
{
    const int keys[] = {KEY_UP,    KEY_DOWN, KEY_SPACE, KEY_LCONTROL, KEY_LSHIFT, KEY_6,
                        KEY_7,     KEY_C,    KEY_P,     KEY_Z,        KEY_Y,      KEY_N,
                        KEY_COMMA, KEY_STOP, KEY_F1,    KEY_L,        KEY_ENTER,  KEY_ESC};
    const std::vector<uint8_t> file = varied_style_file();
    // The last two in a window at factor 2, four times the frame's area.
    const struct {
        uint32_t seed;
        int factor;
    } runs[] = {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {4, 2}};
    for (const auto &run : runs) {
        const uint32_t seed = run.seed;
        const int factor = run.factor;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", factor " + std::to_string(factor));
        uint32_t r = seed;
        auto next = [&r](uint32_t n) {
            r = r * 1664525u + 1013904223u;
            return (r >> 8) % n;
        };
        // The file loaded first, so that most of the session has a view.
        auto write = [&] {
            r = seed;
            script({at(400, 300, 0, {KEY_L}), at(60, 104), at(60, 104, 1), at(60, 104)});
            int x = 128, y = 200;
            for (int i = 0; i < 1500; i++) {
                // Mostly small moves; now and then a jump, often to an edge.
                if (next(8) == 0) {
                    const int xs[] = {0, 255, 256, 257, 639, (int)next(640)};
                    const int ys[] = {0, 447, 448, 478, 479, (int)next(480)};
                    x = xs[next(6)];
                    y = ys[next(6)];
                } else {
                    x = std::min(639, std::max(0, x + (int)next(41) - 20));
                    y = std::min(479, std::max(0, y + (int)next(41) - 20));
                }
                std::vector<int> held;
                // ESC also ends the chooser and the help screen; the quit
                // question it opens takes what comes (a Y only sets the
                // flag: the session runs on).
                if (next(4) == 0)
                    held.push_back(keys[next(sizeof keys / sizeof keys[0])]);
                if (next(16) == 0)
                    held.push_back(keys[next(sizeof keys / sizeof keys[0])]);
                const int b = next(5) == 0 ? (int)next(4) : 0;
                script({at(x, y, b, held)});
            }
        };
        std::vector<uint64_t> seen[2];
        run_both_ways(
            seen, file, write, [] { EXPECT_EQ(GRY.loaded, 1); }, factor);
        EXPECT_GT(distinct_frames(seen[0]), 300u)
            << "the session should show many different frames";
    }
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
        clear_to_color(shown, 9);
        clear_to_color(screen, 9);
        clear_to_color(frame, 9);
        for (size_t i = 0; i <= upto; i++)
            rectfill(frame, changes[i].x1, changes[i].y1, changes[i].x2, changes[i].y2,
                     (int)(20 + i));
        frame_drawn_whole();
        send_frame(frame);
        int wrong = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                wrong += (screen->line[y][x] != frame->line[y][x]) +
                         (shown->line[y][x] != frame->line[y][x]);
        EXPECT_EQ(wrong, 0);
    }
    destroy_bitmap(frame);
}

}  // namespace
