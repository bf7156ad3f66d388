// The global state's one reset: after a session that changed everything it
// can, reset_state gives the values a program has when it has started but
// loaded nothing, and leaves the game directory and the resources alone.
//
// The table below names every variable that state.h declares; the first test
// reads state.h itself, so that a variable added there without a line here
// fails it rather than going unchecked.

#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "state.h"

namespace {

using MainState = KaldixTest;

enum class after_reset {
    fresh,        // the value of a fresh reset
    fresh_owned,  // the same, but it owns memory the reset frees
    fresh_text,   // the text of a fresh reset: the bytes past its end do not count
    kept,         // what it held before the reset
};

struct global {
    const char *name;
    void *at;
    size_t size;
    after_reset how;
};

#define GLOBAL(name, how)                                                                          \
    global { #name, (void *)&(name), sizeof(name), after_reset::how }

const global GLOBALS[] = {
    GLOBAL(GRY, fresh),
    GLOBAL(mem, fresh_owned),
    GLOBAL(GFXSET, fresh),
    GLOBAL(tp, fresh),
    GLOBAL(save_fault, fresh),
    GLOBAL(save_kept_copy, fresh_text),
    GLOBAL(gamepath, kept),
    GLOBAL(window_scale, kept),
    GLOBAL(window_fullscreen, kept),
    GLOBAL(mx, fresh),
    GLOBAL(my, fresh),
    GLOBAL(mb, fresh),
    GLOBAL(snapshots, fresh),
    GLOBAL(held_buttons, fresh),
    GLOBAL(held_keys, fresh),
    GLOBAL(scrpos, fresh),
    GLOBAL(scrmove, fresh),
    GLOBAL(update_display, fresh),
    GLOBAL(update_x1, fresh),
    GLOBAL(update_y1, fresh),
    GLOBAL(update_x2, fresh),
    GLOBAL(update_y2, fresh),
    GLOBAL(poo, fresh),
    GLOBAL(boxx, fresh),
    GLOBAL(boxy, fresh),
    GLOBAL(current_colour, fresh),
    GLOBAL(file_edited, fresh),
    GLOBAL(blkcpy, fresh),
    GLOBAL(last_paint, fresh),
    GLOBAL(history, fresh_owned),
    GLOBAL(zoom_start, fresh),
    GLOBAL(mouse_speed, fresh),
    GLOBAL(copyright_colour, fresh),
    GLOBAL(copyright_direction, fresh),
    GLOBAL(frames, fresh),
    GLOBAL(shotno, fresh),
    GLOBAL(MAINSCREEN_SET, fresh),
    GLOBAL(HELPSCREEN_SET, fresh),
    GLOBAL(QUIT_BUT, fresh),
    GLOBAL(HELP_BUT, fresh),
    GLOBAL(LOAD_BUT, fresh),
    GLOBAL(SAVE_BUT, fresh),
    GLOBAL(COPYRIGHT_BUT, fresh),
    GLOBAL(ZOOM_BUT, fresh),
    GLOBAL(HELP1_BUT, fresh),
    GLOBAL(stop_request, fresh),
    GLOBAL(datafil, kept),
    GLOBAL(scr, kept),
    GLOBAL(scr2, kept),
    GLOBAL(zoomscr, kept),
    GLOBAL(shown, kept),
    GLOBAL(shown_scaled, kept),
    GLOBAL(plain_drawing, fresh),
    GLOBAL(frame_drawn_rows, fresh),
    GLOBAL(frame_composed_rows, fresh),
    GLOBAL(tmpstr, fresh_text),
    GLOBAL(tmpstr2, fresh_text),
    GLOBAL(a, fresh),
};

#undef GLOBAL

std::vector<std::vector<char>> snapshot()
{
    std::vector<std::vector<char>> bytes;
    for (const global &g : GLOBALS) {
        const char *from = (const char *)g.at, *end = from + g.size;
        if (g.how == after_reset::fresh_text && memchr(from, 0, g.size))
            end = (const char *)memchr(from, 0, g.size);
        bytes.emplace_back(from, end);
    }
    return bytes;
}

// The names of the variables state.h declares, read from its extern
// declarations (which may run over several lines).
std::set<std::string> declared_in_state_h()
{
    std::ifstream in(KALDIX_SOURCE_DIR "/src/state.h");
    EXPECT_TRUE(in) << "cannot read state.h";
    std::set<std::string> names;
    const std::regex bounds("\\[[^\\]]*\\]"), last_word("(\\w+)\\s*$");
    std::string declaration;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find("//"));
        if (declaration.empty() && line.rfind("extern ", 0) != 0)
            continue;
        declaration += line + " ";
        if (line.find(';') == std::string::npos)
            continue;
        declaration = declaration.substr(0, declaration.find(';'));
        std::istringstream parts(std::regex_replace(declaration, bounds, ""));
        declaration.clear();
        for (std::string part; std::getline(parts, part, ',');) {
            std::smatch m;
            if (std::regex_search(part, m, last_word))
                names.insert(m[1]);
        }
    }
    return names;
}

TEST_F(MainState, TheTableNamesEveryVariableOfStateH)
{
    std::set<std::string> listed;
    for (const global &g : GLOBALS)
        listed.insert(g.name);
    const std::set<std::string> declared = declared_in_state_h();
    EXPECT_GT(declared.size(), 50u) << "the extern lines of state.h were not found";
    for (const std::string &name : declared)
        EXPECT_TRUE(listed.count(name)) << name << " is declared in state.h but not in the table";
    for (const std::string &name : listed)
        EXPECT_TRUE(declared.count(name)) << name << " is in the table but not declared in state.h";
}

// Random input over the main screen and what it opens (the help screen, the
// chooser, the questions), mostly painting over the view; no screenshots,
// which would land in the current folder.
void script_random_session(unsigned seed, int states)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int keys[] = {KEY_C,  KEY_P,   KEY_S,     KEY_Y,  KEY_N,     KEY_Z,     KEY_LCONTROL,
                        KEY_6,  KEY_7,   KEY_SPACE, KEY_UP, KEY_DOWN,  KEY_COMMA, KEY_STOP,
                        KEY_F2, KEY_ESC, KEY_F1,    KEY_L,  KEY_ENTER, KEY_LSHIFT};
    for (int i = 0; i < states; i++) {
        input_state s;
        for (int k : keys)
            if (pick(0, 99) < 4)
                s.keys.push_back(k);
        s.x = pick(0, 3) ? pick(0, 255) : pick(0, 639);
        s.y = pick(0, 479);
        s.b = (pick(0, 9) < 4 ? 1 : 0) | (pick(0, 9) == 0 ? 2 : 0);
        script({s});
    }
}

TEST_F(MainState, ResetPutsBackEveryValueOfAFreshProgram)
{
    reset_state();
    const std::vector<std::vector<char>> fresh = snapshot();

    reset_program();
    load_test_style();
    script_random_session(20261226, 3000);
    run_script();
    // The memory the reset frees is held; the values the session left alone
    // are overwritten, so that each one the reset forgets shows.
    ASSERT_NE(mem, nullptr);
    ASSERT_GT(history.step_count, 0);
    for (const global &g : GLOBALS)
        if (g.how == after_reset::fresh || g.how == after_reset::fresh_text)
            memset(g.at, 0xa5, g.size);
    const std::vector<std::vector<char>> before = snapshot();

    reset_state();

    const std::vector<std::vector<char>> after = snapshot();
    for (size_t i = 0; i < std::size(GLOBALS); i++)
        EXPECT_TRUE(after[i] == (GLOBALS[i].how == after_reset::kept ? before[i] : fresh[i]))
            << GLOBALS[i].name;
}

}  // namespace
