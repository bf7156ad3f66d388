// The file chooser: what it lists from a real data directory, how the pointer
// highlights an entry, what taking an entry loads, and leaving with ESC.

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "buttons.h"
#include "byteview.h"
#include "chooser.h"
#include "gry_writer.h"
#include "harness.h"
#include "resources.h"
#include "shell.h"

namespace fs = std::filesystem;

namespace {

// The pointer's x is never tested: keep the sprite clear of the list.
const int PX = 400;

input_state at(int y, int b = 0, std::vector<int> keys = {}) { return {keys, PX, y, b}; }
const input_state esc{{KEY_ESC}, PX, 60, 0};
const input_state released{{}, PX, 60, 0};

class Chooser : public KaldixTest {
protected:
    std::vector<uint8_t> style() { return make_style_file(style_sections{}); }

    // One byte is enough for the listing tests, which look at names only; tests that load an entry
    // write a full style file instead.
    void touch(const std::string &name) { write_data_file(name, {0}); }

    // Runs the chooser; a script that ends before it returns is a failure.
    void open()
    {
        // Leaving with ESC or taking an entry makes load_dialog return. If it keeps polling
        // instead, the script runs out and the exception is turned into a failure here, so the
        // test still goes on to its remaining checks.
        try {
            load_dialog();
        } catch (script_exhausted &) {
            ADD_FAILURE() << "the chooser was still open when the script ended";
        }
    }

    // Shows the list for one pass with the pointer at y, then leaves.
    void show_once(int y, std::vector<int> keys = {})
    {
        // Three polls: the first pass draws the list, the second leaves on ESC before drawing
        // again, and the third is the release the chooser waits for. The screen therefore keeps
        // the frame drawn for pointer y, which is what the tests inspect afterwards.
        script({at(y, 0, keys), esc, released});
        open();
    }
};

// Draws `text` as the chooser does, into a cleared box of box_w x 8.
BITMAP *rendered(const char *text, int colour, int box_w)
{
    // The caller owns the bitmap and must destroy it. Background -1 leaves the cleared 0 between
    // the strokes, and text wider than box_w is clipped.
    BITMAP *t = create_bitmap(box_w, 8);
    clear(t);
    textout_ex(t, font, text, 0, 0, colour, -1);
    return t;
}

// The box at (x, y) on `bmp` holds exactly `text` in `colour` on colour 0.
::testing::AssertionResult shows_text(BITMAP *bmp, const char *text, int x, int y, int colour,
                                      int box_w)
{
    // Background pixels are compared too, so leftover ink in the rest of the box counts as a
    // difference. That is why a box may be wider than its text: "5 files listed" takes 112 pixels
    // in a box of 200.
    BITMAP *t = rendered(text, colour, box_w);
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < box_w; i++)
            if (getpixel(bmp, x + i, y + j) != getpixel(t, i, j)) {
                destroy_bitmap(t);
                return ::testing::AssertionFailure()
                       << "'" << text << "' differs at (" << x + i << ", " << y + j << ")";
            }
    destroy_bitmap(t);
    return ::testing::AssertionSuccess();
}

// Every pixel of `text` at (x, y) shows in `colour`, whatever lies behind it.
::testing::AssertionResult drawn_over(BITMAP *bmp, const char *text, int x, int y, int colour)
{
    const int w = text_length(font, text);
    BITMAP *t = rendered(text, colour, w);
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < w; i++)
            if (getpixel(t, i, j) && getpixel(bmp, x + i, y + j) != colour) {
                destroy_bitmap(t);
                return ::testing::AssertionFailure()
                       << "'" << text << "' missing at (" << x + i << ", " << y + j << ")";
            }
    destroy_bitmap(t);
    return ::testing::AssertionSuccess();
}

// The entry rows: x 10 to 105 inside the frame of 8.3 names, wider in a widened one.
::testing::AssertionResult row_shows(int i, const char *text, int colour, int room = 12)
{
    // Entry rows are 8 pixels high from y 100, with their text from x 10. `room` is the width in
    // characters: 12 gives 96 pixels, up to x 105, just inside the frame's right side at 106.
    return shows_text(screen, text, 10, 100 + 8 * i, colour, 8 * room);
}

// The colours used by the text of entry row i (0 for an empty row).
std::set<int> row_colours(int i)
{
    std::set<int> c;
    for (int y = 100 + 8 * i; y < 108 + 8 * i; y++)
        for (int x = 10; x < 106; x++)
            if (int p = getpixel(screen, x, y))
                c.insert(p);
    return c;
}

// Which of the names row i shows in `colour`, or "" for none.
std::string row_name(int i, const std::vector<std::string> &names, int colour)
{
    for (const auto &n : names)
        if (row_shows(i, n.c_str(), colour))
            return n;
    return "";
}

TEST_F(Chooser, ListsCityFilesFirstThenStyleFilesAndNothingElse)
{
    const std::vector<std::string> cities = {"nyc.cmp", "Nyc2.CMP", "SANB.cmp"};
    const std::vector<std::string> styles = {"style001.gry", "STYLE002.GRY", "Style3.Gry"};
    for (const auto &n : cities)
        touch(n);
    for (const auto &n : styles)
        touch(n);
    // Not listed: other extensions, hidden (dot) files, directories.
    touch("readme.txt");
    touch("style001.gry.bak");
    touch("style.gryx");
    touch(".hidden.gry");
    touch(".old.cmp");
    fs::create_directory(data_dir + "folder.gry");
    fs::create_directory(data_dir + "maps.CMP");

    show_once(60);

    // The order within a group comes from the directory, so each group is compared as a set. Only
    // the split is fixed: cities in rows 0..2 in colour 40, styles in rows 3..5 in colour 43. A
    // name shown twice would leave another one missing from its set.
    std::set<std::string> seen_cities, seen_styles;
    for (int i = 0; i < 3; i++)
        seen_cities.insert(row_name(i, cities, 40));
    for (int i = 3; i < 6; i++)
        seen_styles.insert(row_name(i, styles, 43));
    EXPECT_EQ(seen_cities, std::set<std::string>(cities.begin(), cities.end()));
    EXPECT_EQ(seen_styles, std::set<std::string>(styles.begin(), styles.end()));
    EXPECT_TRUE(shows_text(screen, "6 files listed", 10, 8 * 6 + 110, 40, 200));
}

TEST_F(Chooser, FiveFileLayout)
{
    touch("a.cmp");
    touch("b.cmp");
    touch("c.gry");
    touch("d.gry");
    touch("e.gry");
    show_once(60);

    EXPECT_EQ(row_colours(0), std::set<int>{40});
    EXPECT_EQ(row_colours(1), std::set<int>{40});
    for (int i = 2; i < 5; i++)
        EXPECT_EQ(row_colours(i), std::set<int>{43}) << "row " << i;
    EXPECT_TRUE(shows_text(screen, "5 files listed", 10, 150, 40, 200));
    // The frame's corners and its bottom edge.
    for (int x : {7, 50, 106}) {
        // The bottom edge follows the number of rows, 8 * 5 + 101 = 141, and the count line starts
        // 9 pixels below it, at 150.
        EXPECT_EQ(getpixel(screen, x, 97), 40) << x;
        EXPECT_EQ(getpixel(screen, x, 141), 40) << x;
        EXPECT_EQ(getpixel(screen, x, 142), 0) << x;
    }
    EXPECT_EQ(getpixel(screen, 7, 120), 40);
    EXPECT_EQ(getpixel(screen, 106, 120), 40);
    EXPECT_EQ(getpixel(screen, 108, 120), 0);
}

TEST_F(Chooser, HeadingInTheHeadingFont)
{
    show_once(60);
    BITMAP *t = create_bitmap(640, 480);
    clear(t);
    textout_centre_ex(t, RES_FONT(HEADING_FONT), "Choose a city to load", 320, 10, 32, -1);
    int text_pixels = 0;
    // Rows from 97 on belong to the frame and the list. Only the ink is checked, and the count at
    // the end makes sure that the reference text had some, since a blank one would pass.
    for (int y = 0; y < 97; y++)
        for (int x = 0; x < 640; x++)
            if (getpixel(t, x, y)) {
                text_pixels++;
                EXPECT_EQ(getpixel(screen, x, y), 32) << x << "," << y;
            }
    destroy_bitmap(t);
    EXPECT_GT(text_pixels, 0);
}

TEST_F(Chooser, HighlightFollowsTheSevenRowsBelowEachEntryTop)
{
    touch("a.cmp");
    touch("b.gry");
    // Entry i starts at 100 + 8 * i, and the pointer takes it from one to seven pixels below that:
    // 101..107 for row 0 and 109..115 for row 1. 108 lies between them and highlights neither, and
    // 116 is already past the last entry.
    struct {
        int y;
        int highlighted;  // row in colour 32, -1 for none
    } cases[] = {
        {99, -1},  {100, -1}, {101, 0}, {104, 0},  {107, 0},
        {108, -1}, {109, 1},  {115, 1}, {116, -1}, {117, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("pointer y " + std::to_string(c.y));
        show_once(c.y);
        EXPECT_EQ(row_colours(0), std::set<int>{c.highlighted == 0 ? 32 : 40});
        EXPECT_EQ(row_colours(1), std::set<int>{c.highlighted == 1 ? 32 : 43});
    }
}

TEST_F(Chooser, PointerDrawnAtTheShiftedPosition)
{
    show_once(200, {KEY_UP});
    BITMAP *t = create_bitmap(640, 480);
    clear(t);
    // UP moves the pointer from 200 to 199, and the sprite is drawn 9 pixels left of and above the
    // pointer. With no files listed, nothing else is drawn in this window, so it can be compared
    // pixel for pixel.
    draw_sprite(t, RES_BITMAP(POINTER_SPRITE), PX - 9, 199 - 9);
    for (int y = 150; y < 250; y++)
        for (int x = PX - 40; x < PX + 40; x++)
            ASSERT_EQ(getpixel(screen, x, y), getpixel(t, x, y)) << x << "," << y;
    destroy_bitmap(t);
}

TEST_F(Chooser, UpAndDownShiftThePointerByOnePixelHoweverLongHeld)
{
    touch("a.cmp");
    touch("b.gry");
    // Each mouse position is one pixel from a boundary: 108 with UP acts as 107 and takes row 0,
    // 101 with UP acts as 100 and takes nothing, 108 with DOWN acts as 109 and takes row 1.
    struct {
        int mouse_y;
        int key;
        int highlighted;  // with the pointer one pixel off, for every pass held
    } cases[] = {
        {108, KEY_UP, 0},   {101, KEY_UP, -1},   {116, KEY_UP, 1},
        {100, KEY_DOWN, 0}, {107, KEY_DOWN, -1}, {108, KEY_DOWN, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("mouse y " + std::to_string(c.mouse_y) +
                     (c.key == KEY_UP ? " with UP" : " with DOWN"));
        // The key is held for 20 passes. If the shift added up, the pointer would end 20 pixels
        // off, more than two rows, and an expected highlight would be gone from its row.
        script_repeat(at(c.mouse_y, 0, {c.key}), 20);
        script({esc, released});
        open();
        EXPECT_EQ(row_colours(0), std::set<int>{c.highlighted == 0 ? 32 : 40});
        EXPECT_EQ(row_colours(1), std::set<int>{c.highlighted == 1 ? 32 : 43});
    }
}

TEST_F(Chooser, EnterOrClickWithNothingHighlightedDoesNothing)
{
    write_data_file("style001.gry", style());
    // Above, on the boundary and below the list, with the button and ENTER.
    script({at(100, 1), at(100, 0, {KEY_ENTER}), at(60, 1, {KEY_ENTER}), at(300, 1), at(108, 1),
            esc, released});
    open();
    EXPECT_EQ(script_left(), 0u) << "the chooser left before ESC";
    EXPECT_FALSE(GRY.loaded);
    EXPECT_EQ(mem, nullptr);
}

TEST_F(Chooser, EscLeavesTheLoadedFileAsItWas)
{
    load_test_style(16, "style001.gry");
    ASSERT_TRUE(GRY.loaded);
    write_data_file("style002.gry", style());
    mem[100] = 0xAB;  // an unsaved change that a reload would lose
    file_edited = 1;
    // Keeping the pointer as well as the changed byte shows that the buffer was neither replaced
    // nor read again: a fresh load of the same file would restore byte 100 and yet leave name and
    // length unchanged.
    unsigned char *before = mem;
    const long len = GRY.len;
    PALETTE pal_before, pal_after;
    get_palette(pal_before);
    // Cleared here so that the 1 at the end can only come from the visit to the chooser.
    update_display = 0;

    // ESC held over an entry with the button down: ESC is tested first, and
    // the chooser returns only once ESC is up.
    script({at(60), {{KEY_ESC}, PX, 101, 1}, esc, esc, released});
    open();
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(mem, before);
    EXPECT_EQ(GRY.len, len);
    EXPECT_STREQ(GRY.name, "style001.gry");
    EXPECT_EQ(mem[100], 0xAB);
    EXPECT_EQ(file_edited, 1);
    get_palette(pal_after);
    EXPECT_EQ(memcmp(pal_before, pal_after, sizeof pal_before), 0);
    EXPECT_EQ(update_display, 1) << "the byte view is to be redrawn whole";
}

TEST_F(Chooser, ClickOnAStyleFileLoadsIt)
{
    write_data_file("style001.gry", style());
    style_sections bigger;
    bigger.side_blocks = 8;
    write_data_file("style002.gry", make_style_file(bigger));
    // The file listed on row 1 is the one the click takes.
    show_once(60);
    // The order of the two styles depends on the directory, so a first listing finds out which one
    // stands on row 1. The click at y 111, inside 109..115, must then load that one, and the
    // differing file sizes confirm it.
    const std::string second = row_name(1, {"style001.gry", "style002.gry"}, 43);
    ASSERT_FALSE(second.empty());

    // No release state follows the click: the chooser has to return in the pass that sees the
    // button, without waiting.
    script({at(60), at(111, 1)});
    open();
    EXPECT_EQ(script_left(), 0u) << "the click took the entry in its own pass";
    EXPECT_TRUE(GRY.loaded);
    EXPECT_STREQ(GRY.name, second.c_str());
    EXPECT_EQ((size_t)GRY.len, second == "style002.gry" ? style_file_size(bigger)
                                                        : style_file_size(style_sections{}));
    EXPECT_EQ(update_display, 1);
}

// Each load shows the file in its own palette, whatever was on the screen:
// the interface palette of a start without a file, or the palette of the
// file loaded before.
TEST_F(Chooser, TakenFileShowsInItsOwnPalette)
{
    // The seed gives each file its own palette of values 0..63: palette byte 1 is (1 * 5 + 5) % 64
    // = 10 in the first file and 22 in the second. The palettes have to differ, or a stale one on
    // the screen would go unnoticed.
    const auto with_palette = [this](int seed) {
        std::vector<uint8_t> f = style();
        const size_t p = style_palette_offset(style_sections{});
        for (int n = 0; n < 768; n++)
            f[p + n] = (uint8_t)((n * seed + seed) % 64);
        return f;
    };
    const auto shows = [](const std::vector<uint8_t> &f) {
        const size_t p = style_palette_offset(style_sections{});
        PALETTE now;
        get_palette(now);
        for (int n = 0; n < 256; n++)
            if (now[n].r != f[p + 3 * n] || now[n].g != f[p + 3 * n + 1] ||
                now[n].b != f[p + 3 * n + 2])
                return false;
        return true;
    };
    const std::vector<uint8_t> first = with_palette(5), second = with_palette(11);
    for (bool started_with_a_file : {false, true}) {
        SCOPED_TRACE(started_with_a_file ? "after a file" : "after a start without one");
        reset_program();
        write_data_file("style001.gry", first);
        if (started_with_a_file) {
            load_file_gry("style001.gry");
            get_files_palette();
            ASSERT_TRUE(shows(first));
        }
        // With the first file removed, style002.gry is the sole entry, on row 0, which y 104
        // takes.
        fs::remove(data_dir + "style001.gry");
        write_data_file("style002.gry", second);
        script({at(60), at(104, 1)});
        open();
        ASSERT_STREQ(GRY.name, "style002.gry");
        EXPECT_TRUE(shows(second));
    }
}

TEST_F(Chooser, EnterOnACityFileLoadsTheStyleItNames)
{
    // The city file names style 2, so style002.gry has to be loaded; style001.gry is there to
    // catch a loader that takes some other style from the folder. The city is on row 0 since
    // cities are listed before styles.
    write_data_file("nyc.cmp", make_city_file(2));
    write_data_file("style001.gry", style());
    write_data_file("style002.gry", style());
    script({at(104, 0, {KEY_ENTER})});
    open();
    EXPECT_TRUE(GRY.loaded);
    EXPECT_STREQ(GRY.name, "style002.gry");
    // The busy message stays on the screen while the file loads.
    EXPECT_TRUE(drawn_over(screen, "Loading 'nyc.cmp'", 300, 100, 40));
}

TEST_F(Chooser, MoreThanFortyFiveFilesListsFortyFiveAndCountsTheRest)
{
    char name[32];
    // 7 cities and 50 styles make 57 files. The list stops at 45, which leaves 38 styles in rows
    // 7..44 and 12 files for the message. With 45 rows the frame ends at 8 * 45 + 101 = 461 and
    // the count line starts at 470, so its 8 rows still fit on a screen of 480.
    for (int i = 0; i < 7; i++) {
        snprintf(name, sizeof name, "c%02d.cmp", i);
        touch(name);
    }
    for (int i = 0; i < 50; i++) {
        snprintf(name, sizeof name, "s%02d.gry", i);
        touch(name);
    }
    show_once(60);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(row_colours(i), std::set<int>{40}) << "row " << i;
    for (int i = 7; i < 45; i++)
        EXPECT_EQ(row_colours(i), std::set<int>{43}) << "row " << i;
    EXPECT_TRUE(shows_text(screen, "45 files listed, 12 more not listed", 10, 470, 40, 300));
    EXPECT_EQ(getpixel(screen, 7, 8 * 45 + 101), 40) << "frame bottom";
}

TEST_F(Chooser, LongNameShownCutAndLoadedWhole)
{
    const std::string long_name = "a_very_long_style_name_indeed.gry";
    write_data_file(long_name, style());
    show_once(60);
    // The name has 33 characters and the row holds 19: the first 9, a tilde and the last 9. The
    // busy message cuts the same name another way, keeping 18 from the start and then a tilde.
    EXPECT_TRUE(row_shows(0, "a_very_lo~ndeed.gry", 43, 19));

    script({at(101, 1)});
    open();
    EXPECT_TRUE(GRY.loaded);
    EXPECT_STREQ(GRY.name, long_name.c_str());
    // The box's 29 characters hold "Loading ''" and 19 of the name.
    EXPECT_TRUE(drawn_over(screen, "Loading 'a_very_long_style_~'", 300, 100, 40));
    EXPECT_FALSE(drawn_over(screen, "Loading 'a_very_long_style_i", 300, 100, 40));
}

TEST_F(Chooser, TwelveCharacterNameFitsWhole)
{
    touch("STYLE002.GRY");
    show_once(60);
    EXPECT_TRUE(row_shows(0, "STYLE002.GRY", 43));
}

TEST_F(Chooser, MissingDataDirectoryGivesAnEmptyList)
{
    // A missing folder counts as one without files. The frame shrinks to y 97..101, and the first
    // state, a click together with ENTER where row 0 would be, must find nothing to take.
    fs::remove_all(data_dir);
    script({at(101, 1, {KEY_ENTER}), at(60), esc, released});
    open();
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(getpixel(screen, 50, 97), 40);
    EXPECT_EQ(getpixel(screen, 50, 101), 40);
    EXPECT_EQ(getpixel(screen, 50, 102), 0);
    EXPECT_TRUE(shows_text(screen, "0 files listed", 10, 110, 40, 200));
    EXPECT_FALSE(GRY.loaded);
}

TEST_F(Chooser, TakenFileThatFailsItsCheckEndsTheProgram)
{
    std::vector<uint8_t> bad = style();
    put_word(bad, 0, 324);
    write_data_file("style001.gry", bad);
    exit_result r = run_to_exit([] {
        script({at(101, 1)});
        load_dialog();
    });
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 tests for a prefix; the rest of the message is left
    // open.
    EXPECT_EQ(r.output.rfind("ERROR: ", 0), 0u) << r.output;
}

TEST_F(Chooser, LoadKeyInTheMainLoopOpensItAndEscDoesNotQuit)
{
    touch("style001.gry");
    // The first pass uses up the L state, two frames, ESC twice and one release; the second pass
    // has the last state. Because the chooser returns only after ESC is up, the main loop does not
    // see the key and `quit` stays 0. The velocity of 5 must be gone as well, or the byte view
    // would go on scrolling after the visit.
    scrmove = 5;
    // Pass 1: L opens the chooser, which shows two frames and leaves on ESC.
    // Pass 2: nothing held.
    script({{{KEY_L}, PX, 60, 0}, at(60), at(60), esc, esc, released, released});
    run_passes(2);
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(scrmove, 0);
    EXPECT_FALSE(GRY.loaded);
}

}  // namespace

namespace {

// The chooser's screen for `names` (cities first, as listed) with nothing
// highlighted, drawn the way the chooser draws an 8.3 listing.
BITMAP *expected_listing(const std::vector<std::pair<std::string, int>> &rows, int frame_right,
                         int pointer_y)
{
    // The caller destroys the bitmap. The right side of the frame is a parameter because it
    // depends on the longest name, while the bottom and the count line follow from the number of
    // rows.
    BITMAP *b = create_bitmap(640, 480);
    clear(b);
    textout_centre_ex(b, RES_FONT(HEADING_FONT), "Choose a city to load", 320, 10, 32, -1);
    const int n = (int)rows.size();
    rect(b, 7, 97, frame_right, 8 * n + 101, 40);
    for (int i = 0; i < n; i++)
        textout_ex(b, font, rows[i].first.c_str(), 10, 100 + 8 * i, rows[i].second, -1);
    textout_ex(b, font, (std::to_string(n) + " files listed").c_str(), 10, 8 * n + 110, 40, -1);
    draw_sprite(b, RES_BITMAP(POINTER_SPRITE), PX - 9, pointer_y - 9);
    return b;
}

int differing(BITMAP *a, BITMAP *b)
{
    int n = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            n += getpixel(a, x, y) != getpixel(b, x, y);
    return n;
}

}  // namespace

TEST_F(Chooser, FramesFitTheLongestNameUpTo19Characters)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes no backslash or control byte in a file name";
#else
    // The frame's right side is 10 + 8 * n for a longest shown name of n characters, with n held
    // between 12 and 19: 13 characters give 114, 16 give 138, 19 give 162. Length is counted as
    // shown. A two-byte letter the font has counts once, so that name has 15 characters (130),
    // while a character the font lacks takes six as an escape, so two of them and the extension
    // make 16 (138).
    struct {
        const char *what;
        std::vector<std::string> styles;  // each alone in the folder
        int frame_right;
        std::vector<std::string> shown;
    } cases[] = {
        {"8.3 names keep the 12-character frame",
         {"STYLE001.GRY", "a.gry"},
         106,
         {"STYLE001.GRY", "a.gry"}},
        {"13 characters", {"style0001.gry", "a.gry"}, 114, {"style0001.gry", "a.gry"}},
        {"a series of names alike but for one digit",
         {"mystyle-0001.gry", "mystyle-0002.gry"},
         138,
         {"mystyle-0001.gry", "mystyle-0002.gry"}},
        {"19 characters", {"abcdefghijklmno.gry"}, 162, {"abcdefghijklmno.gry"}},
        {"20 characters are cut to 19", {"abcdefghijklmnop.gry"}, 162, {"abcdefghi~lmnop.gry"}},
        {"control bytes as escapes, each name its own",
         {"a\x01.gry", "a\x02.gry"},
         106,
         {"a\\x01.gry", "a\\x02.gry"}},
        {"characters of two bytes measured as one",
         {"\xc3\x9cnterwelt_2.gry"},
         130,
         {"\xc3\x9cnterwelt_2.gry"}},
        {"characters the font lacks as escapes",
         {"\xe6\x97\xa5\xe6\x9c\xac.gry"},
         138,
         {"\\u65e5\\u672c.gry"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data_dir);
        fs::create_directory(data_dir);
        for (const auto &n : c.styles)
            touch(n);
        show_once(60);
        // The listing keeps the directory's order: match rows to names by content.
        std::vector<std::pair<std::string, int>> rows;
        // The box compared is as wide as the frame allows, (162 - 10) / 8 = 19 characters for the
        // widest, so ink after a name also spoils the match.
        for (size_t i = 0; i < c.styles.size(); i++) {
            std::string found;
            for (const auto &n : c.shown)
                if (row_shows((int)i, n.c_str(), 43, (c.frame_right - 10) / 8))
                    found = n;
            EXPECT_FALSE(found.empty()) << "row " << i;
            rows.push_back({found, 43});
        }
        BITMAP *want = expected_listing(rows, c.frame_right, 60);
        EXPECT_EQ(differing(screen, want), 0) << "the whole screen, pixel for pixel";
        destroy_bitmap(want);
    }
#endif
}

TEST_F(Chooser, EightDotThreeListingIsItsScreenPixelForPixel)
{
    // Cities and styles, upper and lower case, the longest 8.3 name.
    touch("NYC.CMP");
    touch("STYLE001.GRY");
    touch("s.gry");
    show_once(60);
    std::vector<std::pair<std::string, int>> rows = {{"NYC.CMP", 40}};
    // The order of the two styles comes from the directory; testing row 1 for one name settles
    // both rows of the reference.
    const bool style_first = row_shows(1, "STYLE001.GRY", 43);
    rows.push_back({style_first ? "STYLE001.GRY" : "s.gry", 43});
    rows.push_back({style_first ? "s.gry" : "STYLE001.GRY", 43});
    BITMAP *want = expected_listing(rows, 106, 60);
    EXPECT_EQ(differing(screen, want), 0);
    destroy_bitmap(want);
}

TEST_F(Chooser, LongNamesAreCutSoThatNoTwoEntriesReadTheSame)
{
    const std::string mid(20, 'm');
    struct {
        const char *what;
        std::vector<std::string> names;
    } cases[] = {
        {"a long series",
         {"a_long_series_of_styles_0001.gry", "a_long_series_of_styles_0002.gry",
          "a_long_series_of_styles_0010.gry"}},
        {"same start and end, a difference in the middle",
         {"start" + mid + "A" + mid + "end.gry", "start" + mid + "B" + mid + "end.gry"}},
        {"a whole name that reads like a cut one",
         {"a_very_lo~ndeed.gry", "a_very_long_style_name_indeed.gry"}},
        {"names that differ only in case",
         {"A_VERY_LONG_STYLE_NAME.GRY", "a_very_long_style_name.gry"}},
        {"many names with one start and end",
         {"x" + std::string(30, 'y') + "1z.gry", "x" + std::string(30, 'y') + "2z.gry",
          "x" + std::string(30, 'y') + "3z.gry", "x" + std::string(30, 'y') + "4z.gry"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t room = chooser_room(c.names);
        EXPECT_EQ(room, 19u);
        const std::vector<std::string> shown = chooser_names(c.names, room);
        ASSERT_EQ(shown.size(), c.names.size());
        // Keeping just the start and the end would give names of several cases the same text. The
        // case with a_very_lo~ndeed.gry, itself 19 characters, is stricter: that name fits and
        // must stay whole, so the long name beside it has to be cut in another way than in
        // LongNameShownCutAndLoadedWhole.
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size())
            << "every entry reads differently";
        for (size_t i = 0; i < shown.size(); i++) {
            EXPECT_LE(shown[i].size(), room) << shown[i];
            if (c.names[i].size() <= room)
                EXPECT_EQ(shown[i], c.names[i]) << "a name that fits is shown whole";
            else
                EXPECT_EQ(shown[i].substr(0, 5), c.names[i].substr(0, 5)) << "its start stays";
        }
    }
    // The end of a name, where a series differs, stays in sight.
    EXPECT_EQ(
        chooser_names({"a_long_series_of_styles_0001.gry", "a_long_series_of_styles_0002.gry"}, 19),
        (std::vector<std::string>{"a_long_se~_0001.gry", "a_long_se~_0002.gry"}));
}

TEST_F(Chooser, NamesShowAsTheFontCanTellThemApartAndAreCutByCharacters)
{
    const std::string a_umlaut = "\xc3\x84";  // U+00C4, in the font
    std::string umlauts;
    for (int i = 0; i < 20; i++)
        umlauts += a_umlaut;
    const struct {
        const char *what;
        std::vector<std::string> names, shown;
    } cases[] = {
        {"control bytes",
         {"a\x01.gry", "a\x02.gry", "a\x7f.gry"},
         {"a\\x01.gry", "a\\x02.gry", "a\\x7f.gry"}},
        {"bytes outside well-formed UTF-8",
         {"a\xc3.gry", "a\xff\xfe.gry", "a\xc0\xaf.gry"},
         {"a\\xc3.gry", "a\\xff\\xfe.gry", "a\\xc0\\xaf.gry"}},
        {"a character the font draws like another",
         {"a-b.gry", "a\xc2\xad"
                     "b.gry"},
         {"a-b.gry", "a\\u00adb.gry"}},
        {"characters the font lacks",
         {"\xe6\x97\xa5.gry", "\xf0\x9f\x98\x80.gry"},
         {"\\u65e5.gry", "\\U0001f600.gry"}},
        {"a backslash that reads like an escape is doubled",
         {"a\\x01.gry", "a\x01.gry", "a\\b.gry", "a\\\x01.gry"},
         {"a\\\\x01.gry", "a\\x01.gry", "a\\b.gry", "a\\\\\\x01.gry"}},
        {"a cut lands between characters",
         {umlauts + ".gry"},
         {umlauts.substr(0, 18) + "~" + umlauts.substr(0, 10) + ".gry"}},
        {"a cut keeps escapes whole",
         {"\x01\x02\x03\x04\x05\x06\x07.gry"},
         {"\\x01\\x02~\\x07.gry"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t room = chooser_room(c.names);
        const std::vector<std::string> shown = chooser_names(c.names, room);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size());
        // ustrlen counts characters, not bytes: the cut umlaut name takes 33 bytes but only 19
        // characters.
        for (const std::string &n : shown)
            EXPECT_LE((size_t)ustrlen(n.c_str()), room) << n;
    }
    // The characters that stay as they are count one each.
    EXPECT_EQ(chooser_room({umlauts.substr(0, 26) + ".gry"}), 17u);
}

TEST_F(Chooser, NameWithABackslashIsLoadedAndSavedAsItself)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes no backslash or control byte in a file name";
#else
    // The name holds a backslash; a folder "a" with "b.gry" in it would be
    // what the name means as a DOS path.
    std::vector<uint8_t> own = style();
    // Byte 100 marks which file was read: 0x11 for the name with the backslash, 0x22 for b.gry in
    // folder a. The two are otherwise the same, so nothing else in the buffer would reveal a
    // mix-up.
    own[100] = 0x11;
    std::vector<uint8_t> other = style();
    other[100] = 0x22;
    write_data_file("a\\b.gry", own);
    fs::create_directory(data_dir + "a");
    write_data_file("a/b.gry", other);

    show_once(60);
    EXPECT_TRUE(row_shows(0, "a\\b.gry", 43));
    script({at(101, 1)});
    open();
    ASSERT_TRUE(GRY.loaded);
    EXPECT_STREQ(GRY.name, "a\\b.gry");
    EXPECT_EQ(mem[100], 0x11) << "the listed file, not a/b.gry";

    // Saving has to resolve the name the same way as loading. A third value shows that the write
    // happened, and the other file is compared whole.
    mem[100] = 0x33;
    ASSERT_EQ(save_file(GRY.name), 1);
    EXPECT_EQ(read_data_file("a\\b.gry")[100], 0x33);
    EXPECT_EQ(read_data_file("a/b.gry"), other) << "the file the DOS reading names is untouched";
#endif
}

TEST_F(Chooser, ListingLoadAndSaveAllUseTheSameDataFolder)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows' file system finds a name in any case itself";
#else
    struct {
        const char *what;
        std::vector<std::string> folders;  // the spellings present, each with its own style file
        std::string used;                  // the one everything must use
    } cases[] = {
        {"only GTADATA", {"GTADATA"}, "GTADATA"},
        {"only gtadata", {"gtadata"}, "gtadata"},
        {"both: the game's own spelling", {"gtadata", "GTADATA"}, "GTADATA"},
        {"two other spellings: the lowest in byte order", {"gtadata", "GtaData"}, "GtaData"},
        {"a file named GTADATA beside the folder", {"gtadata"}, "gtadata"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // data_dir goes first, so that only the spellings listed in the case exist. The cases with
        // two folders need a file system that distinguishes case.
        fs::remove_all(data_dir);
        for (const auto &f : c.folders) {
            fs::create_directory(game_dir + f);
            std::vector<uint8_t> s = style();
            // The folder's second letter marks the content, 'T' for GTADATA and 't' for gtadata,
            // and its whole spelling goes into the file name, so the listing as well as the loaded
            // byte point back to the folder.
            s[100] = (uint8_t)f[1];
            write_bytes(game_dir + f + "/style-" + f + ".gry", s);
        }
        // This case is recognised by the start of its text: a plain file takes the game's own
        // spelling, and the folder gtadata must still be found.
        if (std::string(c.what).find("a file named") == 0)
            write_bytes(game_dir + "GTADATA", {1, 2, 3});
        GRY.loaded = 0;
        show_once(60);
        const std::string listed = "style-" + c.used + ".gry";
        EXPECT_TRUE(row_shows(0, listed.c_str(), 43, (int)listed.size())) << "listed";
        EXPECT_TRUE(shows_text(screen, "1 files listed", 10, 118, 40, 200)) << "one folder listed";
        script({at(101, 1)});
        open();
        ASSERT_TRUE(GRY.loaded);
        EXPECT_EQ(mem[100], (uint8_t)c.used[1]) << "loaded from the listed folder";
        mem[100] = 0x7f;
        ASSERT_EQ(save_file(GRY.name), 1);
        EXPECT_EQ(read_host_file(game_dir + c.used + "/" + GRY.name)[100], 0x7f) << "saved there";
        for (const auto &f : c.folders) {
            // Each folder began with only its own file, so a save that went to the wrong one would
            // show there under the used folder's file name.
            if (f != c.used) {
                EXPECT_FALSE(fs::exists(game_dir + f + "/style-" + c.used + ".gry"))
                    << "nothing saved into " << f;
            }
        }
        for (const auto &f : c.folders)
            fs::remove_all(game_dir + f);
        fs::remove(game_dir + "GTADATA");
    }
    fs::create_directory(data_dir);
#endif
}
