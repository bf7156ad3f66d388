// Runs the program's passes on memory bitmaps with scripted input, without a
// display: the library is started with its null system driver, `screen` is a
// memory bitmap, and every wait polls the next scripted input state.
#ifndef HARNESS_H
#define HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "safewrite.h"
#include "state.h"
#include "stylefile.h"

// Keys held (scan codes KEY_...), pointer position and buttons (bit 0 left,
// bit 1 right) at one poll.
struct input_state {
    std::vector<int> keys;
    int x = 0, y = 0, b = 0;
};

// Thrown by the input feed when a wait polls past the end of the script, so
// that a test whose script is too short fails instead of hanging.
struct script_exhausted {};

// Makes `screen` a memory screen for a window at this factor (640N x 480N)
// with the window's bitmaps, and window_scale the factor. Every test starts
// at factor 1.
void use_window_scale(int factor);

// Puts a state into key[], mouse_x, mouse_y and mouse_b at once, the
// position given in frame pixels and set as the library would report it at
// the window's factor.
void set_input(const input_state &s);
// Appends states to the script; each poll (wait_frame or wait_input) takes one.
void script(std::initializer_list<input_state> states);
void script_repeat(const input_state &s, int times);
size_t script_left();

// Puts the program back as start-up leaves it before the main loop (what
// every KaldixTest starts from), with the scripted input feed and no file.
void reset_program();

// A fresh program as start-up leaves it before the main loop: globals at their
// initial values, bitmaps cleared, background drawn, buttons made, no file.
class KaldixTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs n passes of the main loop, each after a frame poll (one script state).
    void run_passes(int n);
    // Runs passes until the script is used up; returns the passes begun.
    int run_script();

    // A game directory in a fresh temporary folder; gamepath points at it.
    std::string game_dir;  // with a trailing slash
    std::string data_dir;  // game_dir + "GTADATA/"
    std::string write_data_file(const std::string &name, const std::vector<uint8_t> &bytes);
    std::vector<uint8_t> read_data_file(const std::string &name);

    // Writes a style file of `blocks` side blocks whose block bytes count up
    // (byte at file offset n is (n * 7) & 255), and loads it.
    void load_test_style(int blocks = 16, const std::string &name = "style001.gry");

    char quit = 0;
    char constant_zoom = 0;
};

// What a call that should end the program printed and how it ended: the call
// runs in a forked child with its standard output captured. `status` is the
// exit status, or -1 when the call returned, or 128 + signal when it crashed.
struct exit_result {
    int status;
    std::string output;
};
exit_result run_to_exit(const std::function<void()> &call);

// A save whose calls fail at one step: set save_calls = failing_save_calls
// and failing_step to the step. A failing write (also in place) first writes
// half of what it was given, as on a disk that fills up, so a partial file
// exists when the save gives up.
enum class save_step {
    none,
    create,
    write,
    sync,
    close,
    rename,
    chown,
    set_xattr,
    write_at,
    truncate,
    name_new
};
extern save_step failing_step;
#ifndef _WIN32
extern const save_ops failing_save_calls;
#endif

#ifdef _WIN32
// What the tests use of POSIX that Windows' C library lacks, in Windows'
// terms: a new folder from a template ending in XXXXXX, setting a variable
// of the environment, a second name of a file (a hard link) and setting a
// file's times (Windows keeps them in steps of 100 ns).
char *mkdtemp(char *tmpl);
int setenv(const char *name, const char *value, int overwrite);
int link(const char *from, const char *to);
#define AT_FDCWD (-100)
int utimensat(int dir, const char *path, const struct timespec times[2], int flags);
#endif

// Reads a whole host file.
std::vector<uint8_t> read_host_file(const std::string &path);

// A fresh temporary folder made the current directory for the test; the old
// current directory is restored and the folder removed afterwards.
class TempCwdTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string dir;  // the folder, absolute, without a trailing slash
    // Writes `bytes` to `path` (relative to the folder or absolute).
    void write_text(const std::string &path, const std::string &bytes);
    std::string read_text(const std::string &path);

private:
    std::string old_cwd;
};

// Whether the window shows the message box with these two lines: drawing it
// once more over what is on view changes nothing in the box.
bool screen_shows_box(const char *line1, const char *line2);

#endif
