// The status panel's rows and the title banner's colour cycle and press.

#include <cstring>
#include <string>

#include "buttons.h"
#include "harness.h"
#include "status.h"

namespace {

// Builds paths of a known length for the cases below. The count is in copies of s, not in bytes:
// thirty copies of a two-byte character make 60 bytes but 30 characters on the row. Zero times
// gives an empty string.
std::string repeated(const std::string &s, int times)
{
    std::string out;
    for (int i = 0; i < times; i++)
        out += s;
    return out;
}

// One expected text, drawn from x 260. Two entries may share a y: the current colour's number is a
// separate entry on the "Colour:" line because it is drawn in its own colour. Its seven leading
// spaces are as wide as "Colour:", so in the 8-pixel font the number starts at x 316, in the gap
// before "Over:".
struct row {
    std::string text;
    int colour;
    int y;
};

// Draws the rows the way the panel draws them (shadow 5 one pixel down and
// right, then the text) on a copy of `background`, and counts the pixels of
// the panel's area in which `got` (scr unless given) differs from it.
int panel_mismatches(BITMAP *background, const std::vector<row> &rows, BITMAP *got = nullptr)
{
    BITMAP *want = create_bitmap(640, 480);
    blit(background, want, 0, 0, 0, 0, 640, 480);
    // The order of the rows matters. Text is 8 pixels high and the rows are 8 apart, so a row's
    // shadow reaches into the first line of the row below, whose text must then be drawn over it.
    // Background -1 leaves the pixels between the letters alone, so that the shadow and the base
    // picture show through.
    for (const row &r : rows) {
        textout_ex(want, font, r.text.c_str(), 261, r.y + 1, 5, -1);
        textout_ex(want, font, r.text.c_str(), 260, r.y, r.colour, -1);
    }
    int wrong = 0;
    // The last row starts at 432 and its shadow ends at 440, so stopping before 442 takes in the
    // whole panel text and one line below it. Stray pixels between or beside the letters count as
    // mismatches too, not only missing text.
    for (int y = 400; y < 442; y++)
        for (int x = 260; x < 640; x++)
            if (getpixel(got ? got : scr, x, y) != getpixel(want, x, y))
                wrong++;
    destroy_bitmap(want);
    return wrong;
}

class StatusPanel : public KaldixTest {
protected:
    // scr on a plain colour (so that text in colour 0 shows), with a known
    // colour under the pointer, and show_info drawn over it.
    void draw_panel(int over)
    {
        clear_to_color(scr, 3);
        putpixel(scr, mx, my, over);
        if (!background)
            background = create_bitmap(640, 480);
        // The copy is taken after the pointer's pixel is set and before show_info draws. It is
        // thus exactly what lay under the panel, and any difference outside the expected text
        // comes from show_info.
        blit(scr, background, 0, 0, 0, 0, 640, 480);
        show_info();
    }
    void TearDown() override
    {
        if (background)
            destroy_bitmap(background);
        KaldixTest::TearDown();
    }
    // Created by the first draw_panel and used again by later calls, so a test may draw many
    // times. It stays null in tests that never draw the panel, which is why TearDown checks it.
    BITMAP *background = nullptr;
};

TEST_F(StatusPanel, RowsForEachState)
{
    load_test_style(16);
    const std::string file = file_row(gamepath, "style001.gry", GRY.len);
    // The expected offset is 256 * y + pos + x while a file is loaded and x is at most 255, and 0
    // otherwise. With y 10, pos 52 and x 255 that is 2867; one pixel further right it is 0. At y
    // 470, below the view's rows, the sum still counts: 120320 + 60000 + 10 = 180330.
    struct {
        const char *what;
        char loaded;
        int x, y;
        long pos;
        int colour, speed, bx, by;
        int mousepos;
    } cases[] = {
        {"no file", 0, 100, 50, 52, 32, 6, 0, 0, 0},
        {"no file, pointer over the view's last column", 0, 255, 50, 52, 32, 6, 64, 0, 0},
        {"file, pointer at x 255", 1, 255, 10, 52, 32, 6, 192, 0, 10 * 256 + 52 + 255},
        {"file, pointer at x 256", 1, 256, 10, 52, 32, 6, 256, 0, 0},
        {"file, pointer at the top-left", 1, 0, 0, 4096, 32, 6, 0, 0, 4096},
        {"file, pointer past the file's end", 1, 10, 470, 60000, 32, 20, 0, 448,
         470 * 256 + 60000 + 10},
        {"current colour 0", 1, 100, 50, 52, 0, 1, 64, 0, 50 * 256 + 52 + 100},
        {"current colour 255", 1, 100, 50, 52, 255, 6, 64, 0, 50 * 256 + 52 + 100},
    };
    for (const auto &c : cases) {
        // The globals are set directly and no pass runs, so bx and by need not match the pointer:
        // the panel must print them as they are. The style stays in memory in the "no file" cases
        // too, so "n/a" has to follow from the loaded flag alone.
        GRY.loaded = c.loaded;
        mx = c.x;
        my = c.y;
        scrpos = c.pos;
        current_colour = (unsigned char)c.colour;
        mouse_speed = (signed char)c.speed;
        boxx = c.bx;
        boxy = c.by;
        draw_panel(77);

        EXPECT_EQ(mouse_offset(), c.mousepos) << c.what;
        // Without a file the first and third lines say n/a, but MousePos still prints a number, 0.
        std::vector<row> rows = {
            {c.loaded ? file : "File: n/a", 40, 400},
            {"Colour:    Over:77", 40, 408},
            {"       " + std::to_string(c.colour), c.colour, 408},
            {c.loaded ? "ScreenPos:" + std::to_string(c.pos) : "ScreenPos: n/a", 40, 416},
            {"MousePos:" + std::to_string(c.mousepos) + "  MouseSpeed:" + std::to_string(c.speed),
             40, 424},
            {"boxx:" + std::to_string(c.bx) + " boxy:" + std::to_string(c.by), 40, 432},
        };
        EXPECT_EQ(panel_mismatches(background, rows), 0) << c.what;
    }
}

TEST_F(StatusPanel, OverReadsTheFrameAsComposedSoFarInThePass)
{
    load_test_style(16);
    // At x 64 the pointer lies on the left edge of the block box (colour 32),
    // drawn on the frame before the panel; the byte there is 44.
    script_repeat({{}, 64, 100, 0}, 2);
    run_passes(2);
    // Makes sure that the two sources differ at this point. If the byte were 32 as well, the
    // panel's "Over:32" could not show whether it was read from the composed frame or from the
    // file's picture.
    ASSERT_EQ(getpixel(scr2, 64, 100), 44);
    BITMAP *empty = create_bitmap(640, 480);
    clear(empty);
    const std::string offset = std::to_string(100 * 256 + 52 + 64);
    EXPECT_EQ(panel_mismatches(empty,
                               {{file_row(gamepath, "style001.gry", GRY.len), 40, 400},
                                {"Colour:    Over:32", 40, 408},
                                {"       32", 32, 408},
                                {"ScreenPos:52", 40, 416},
                                {"MousePos:" + offset + "  MouseSpeed:6", 40, 424},
                                {"boxx:64 boxy:64", 40, 432}},
                               screen),
              0);
    destroy_bitmap(empty);
}

TEST_F(StatusPanel, FileRowShortensTheGamePathFromItsStartSoThatNameAndSizeShow)
{
    // A row that is too long keeps its last 39 characters after "File:...", 47 in all.
    // "C:\GAMES\GTAX\" with its name and size has 43, so the first four go and "AMES\GTAX\" is
    // left. The UTF-8 name is split after \x9c because a hex escape takes in every hex digit that
    // follows, and b and e are hex digits.
    struct {
        const char *what;
        std::string path;
        const char *name;
        long long size;
        std::string row;
    } cases[] = {
        {"fits", "C:\\GTA\\", "style001.gry", 1234, "File:C:\\GTA\\style001.gry (1234 bytes)"},
        {"fits to the last column", "C:\\GAMES\\GTA\\", "style001.gry", 12345678,
         "File:C:\\GAMES\\GTA\\style001.gry (12345678 bytes)"},
        {"one character too long", "C:\\GAMES\\GTAX\\", "style001.gry", 12345678,
         "File:...AMES\\GTAX\\style001.gry (12345678 bytes)"},
        {"an ordinary game path", "/home/someone/games/gta/", "style001.gry", 3221225472LL,
         "File:...mes/gta/style001.gry (3221225472 bytes)"},
        {"a very long game path", "/" + std::string(240, 'd') + "/", "style001.gry", 99,
         "File:...ddddddddddddddd/style001.gry (99 bytes)"},
        {"a name longer than the row", "/g/", "a_style_name_far_too_long_for_the_status_row.gry", 5,
         "File:...o_long_for_the_status_row.gry (5 bytes)"},
        {"characters of two bytes count one each", "/sp\xc3\xa4t/",
         "\xc3\x9c"
         "ber.gry",
         12345678,
         "File:/sp\xc3\xa4t/\xc3\x9c"
         "ber.gry (12345678 bytes)"},
        {"cut between two characters", "/" + repeated("\xc3\xbc", 30) + "/", "style001.gry", 99,
         "File:..." + repeated("\xc3\xbc", 15) + "/style001.gry (99 bytes)"},
        {"control bytes and broken UTF-8 as escapes", "/g\x1b[2J/", "a\xff.gry", 7,
         "File:/g\\x1b[2J/a\\xff.gry (7 bytes)"},
    };
    for (const auto &c : cases) {
        const std::string got = file_row(c.path.c_str(), c.name, c.size);
        EXPECT_EQ(got, c.row) << c.what;
        // ustrlen counts characters where size() would count bytes; the row cut among two-byte
        // characters has more than 47 bytes but fits.
        EXPECT_LE((size_t)ustrlen(got.c_str()), STATUS_ROOM) << c.what;
    }
    // 380 pixels hold 47 whole characters of 8 pixels, with 4 pixels left over.
    EXPECT_EQ(STATUS_ROOM, 47u) << "x 260 to 639 in the 8x8 font";
}

TEST_F(StatusPanel, FileRowOfAnOrdinaryGamePathShowsTheSizeOnTheScreen)
{
    load_test_style(16);
    // Replaced only after the style is loaded, so the load still ran with the fixture's own path.
    snprintf(gamepath, sizeof gamepath, "/home/someone/games/gta/");
    mx = 100;
    my = 50;
    draw_panel(77);
    const std::string size = " (" + std::to_string(GRY.len) + " bytes)";
    EXPECT_EQ(
        panel_mismatches(
            background,
            {{"File:..." +
                  ("/home/someone/games/gta/style001.gry" + size).substr(36 + size.size() - 39),
              40, 400},
             {"Colour:    Over:77", 40, 408},
             {"       32", 32, 408},
             {"ScreenPos:52", 40, 416},
             {"MousePos:" + std::to_string(50 * 256 + 52 + 100) + "  MouseSpeed:6", 40, 424},
             {"boxx:0 boxy:0", 40, 432}}),
        0);
    // The row's last character, the ')' of the size, ends left of the screen's edge.
    bool closing_drawn = false;
    // Character 46, counted from 0, starts at x 628 and ends by 635. Only the text colour 40 is
    // looked for, so the shadow in 5 cannot pass for the bracket.
    for (int y = 400; y < 408; y++)
        for (int x = 260 + 8 * 46; x < 640; x++)
            closing_drawn |= getpixel(scr, x, y) == 40;
    EXPECT_TRUE(closing_drawn);
}

TEST_F(StatusPanel, OffsetsAbove2GiBAreWorkedOutIn64Bits)
{
    // Only the length and the position matter to the panel: no 3 GiB buffer.
    GRY.loaded = 1;
    // The shift has to be done in 64 bits, as 3 << 30 does not fit a 32-bit int.
    const int64_t three_gib = int64_t{3} << 30;
    GRY.len = three_gib;
    scrpos = three_gib;
    mx = 255;
    my = 468;
    draw_panel(77);
    // 3221225472 + 468 * 256 + 255, a value that would be cut in 32 bits.
    EXPECT_EQ(mouse_offset(), 3221345535LL);
    EXPECT_EQ(panel_mismatches(background, {{file_row(gamepath, GRY.name, three_gib), 40, 400},
                                            {"Colour:    Over:77", 40, 408},
                                            {"       32", 32, 408},
                                            {"ScreenPos:3221225472", 40, 416},
                                            {"MousePos:3221345535  MouseSpeed:6", 40, 424},
                                            {"boxx:0 boxy:0", 40, 432}}),
              0);
    // Far beyond what a double holds exactly, so a detour through floating point would lose the
    // low digits; the panel is not drawn for this one.
    scrpos = int64_t{1} << 62;
    mx = 0;
    my = 1;
    EXPECT_EQ(mouse_offset(), (1LL << 62) + 256);
}

// ---- title banner ------------------------------------------------------------

// A pixel of each banner line's first glyph, as it lies on the screen.
struct probe {
    int x, y;
};

// Draws the text on an empty bitmap and takes the first set pixel, row by row, then moves it to
// where the banner has it: centred on x 448 with its top at y. A 96-pixel title thus starts at x
// 400. The result stays -1, -1 if nothing was drawn.
probe first_glyph_pixel(const char *text, int y)
{
    const int w = text_length(font, text);
    BITMAP *b = create_bitmap(w, 8);
    clear(b);
    textout_ex(b, font, text, 0, 0, 1, -1);
    probe p{-1, -1};
    for (int yy = 0; yy < 8 && p.x < 0; yy++)
        for (int xx = 0; xx < w; xx++)
            if (getpixel(b, xx, yy)) {
                p = {448 - w / 2 + xx, y + yy};
                break;
            }
    destroy_bitmap(b);
    return p;
}

class TitleBanner : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        title = first_glyph_pixel("KALDIX v0.6i", 2);
        credit = first_glyph_pixel("by the KALDIX developers", 10);
    }
    probe title, credit;

    // Read from screen, so the tests see what a finished pass shows and not a frame still being
    // composed.
    int title_colour() { return getpixel(screen, title.x, title.y); }
    int credit_colour() { return getpixel(screen, credit.x, credit.y); }
};

// The colour of the n-th call from the start: 8 calls on each of 128..138
// and back down, 160 calls to a period.
int cycle_colour(int n)
{
    // Steps 0 to 10 climb and 11 to 19 come back down, so each end colour lasts 8 calls, not 16.
    // Calls count from 1: call 89 gives step 11 and so 137, and call 161 starts again at 128.
    int step = ((n - 1) / 8) % 20;
    return step <= 10 ? 128 + step : 148 - step;
}

TEST_F(TitleBanner, ColourStepsThroughItsBandEveryEightPasses)
{
    EXPECT_EQ(cycle_colour(8), 128);
    EXPECT_EQ(cycle_colour(9), 129);
    EXPECT_EQ(cycle_colour(81), 138);
    EXPECT_EQ(cycle_colour(89), 137);
    EXPECT_EQ(cycle_colour(161), 128);

    // 330 passes are two whole periods and ten more, with the pointer off the banner and no button
    // down.
    script_repeat({{}, 600, 300, 0}, 330);
    for (int pass = 1; pass <= 330; pass++) {
        run_passes(1);
        ASSERT_EQ(title_colour(), cycle_colour(pass)) << "pass " << pass;
        ASSERT_EQ(credit_colour(), cycle_colour(pass)) << "pass " << pass;
        ASSERT_GE(copyright_colour, 128) << "pass " << pass;
        ASSERT_LE(copyright_colour, 138) << "pass " << pass;
    }
}

TEST_F(TitleBanner, HeldPanelDropsTheColourBy64)
{
    // The pressed cases touch the limits of the area, x 331 to 564 and y 1 to 18; the others lie
    // one pixel outside one of them.
    struct {
        int x, y;
        bool pressed;
    } cases[] = {
        {340, 10, true},
        {564, 18, true},
        {331, 1, true},
        // the panel's edge lines are not on it
        {330, 10, false},
        {565, 10, false},
        {560, 19, false},
        {560, 0, false},
    };
    for (const auto &c : cases) {
        // Set anew for each case, because the pass before may have moved the cycle on; 133 and 133
        // - 64 = 69 hold only if the pass starts from this state.
        copyright_colour = 133;
        frames = 0;
        script({{{}, c.x, c.y, 1}});
        run_passes(1);
        EXPECT_EQ(title_colour(), c.pressed ? 69 : 133) << c.x << "," << c.y;
        EXPECT_EQ(credit_colour(), c.pressed ? 69 : 133) << c.x << "," << c.y;
    }
}

TEST_F(TitleBanner, CycleRunsOnWhileThePanelIsHeld)
{
    // Ten held passes reach past the first colour step: passes 1 to 8 show 64, and 9 and 10 show
    // 65. The release is then pass 11, still on 129.
    script_repeat({{}, 340, 10, 1}, 10);
    script({{{}, 340, 10, 0}});
    for (int pass = 1; pass <= 10; pass++) {
        run_passes(1);
        EXPECT_EQ(title_colour(), cycle_colour(pass) - 64) << "pass " << pass;
    }
    // Back to the cycle colour in the first pass after the release.
    run_passes(1);
    EXPECT_EQ(title_colour(), 129);
    EXPECT_EQ(credit_colour(), 129);
}

TEST_F(StatusPanel, ShadowLiesOnePixelDownAndRightUnderTheText)
{
    BITMAP *old = scr;
    // shad_textout takes no bitmap and draws on scr, so scr is swapped for a small one. The checks
    // below do not end the test on failure, so the old pointer is put back either way.
    scr = create_bitmap(40, 20);
    clear_to_color(scr, 9);
    shad_textout("I", 10, 5, 40, 5);
    BITMAP *want = create_bitmap(40, 20);
    clear_to_color(want, 9);
    // The shadow goes first, so that the text wins where the two overlap.
    textout_ex(want, font, "I", 11, 6, 5, -1);
    textout_ex(want, font, "I", 10, 5, 40, -1);
    int wrong = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++)
            if (getpixel(scr, x, y) != getpixel(want, x, y))
                wrong++;
    EXPECT_EQ(wrong, 0);
    destroy_bitmap(want);
    destroy_bitmap(scr);
    scr = old;
}

}  // namespace
