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
#include "main.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

// The pointer's x is never tested: keep the sprite clear of the list.
const int PX = 400;

input_state at(int y, int b = 0, std::vector<int> keys = {})
{
    return {keys, PX, y, b};
}
const input_state esc{{KEY_ESC}, PX, 60, 0};
const input_state released{{}, PX, 60, 0};

class Chooser : public KaldixTest {
protected:
    std::vector<uint8_t> style() { return make_style_file(style_sections{}); }

    void touch(const std::string &name) { write_data_file(name, {0}); }

    // Runs the chooser; a script that ends before it returns is a failure.
    void open()
    {
        try {
            load_dialog();
        } catch (script_exhausted &) {
            ADD_FAILURE() << "the chooser was still open when the script ended";
        }
    }

    // Shows the list for one pass with the pointer at y, then leaves.
    void show_once(int y, std::vector<int> keys = {})
    {
        script({at(y, 0, keys), esc, released});
        open();
    }
};

// Draws `text` as the chooser does, into a cleared box of box_w x 8.
BITMAP *rendered(const char *text, int colour, int box_w)
{
    BITMAP *t = create_bitmap(box_w, 8);
    clear(t);
    textout_ex(t, font, text, 0, 0, colour, -1);
    return t;
}

// The box at (x, y) on `bmp` holds exactly `text` in `colour` on colour 0.
::testing::AssertionResult shows_text(BITMAP *bmp, const char *text, int x, int y, int colour,
                                      int box_w)
{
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

// The entry rows: x 10 to 105, inside the frame.
::testing::AssertionResult row_shows(int i, const char *text, int colour)
{
    return shows_text(screen, text, 10, 100 + 8 * i, colour, 96);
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
    struct {
        int y;
        int highlighted;  // row in colour 32, -1 for none
    } cases[] = {
        {99, -1}, {100, -1}, {101, 0}, {104, 0}, {107, 0},
        {108, -1}, {109, 1}, {115, 1}, {116, -1}, {117, -1},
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
    struct {
        int mouse_y;
        int key;
        int highlighted;  // with the pointer one pixel off, for every pass held
    } cases[] = {
        {108, KEY_UP, 0}, {101, KEY_UP, -1}, {116, KEY_UP, 1},
        {100, KEY_DOWN, 0}, {107, KEY_DOWN, -1}, {108, KEY_DOWN, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("mouse y " + std::to_string(c.mouse_y) +
                     (c.key == KEY_UP ? " with UP" : " with DOWN"));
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
    script({at(100, 1), at(100, 0, {KEY_ENTER}), at(60, 1, {KEY_ENTER}), at(300, 1),
            at(108, 1), esc, released});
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
    unsigned char *before = mem;
    const long len = GRY.len;
    PALETTE pal_before, pal_after;
    get_palette(pal_before);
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
    const std::string second = row_name(1, {"style001.gry", "style002.gry"}, 43);
    ASSERT_FALSE(second.empty());

    script({at(60), at(111, 1)});
    open();
    EXPECT_EQ(script_left(), 0u) << "the click took the entry in its own pass";
    EXPECT_TRUE(GRY.loaded);
    EXPECT_STREQ(GRY.name, second.c_str());
    EXPECT_EQ((size_t)GRY.len, second == "style002.gry" ? style_file_size(bigger)
                                                        : style_file_size(style_sections{}));
    EXPECT_EQ(update_display, 1);
}

TEST_F(Chooser, EnterOnACityFileLoadsTheStyleItNames)
{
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
    EXPECT_TRUE(row_shows(0, "a_very_long~", 43));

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
    EXPECT_EQ(r.output.rfind("ERROR: ", 0), 0u) << r.output;
}

TEST_F(Chooser, LoadKeyInTheMainLoopOpensItAndEscDoesNotQuit)
{
    touch("style001.gry");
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
