// The main loop's own steps: quitting, the Y/N prompt, press timing of the
// buttons, the file buttons, the mouse speed keys and the frame composition.

#include <cstring>
#include <string>

#include "buttons.h"
#include "harness.h"
#include "main.h"
#include "platform.h"
#include "resources.h"
#include "window.h"

namespace {

// The pointer rests at (600, 300), clear of the points where these tests click buttons, so these
// states change only keys.
const input_state idle{{}, 600, 300, 0};
const input_state esc{{KEY_ESC}, 600, 300, 0};
const input_state yes{{KEY_Y}, 600, 300, 0};
const input_state no{{KEY_N}, 600, 300, 0};

using MainLoop = KaldixTest;

// One pixel of the text colour is enough. The divider has colour 40 too, but at x 257, outside the
// scanned columns 300 to 329.
bool message_box_on_screen()
{
    // The prompt's first line is drawn in colour 40 at (300, 100).
    for (int y = 100; y < 108; y++)
        for (int x = 300; x < 330; x++)
            if (getpixel(screen, x, y) == 40)
                return true;
    return false;
}

// With nothing edited no prompt polls for input, so the single state covers the whole pass.
TEST_F(MainLoop, EscWithoutChangesQuitsAtTheEndOfThePass)
{
    script({esc});
    run_passes(1);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(script_left(), 0u);
    // The rest of the pass still ran: the frame reached the screen.
    EXPECT_EQ(getpixel(screen, 260, 0), 31);
}

// The edited flag would make ESC ask first. With one state per pass, a prompt here would find no
// input left for its answer.
TEST_F(MainLoop, LeftShiftF12QuitsWithoutAQuestion)
{
    file_edited = 1;
    script({{{KEY_LSHIFT, KEY_F12}, 600, 300, 0}});
    run_passes(1);
    EXPECT_EQ(quit, 1);

    quit = 0;
    script({{{KEY_RSHIFT, KEY_F12}, 600, 300, 0}});
    run_passes(1);
    EXPECT_EQ(quit, 0) << "the right shift key is not read";
}

// The fourth state holds Y while ESC is still down. Had it counted as the answer, the last two
// states would be left in the script.
TEST_F(MainLoop, QuitQuestionTakesAnAnswerOnlyAfterEscIsReleased)
{
    file_edited = 1;
    // Pass start, then the wait for ESC's release (held twice), then the answer.
    script({esc, esc, esc, {{KEY_ESC, KEY_Y}, 600, 300, 0}, idle, yes});
    run_passes(1);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(script_left(), 0u) << "Y with ESC still held did not count before the release";
}

struct answer_case {
    const char *name;
    // States polled once ESC is up, in order; the prompt must use up all of them.
    std::vector<input_state> after_release;
    int quit;
};

TEST_F(MainLoop, QuitQuestionAnswers)
{
    // Y wins over N when both are down. ESC counts as no and is waited out, so its idle state is
    // consumed too; a poll with no key just keeps the question open.
    const answer_case cases[] = {
        {"Y", {yes}, 1},
        {"Y and N together", {{{KEY_Y, KEY_N}, 600, 300, 0}}, 1},
        {"N", {no}, 0},
        {"ESC, held, then released", {esc, esc, idle}, 0},
        {"nothing, then N", {idle, idle, no}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The globals carry over between cases, and the first one leaves quit at 1.
        quit = 0;
        file_edited = 1;
        // ESC starts the pass and idle ends the release wait. Later calls append, so the case's
        // own states become the answer.
        script({esc, idle});
        for (const auto &s : c.after_release)
            script({s});
        run_passes(1);
        EXPECT_EQ(quit, c.quit);
        EXPECT_EQ(script_left(), 0u);
    }
}

TEST_F(MainLoop, PromptDrawsOnTheScreenAndTheNextFrameCoversIt)
{
    clear_window();
    // The prompt is called directly, with no pass to take a snapshot first, so S has to be put
    // down by hand.
    set_input({{KEY_S}, 0, 0, 0});
    script({{{KEY_S}, 0, 0, 0}, idle, no});
    EXPECT_EQ(ask_yn("ARE YOU SURE YOU WANT TO SAVE", "OVER ORIGINAL FILE? (Y/N)", KEY_S), 0);
    EXPECT_TRUE(message_box_on_screen());
    EXPECT_EQ(script_left(), 0u) << "S was waited for before the answer";
    script({idle});
    run_passes(1);
    EXPECT_FALSE(message_box_on_screen());
}

// "Saving '" takes 8 characters, so a 20-character name and the closing quote make exactly 29.
// "Loading '" takes 9, which leaves room for 18 characters of the name, then "~" and the quote.
TEST_F(MainLoop, BusyMessageCutsALongNameToTheBox)
{
    busy_message("Saving", "style001.gry");
    EXPECT_STREQ(tmpstr, "Saving 'style001.gry'");
    const std::string fits(20, 'a');
    busy_message("Saving", fits.c_str());
    EXPECT_STREQ(tmpstr, ("Saving '" + fits + "'").c_str()) << "29 characters: the box's width";
    busy_message("Loading", "a_name_far_too_long_for_the_box.gry");
    EXPECT_STREQ(tmpstr, "Loading 'a_name_far_too_lon~'");
    EXPECT_EQ(strlen(tmpstr), 29u);
    EXPECT_TRUE(message_box_on_screen());
}

TEST_F(MainLoop, QuitButtonActsInThePassAfterThePress)
{
    const input_state on_quit{{}, 277, 5, 1};
    script({on_quit});
    run_passes(1);
    EXPECT_EQ(quit, 0) << "the press is computed at the end of the pass";
    EXPECT_EQ(button[QUIT_BUT].pressed, 1);
    // The mouse button is already up here: the pass acts on the pressed flag stored by the pass
    // before, not on the current mouse state.
    script({{{}, 277, 5, 0}});
    run_passes(1);
    EXPECT_EQ(quit, 1);
}

TEST_F(MainLoop, QuestionFromAButtonHeldDownIsAskedAgainNextPass)
{
    file_edited = 1;
    const input_state on_quit{{}, 277, 5, 1};
    script({on_quit});
    run_passes(1);
    ASSERT_EQ(button[QUIT_BUT].pressed, 1);
    // Pass 2: the question, answered N; the prompt takes no snapshot, so the
    // buttons step sees the button held again.
    script({on_quit, no});
    run_passes(1);
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(button[QUIT_BUT].pressed, 1);
    // Pass 3 asks once more; this time yes.
    script({{{}, 277, 5, 0}, yes});
    run_passes(1);
    EXPECT_EQ(quit, 1);
}

// The request takes the same route as ESC: immediate when nothing is edited, a question otherwise.
// Answering N must also clear the flag, or the next pass would ask again.
TEST_F(MainLoop, CloseBoxIsTheQuitCommand)
{
    close_requested = 1;
    script({idle});
    run_passes(1);
    EXPECT_EQ(quit, 1);

    quit = 0;
    file_edited = 1;
    close_requested = 1;
    script({idle, no, idle});
    run_passes(1);
    EXPECT_EQ(quit, 0) << "unsaved changes: asks first";
    EXPECT_EQ(close_requested, 0);
}

TEST_F(MainLoop, SaveAndZoomAreGreyedWhileNoFileIsLoaded)
{
    // Holding the mouse button for two passes gives a press time to register if the button
    // accepted one.
    script({{{}, 270, 41, 1}, {{}, 270, 41, 1}});
    run_passes(2);
    for (int id : {SAVE_BUT, ZOOM_BUT}) {
        EXPECT_EQ(button[id].greyed, 1);
        EXPECT_EQ(button[id].pressable, 0);
    }
    EXPECT_EQ(button[SAVE_BUT].pressed, 0);
    for (int id : {QUIT_BUT, HELP_BUT, LOAD_BUT}) {
        EXPECT_EQ(button[id].greyed, 0);
        EXPECT_EQ(button[id].pressable, 1);
    }
}

// Each key comes with both mouse buttons down, and the last two states put the pointer on the top
// and bottom rows, so keys, clicks and screen edges are all tried without a file.
TEST_F(MainLoop, NoFileLoadedFileKeysMoveNothing)
{
    const std::vector<int> keys = {KEY_S, KEY_SPACE, KEY_6, KEY_7, KEY_Z,
                                   KEY_F2, KEY_UP, KEY_DOWN, KEY_C, KEY_P};
    for (int k : keys)
        script({{{k}, 100, 100, 3}});
    script({{{}, 100, 0, 0}, {{}, 100, 479, 0}});
    run_script();
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(scrpos, 52);
    EXPECT_EQ(scrmove, 0);
    EXPECT_EQ(file_edited, 0);
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(current_colour, 32) << "the right button picks nothing without a file";
}

// One press gives 7, as the next test shows, so 16 presses are enough to reach 20 even in steps of
// 1. Going from 20 to 1 takes at most 19, so the last of the 25 presses push against the lower
// limit.
TEST_F(MainLoop, MouseSpeedKeysStayWithinOneToTwenty)
{
    const input_state comma{{KEY_COMMA}, 600, 300, 0};
    const input_state stop{{KEY_STOP}, 600, 300, 0};
    // Each press waits for its release.
    for (int i = 0; i < 16; i++)
        script({comma, idle});
    run_script();
    EXPECT_EQ(mouse_speed, 20);

    script({comma, comma, comma, idle});
    run_script();
    EXPECT_EQ(mouse_speed, 20) << "COMMA at 20";

    for (int i = 0; i < 25; i++)
        script({stop, idle});
    run_script();
    EXPECT_EQ(mouse_speed, 1);
}

// A single pass consumes all five states: its snapshot, three polls with the key held and the
// release. The speed changes once however long the key is down.
TEST_F(MainLoop, HeldCommaWaitsForItsRelease)
{
    const input_state comma{{KEY_COMMA}, 600, 300, 0};
    script({comma, comma, comma, comma, idle});
    run_passes(1);
    EXPECT_EQ(mouse_speed, 7);
    EXPECT_EQ(script_left(), 0u);
}

TEST_F(MainLoop, FirstFrameShowsOverlaysOnColourZeroThenTheBackground)
{
    // Clearing the buffer makes the first frame's background known, so colour 0 at the divider
    // proves that the frame was composed before the background was drawn.
    clear(scr);
    script({idle});
    run_passes(1);
    EXPECT_EQ(getpixel(screen, 257, 200), 0) << "first frame: scr was still cleared";
    EXPECT_EQ(getpixel(screen, 260, 0), 31) << "but the buttons are drawn";
    script({idle});
    run_passes(1);
    EXPECT_EQ(getpixel(screen, 257, 200), 40) << "the divider from the second frame on";
    EXPECT_EQ(getpixel(screen, 256, 200), 0);
    // The chart's top left corner is at (366, 158), so screen pixel (448, 240) must match its
    // pixel (82, 82).
    EXPECT_EQ(getpixel(screen, 366 + 82, 158 + 82), getpixel(RES_BITMAP(COLOUR_CHART), 82, 82));
}

TEST_F(MainLoop, PointerIsDrawnLastWithItsHotSpotOnThePointer)
{
    // The second pass is needed to have the background on screen, so the pointer is checked on top
    // of it.
    script({idle, idle});
    run_passes(2);
    BITMAP *ptr = RES_BITMAP(POINTER_SPRITE);
    int hot = getpixel(ptr, 9, 9);
    // Sprites skip colour 0, so a zero here would leave the background showing and the comparison
    // would say nothing about the pointer. With the hot spot at (9, 9), the sprite's corner lands
    // at (591, 291).
    ASSERT_NE(hot, 0);
    EXPECT_EQ(getpixel(screen, 600, 300), hot);
}

} // namespace
