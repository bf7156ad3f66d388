// The help screen (its close paths, what the main loop does around it, that
// every line can be read) and the usage text.

#include <cstring>
#include <string>
#include <vector>

#include "buttons.h"
#include "harness.h"
#include "help.h"
#include "pace.h"
#include "resources.h"
#include "shell.h"

namespace {

const input_state idle{{}, 600, 300, 0};
const input_state esc{{KEY_ESC}, 600, 300, 0};
const input_state f1{{KEY_F1}, 600, 300, 0};
const input_state click{{}, 600, 300, 1};
// Over the Help button, whose box is (260, 12)-(294, 22).
const input_state on_help_held{{}, 270, 17, 1};
const input_state on_help_up{{}, 270, 17, 0};

// A line of the page: "L - Load file" at y 110, left of the help panel.
bool page_on_screen()
{
    for (int y = 110; y < 118; y++)
        for (int x = 0; x < 260; x++)
            if (getpixel(screen, x, y) == 2)
                return true;
    return false;
}

// Whether the page was on the screen at each poll, recorded before the poll
// sets the next input state.
void (*scripted_feed)() = nullptr;
std::vector<bool> page_at_poll;
std::vector<bool> interface_palette_at_poll;
bool interface_palette_on_screen()
{
    PALETTE now;
    get_palette(now);
    const RGB *ui = RES_PALETTE(INTERFACE_PAL);
    for (int i = 0; i < PAL_SIZE; i++)
        if (now[i].r != ui[i].r || now[i].g != ui[i].g || now[i].b != ui[i].b)
            return false;
    return true;
}
void watching_feed()
{
    page_at_poll.push_back(page_on_screen());
    interface_palette_at_poll.push_back(interface_palette_on_screen());
    scripted_feed();
}

class HelpScreen : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        scripted_feed = input_feed;
        input_feed = watching_feed;
        page_at_poll.clear();
        interface_palette_at_poll.clear();
    }

    void open()
    {
        try {
            help_screen();
        } catch (script_exhausted &) {
            ADD_FAILURE() << "the help screen was still open when the script ended";
        }
    }
};

bool screen_blank()
{
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (getpixel(screen, x, y))
                return false;
    return true;
}

TEST_F(HelpScreen, EscClosesAfterItIsReleased)
{
    BITMAP *background = create_bitmap(640, 480);
    blit(scr2, background, 0, 0, 0, 0, 640, 480);

    script({idle, idle, esc, esc, esc, idle});
    open();
    EXPECT_EQ(script_left(), 0u) << "returned before ESC was up";
    // Polls 2 and 3 see the page of the passes before; the pass that meets
    // ESC still shows it, so the release waits see it too.
    EXPECT_EQ(page_at_poll, (std::vector<bool>{false, true, true, true, true, true}));
    EXPECT_TRUE(screen_blank()) << "the screen is cleared on the way out";

    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_EQ(getpixel(scr2, x, y), getpixel(background, x, y)) << "background touched";
    destroy_bitmap(background);
}

TEST_F(HelpScreen, ClickHeldAtOpeningClosesAtItsRelease)
{
    script({click, click, click, idle});
    open();
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(page_at_poll, (std::vector<bool>{false, true, true, true}));
    EXPECT_TRUE(screen_blank());
}

TEST_F(HelpScreen, EscAndClickTogetherWaitForBothReleases)
{
    const input_state both{{KEY_ESC}, 600, 300, 1};
    script({idle, both, both, click, click, idle});
    open();
    EXPECT_EQ(script_left(), 0u);
}

TEST_F(HelpScreen, HelpButtonClickLeavesThePageUpUntilALaterClick)
{
    // Pass 1 presses the Help button. Pass 2 opens the page with the button
    // still down: that click was the button's, so the page stays through its
    // release and idle polls until a later click, and closes once that is
    // released. Pass 3 opens nothing: the button is not pressed again.
    script({on_help_held,                                      // pass 1
            on_help_held,                                      // pass 2 snapshot
            on_help_held, on_help_up, on_help_up, on_help_up,  // the page
            click, click, idle,                                // later click and its release
            idle});                                            // pass 3
    run_passes(3);
    EXPECT_EQ(script_left(), 0u);
    ASSERT_EQ(page_at_poll.size(), 10u);
    // From its first frame in pass 2 until the later click is released.
    for (size_t i = 3; i <= 8; i++)
        EXPECT_TRUE(page_at_poll[i]) << "poll " << i;
    EXPECT_FALSE(page_on_screen()) << "the main screen is back";
    EXPECT_EQ(button[HELP_BUT].pressed, 0);
    EXPECT_EQ(quit, 0);
}

TEST_F(HelpScreen, F1OpensOnlyAfterReleaseAndEscDoesNotQuit)
{
    scrmove = -4;
    // Pass 1: F1 held for three polls, the page, ESC held, then up. Pass 2: idle.
    script({f1, f1, f1, idle, idle, esc, esc, idle, idle});
    run_passes(2);
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(scrmove, 0);
    // While F1 is held the page is not shown.
    ASSERT_EQ(page_at_poll.size(), 9u);
    for (size_t i = 1; i <= 4; i++)
        EXPECT_FALSE(page_at_poll[i]) << "poll " << i;
    EXPECT_TRUE(page_at_poll[5]);
}

// Every pixel of `text` in `f` at (x, y) shows in `colour` on `bmp`.
::testing::AssertionResult readable(BITMAP *bmp, FONT *f, const char *text, int x, int y,
                                    int colour)
{
    BITMAP *t = create_bitmap(640, text_height(f));
    clear(t);
    textout_ex(t, f, text, x, 0, colour, -1);
    int right_of_panel = 0;
    for (int j = 0; j < t->h; j++)
        for (int i = 0; i < 640; i++)
            if (getpixel(t, i, j)) {
                if (getpixel(bmp, i, y + j) != colour) {
                    destroy_bitmap(t);
                    return ::testing::AssertionFailure()
                           << "'" << text << "' hidden at (" << i << ", " << y + j << ")";
                }
                if (i > 260)
                    right_of_panel++;
            }
    destroy_bitmap(t);
    return ::testing::AssertionSuccess() << right_of_panel << " pixels right of x 260";
}

TEST_F(HelpScreen, EveryLineReadableOverTheHelpPanel)
{
    script({idle, idle, esc, idle});
    open();
    // scr still holds the page after the call.
    EXPECT_EQ(getpixel(scr, 600, 300), 24) << "the help panel is the backdrop";

    EXPECT_TRUE(
        readable(scr, RES_FONT(HEADING_FONT), "KALDIX v0.6i - by the KALDIX developers", 0, 0, 40));
    const struct {
        int y;
        const char *text;
    } lines[] = {
        {48, "               F11 - Screenshot"},
        {86, "            Shft+7 - Move along 1 byte in file (fast)"},
        {118, "                 S - Save current file (Caution)"},
        {166, "          Shft+SPC - Scroll down the textures/sprites (not stop)"},
        {182, "     Ctrl+Shft+SPC - Scroll up the textures/sprites (not stop)"},
        {198, "            Ctrl+Z - Undo the last paint or paste"},
        {206, "            Ctrl+Y - Redo"},
        {254, "    Mouse Button 2 - Get Colour under mouse"},
        {270, "               ESC - Quit"},
    };
    for (const auto &l : lines)
        EXPECT_TRUE(readable(scr, font, l.text, 0, l.y, 2));

    int right = 0;
    for (int y = 166; y < 174; y++)
        for (int x = 261; x < 640; x++)
            right += getpixel(scr, x, y) == 2;
    EXPECT_GT(right, 0) << "help text right of x 260";

    // Over the panel's light fill the pale text is outlined by a dark shadow.
    int shadow = 0;
    for (int y = 167; y < 175; y++)
        for (int x = 262; x < 520; x++)
            shadow += getpixel(scr, x, y) == 0 && getpixel(scr, x - 1, y - 1) == 2;
    EXPECT_GT(shadow, 0);
}

TEST_F(HelpScreen, PageShowsInTheInterfacePaletteAndGivesTheFilesBack)
{
    PALETTE file_palette;
    for (int i = 0; i < PAL_SIZE; i++)
        file_palette[i] = RGB{(unsigned char)(i % 64), 0, 0, 0};
    file_palette[2] = RGB{0, 0, 0, 0};  // help text as black as the page behind it
    set_palette(file_palette);
    ASSERT_FALSE(interface_palette_on_screen());

    script({idle, esc, idle});
    open();
    EXPECT_EQ(interface_palette_at_poll, (std::vector<bool>{true, true, true}));
    PALETTE after;
    get_palette(after);
    for (int i = 0; i < PAL_SIZE; i++)
        ASSERT_EQ(after[i].r, file_palette[i].r) << "index " << i;
}

TEST_F(HelpScreen, CommandsTheProgramLacksAreNotListed)
{
    script({idle, esc, idle});
    open();
    // The row where "G - Grab colour" would stand is empty.
    for (int y = 102; y < 110; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_NE(getpixel(scr, x, y), 2) << x << "," << y;
    // The rows where the two cursor-key lines would stand hold undo and redo,
    // and nothing else: every text pixel there is one of those lines.
    BITMAP *lines = create_bitmap(640, 480);
    clear(lines);
    textout_ex(lines, font, "            Ctrl+Z - Undo the last paint or paste", 0, 198, 2, -1);
    textout_ex(lines, font, "            Ctrl+Y - Redo", 0, 206, 2, -1);
    for (int y = 190; y < 222; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_EQ(getpixel(scr, x, y) == 2, getpixel(lines, x, y) == 2) << x << "," << y;
    destroy_bitmap(lines);
}

TEST(Usage, PrintsTheTwelveLinesAndExitsZero)
{
    exit_result r = run_to_exit([] { about(); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "KALDIX v0.6i: A program to view/edit GTA graphics files\n"
                        "Written by the KALDIX developers\n"
                        "\n"
                        "Syntax:\n"
                        "  KALDIX [filename] [-c]\n"
                        "  where 'filename' is the name of the gfx file\n"
                        "        '-c' reconfigures the cfg file\n"
                        "\n"
                        "Example:\n"
                        "  KALDIX style001.gry <enter>    or\n"
                        "  KALDIX <enter>\n"
                        "\n");
}

}  // namespace
