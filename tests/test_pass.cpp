// The main loop's own steps: quitting, the Y/N prompt, press timing of the
// buttons, the file buttons, the mouse speed keys and the frame composition.

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "buttons.h"
#include "harness.h"
#include "pace.h"
#include "resources.h"
#include "shell.h"
#include "window.h"

namespace {

const input_state idle{{}, 600, 300, 0};
const input_state esc{{KEY_ESC}, 600, 300, 0};
const input_state yes{{KEY_Y}, 600, 300, 0};
const input_state no{{KEY_N}, 600, 300, 0};

using MainLoop = KaldixTest;

bool message_box_on_screen()
{
    // The prompt's first line is drawn in colour 40 at (300, 100).
    for (int y = 100; y < 108; y++)
        for (int x = 300; x < 330; x++)
            if (getpixel(screen, x, y) == 40)
                return true;
    return false;
}

TEST_F(MainLoop, EscWithoutChangesQuitsAtTheEndOfThePass)
{
    script({esc});
    run_passes(1);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(script_left(), 0u);
    // The rest of the pass still ran: the frame reached the screen.
    EXPECT_EQ(getpixel(screen, 260, 0), 31);
}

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
    std::vector<input_state> after_release;
    int quit;
};

TEST_F(MainLoop, QuitQuestionAnswers)
{
    const answer_case cases[] = {
        {"Y", {yes}, 1},
        {"Y and N together", {{{KEY_Y, KEY_N}, 600, 300, 0}}, 1},
        {"N", {no}, 0},
        {"ESC, held, then released", {esc, esc, idle}, 0},
        {"nothing, then N", {idle, idle, no}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        quit = 0;
        file_edited = 1;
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
    set_input({{KEY_S}, 0, 0, 0});
    script({{{KEY_S}, 0, 0, 0}, idle, no});
    EXPECT_EQ(ask_yn("ARE YOU SURE YOU WANT TO SAVE", "OVER ORIGINAL FILE? (Y/N)", KEY_S), 0);
    EXPECT_TRUE(message_box_on_screen());
    EXPECT_EQ(script_left(), 0u) << "S was waited for before the answer";
    script({idle});
    run_passes(1);
    EXPECT_FALSE(message_box_on_screen());
}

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

    // Characters as the screen shows them, cut between two of them.
    busy_message("Saving", "a\x01.gry");
    EXPECT_STREQ(tmpstr, "Saving 'a\\x01.gry'");
    std::string umlauts;
    for (int i = 0; i < 25; i++)
        umlauts += "\xc3\x84";
    busy_message("Saving", umlauts.c_str());
    EXPECT_EQ(tmpstr, "Saving '" + umlauts.substr(0, 2 * 19) + "~'");
    EXPECT_EQ(ustrlen(tmpstr), 29);
    busy_message("Saving", ("a\x02" + umlauts).c_str());
    EXPECT_EQ(tmpstr, "Saving 'a\\x02" + umlauts.substr(0, 2 * 14) + "~'")
        << "an escape is one piece";
}

TEST_F(MainLoop, QuitButtonActsInThePassAfterThePress)
{
    const input_state on_quit{{}, 277, 5, 1};
    script({on_quit});
    run_passes(1);
    EXPECT_EQ(quit, 0) << "the press is computed at the end of the pass";
    EXPECT_EQ(button[QUIT_BUT].pressed, 1);
    script({{{}, 277, 5, 0}});
    run_passes(1);
    EXPECT_EQ(quit, 1);
}

TEST_F(MainLoop, QuestionFromAButtonHeldDownIsAskedOnce)
{
    file_edited = 1;
    const input_state on_quit{{}, 277, 5, 1};
    script({on_quit});
    run_passes(1);
    ASSERT_EQ(button[QUIT_BUT].pressed, 1);
    // Pass 2: the question, answered N with the button still down; that
    // button pressed Quit once, and presses nothing more until it is up.
    script({on_quit, {{KEY_N}, 277, 5, 1}, on_quit, on_quit});
    run_passes(3);
    EXPECT_EQ(script_left(), 0u) << "the question was asked again";
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(button[QUIT_BUT].pressed, 0);
    // Let go and pressed anew, it asks again; this time yes.
    script({{{}, 277, 5, 0}, on_quit, {{}, 277, 5, 0}, yes});
    run_passes(3);
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(quit, 1);
}

// Whatever sub-loop a button was held from (pressed for it, or held through
// it), the main screen takes it for no paint, pick or press until it is up;
// pressed anew, it acts again.
TEST_F(MainLoop, ButtonHeldFromASubLoopActsOnlyOncePressedAnew)
{
    const int PX = 100, PY = 104;  // over the view and over the chooser's first entry
    const int SX = 277, SY = 41;   // over the Save button
    const input_state q = idle;
    struct row {
        const char *what;
        int button;                        // the button held from the sub-loop
        int x, y;                          // where it is held
        int passes;                        // passes that the opening states cover
        std::vector<input_state> opening;  // from the first pass to the sub-loop's end
        bool no_folder = false;            // the data folder gone, so that a save fails
    };
    const row rows[] = {
        {"a click that takes an entry in the chooser",
         1,
         PX,
         PY,
         1,
         {{{KEY_L}, PX, 60, 0}, {{}, PX, PY, 1}}},
        {"the left button pressed during the save question",
         1,
         PX,
         PY,
         1,
         {{{KEY_S}, PX, PY, 0}, {{}, PX, PY, 0}, {{KEY_N}, PX, PY, 1}}},
        {"the right button pressed during the save question",
         2,
         PX,
         PY,
         1,
         {{{KEY_S}, PX, PY, 0}, {{}, PX, PY, 0}, {{KEY_N}, PX, PY, 2}}},
        {"the Save button held through its question",
         1,
         SX,
         SY,
         2,
         {{{}, SX, SY, 1}, {{}, SX, SY, 1}, {{KEY_N}, SX, SY, 1}}},
        {"the left button pressed with the key that closes a message box",
         1,
         PX,
         PY,
         1,
         {{{KEY_S}, PX, PY, 0},
          {{}, PX, PY, 0},
          {{KEY_Y}, PX, PY, 0},
          {{}, PX, PY, 0},
          {{KEY_A}, PX, PY, 1},
          {{}, PX, PY, 1}},
         true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        reset_program();
        load_test_style();
        std::vector<uint8_t> loaded(mem, mem + GRY.len);
        if (r.no_folder)
            std::filesystem::remove_all(data_dir);
        script({q});
        run_passes(1);
        for (const input_state &s : r.opening)
            script({s});
        run_passes(r.passes);
        ASSERT_EQ(script_left(), 0u);
        ASSERT_TRUE(GRY.loaded);

        const input_state held{{}, r.x, r.y, r.button};
        script_repeat(held, 3);
        run_passes(3);
        EXPECT_EQ(script_left(), 0u) << "a question was asked again";
        EXPECT_EQ(std::vector<uint8_t>(mem, mem + GRY.len), loaded) << "painted";
        EXPECT_EQ(file_edited, 0);
        EXPECT_EQ(current_colour, 32) << "picked";
        for (int id : {QUIT_BUT, HELP_BUT, LOAD_BUT, SAVE_BUT, ZOOM_BUT})
            EXPECT_EQ(button[id].pressed, 0) << "button " << id;

        script({{{}, r.x, r.y, 0}, held});
        run_passes(2);
        if (r.x == SX)
            EXPECT_EQ(button[SAVE_BUT].pressed, 1) << "a new press presses";
        else if (r.button == 1)
            EXPECT_EQ(file_edited, 1) << "a new press paints";
        else
            EXPECT_EQ(current_colour, mem[52 + 256 * r.y + r.x]) << "a new press picks";
        if (r.no_folder)
            std::filesystem::create_directory(data_dir);
    }
}

// A key still held as a sub-loop hands back (the one that opened it, or one
// it read) is no command of the main screen until it has been let go.
TEST_F(MainLoop, KeyHeldFromASubLoopIsNoCommandUntilReleased)
{
    load_test_style();
    const auto with = [](std::vector<int> keys, int y = 300) {
        return input_state{keys, 600, y, 0};
    };
    const struct {
        const char *what;
        int key;
        std::vector<input_state> opening;  // the pass that opens the chooser, and its polls
        std::vector<input_state> again;    // a new press, and the polls of what it does
    } rows[] = {
        {"L held through the chooser and its ESC",
         KEY_L,
         {with({KEY_L}), with({KEY_L, KEY_ESC}), with({KEY_L})},
         {with({KEY_L}), with({KEY_ESC}), idle}},
        {"UP held in the chooser while ENTER takes a file",
         KEY_UP,
         {with({KEY_L}), with({KEY_UP, KEY_ENTER}, 105)},
         {with({KEY_UP})}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        for (const input_state &s : r.opening)
            script({s});
        run_passes(1);
        ASSERT_EQ(script_left(), 0u);
        ASSERT_EQ(scrpos, 52);
        script_repeat(with({r.key}), 3);
        run_passes(3);
        EXPECT_EQ(script_left(), 0u) << "the chooser opened again";
        EXPECT_EQ(scrpos, 52) << "the view moved";
        EXPECT_EQ(scrmove, 0);

        script({idle});
        run_passes(1);
        for (const input_state &s : r.again)
            script({s});
        run_passes(1);
        EXPECT_EQ(script_left(), 0u) << "pressed anew, L opens the chooser";
        if (r.key == KEY_UP) {
            EXPECT_EQ(scrmove, -3) << "pressed anew, UP speeds the scroll";
        }
        script({idle});
        run_passes(1);
        scrpos = 52;
        scrmove = 0;
    }
}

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

TEST_F(MainLoop, NoFileLoadedFileKeysMoveNothing)
{
    const std::vector<int> keys = {KEY_S,  KEY_SPACE, KEY_6,    KEY_7, KEY_Z,
                                   KEY_F2, KEY_UP,    KEY_DOWN, KEY_C, KEY_P};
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
    clear(scr);
    script({idle});
    run_passes(1);
    EXPECT_EQ(getpixel(screen, 257, 200), 0) << "first frame: scr was still cleared";
    EXPECT_EQ(getpixel(screen, 260, 0), 31) << "but the buttons are drawn";
    script({idle});
    run_passes(1);
    EXPECT_EQ(getpixel(screen, 257, 200), 40) << "the divider from the second frame on";
    EXPECT_EQ(getpixel(screen, 256, 200), 0);
    EXPECT_EQ(getpixel(screen, 366 + 82, 158 + 82), getpixel(RES_BITMAP(COLOUR_CHART), 82, 82));
}

TEST_F(MainLoop, PointerIsDrawnLastWithItsHotSpotOnThePointer)
{
    script({idle, idle});
    run_passes(2);
    BITMAP *ptr = RES_BITMAP(POINTER_SPRITE);
    int hot = getpixel(ptr, 9, 9);
    ASSERT_NE(hot, 0);
    EXPECT_EQ(getpixel(screen, 600, 300), hot);
}

}  // namespace
