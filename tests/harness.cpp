#include "harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#ifdef _WIN32
#include <allegro.h>
#define WIN32_LEAN_AND_MEAN
#include <winalleg.h>
#else
#include <sys/wait.h>
#include <sys/xattr.h>
#endif

#include "buttons.h"
#include "byteview.h"
#include "gry_writer.h"
#include "pace.h"
#include "pass.h"
#include "recovery.h"
#include "resources.h"
#include "screen.h"
#include "shell.h"
#include "stylefile.h"
#include "undo.h"
#include "window.h"

namespace fs = std::filesystem;

static std::deque<input_state> pending;

// The test folders are named as the system names them, so that they read as
// the program's absolute paths do.
#ifdef _WIN32
static const char dir_separator = '\\';
#else
static const char dir_separator = '/';
#endif

save_step failing_step = save_step::none;

// The Windows save calls Windows itself (replace_win.cpp); these calls are
// the POSIX save's.
#ifndef _WIN32
const save_ops failing_save_calls = {
    [](char *t) { return failing_step == save_step::create ? (errno = EACCES, -1) : mkstemp(t); },
    [](int fd, const void *b, size_t n) -> ssize_t {
        if (failing_step != save_step::write)
            return write(fd, b, n);
        if (n > 1 && write(fd, b, n / 2) < 0)
            return -1;
        errno = ENOSPC;
        return -1;
    },
    [](int fd) { return failing_step == save_step::sync ? (errno = EIO, -1) : fsync(fd); },
    [](int fd) {
        int r = close(fd);
        return failing_step == save_step::close ? (errno = EIO, -1) : r;
    },
    [](const char *from, const char *to) {
        return failing_step == save_step::rename ? (errno = EXDEV, -1) : rename(from, to);
    },
    [](int fd, uid_t u, gid_t g) {
        return failing_step == save_step::chown ? (errno = EPERM, -1) : fchown(fd, u, g);
    },
    [](int fd, const char *n, const void *v, size_t size, int flags) {
        return failing_step == save_step::set_xattr ? (errno = ENOTSUP, -1)
                                                    : fsetxattr(fd, n, v, size, flags);
    },
    [](int fd, const void *b, size_t n, off_t at) -> ssize_t {
        if (failing_step != save_step::write_at)
            return pwrite(fd, b, n, at);
        if (n > 1 && pwrite(fd, b, n / 2, at) < 0)
            return -1;
        errno = EIO;
        return -1;
    },
    [](int fd, off_t len) {
        return failing_step == save_step::truncate ? (errno = EIO, -1) : ftruncate(fd, len);
    },
    [](const char *from, const char *to) {
        return failing_step == save_step::name_new ? (errno = EIO, -1)
                                                   : real_save_calls.name_new(from, to);
    },
};
#endif

void set_input(const input_state &s)
{
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
    for (int k : s.keys)
        key[k] = 1;
    // The last screen pixel of the frame pixel's square: the division must
    // round down.
    mouse_x = s.x * window_scale + window_scale - 1;
    mouse_y = s.y * window_scale + window_scale - 1;
    mouse_b = s.b;
}

static void feed()
{
    if (pending.empty())
        throw script_exhausted();
    set_input(pending.front());
    pending.pop_front();
}

void script(std::initializer_list<input_state> states)
{
    for (const auto &s : states)
        pending.push_back(s);
}

void script_repeat(const input_state &s, int times)
{
    for (int i = 0; i < times; i++)
        pending.push_back(s);
}

size_t script_left() { return pending.size(); }

void use_window_scale(int factor)
{
    if (screen)
        destroy_bitmap(screen);
    window_scale = factor;
    screen = create_bitmap(SCREEN_WIDTH * factor, SCREEN_HEIGHT * factor);
    if (!screen || !make_window_bitmaps()) {
        fprintf(stderr, "cannot make the bitmaps of a window at factor %d\n", factor);
        abort();
    }
    clear(screen);
}

static void start_library_once()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(8);
    use_window_scale(1);
    scr = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    scr2 = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    zoomscr = create_bitmap(45, 45);
    datafil = load_datafile(KALDIX_DATAFILE);
    if (!datafil) {
        fprintf(stderr, "cannot load %s\n", KALDIX_DATAFILE);
        abort();
    }
}

void reset_program()
{
    start_library_once();
    if (window_scale != 1)
        use_window_scale(1);
    pending.clear();
    input_feed = feed;
    set_input({});

    reset_state();
    history_realloc = realloc;
    // As after start-up, which installs the stop handling before anything waits.
    stop_handler = end_stopped;
    close_requested = 0;
    memset(button, 0, sizeof button);

    clear_window();
    clear(scr);
    clear(scr2);
    clear(zoomscr);
    set_palette(RES_PALETTE(INTERFACE_PAL));
    predraw_background();
    make_buttons();
    update_all();
}

void KaldixTest::SetUp()
{
    reset_program();
    quit = 0;
    constant_zoom = 0;

    char tmpl[] = "/tmp/kaldix-test-XXXXXX";
    game_dir = std::string(mkdtemp(tmpl)) + dir_separator;
    data_dir = game_dir + "GTADATA" + dir_separator;
    fs::create_directory(data_dir);
    snprintf(gamepath, sizeof gamepath, "%s", game_dir.c_str());
    // A save that writes in place keeps a copy of the old bytes there.
    setenv("XDG_CACHE_HOME", (game_dir + "cache").c_str(), 1);
}

// Removes a test's folder with all it holds. Windows deletes no file with
// the read-only attribute, which chmod gives there: it goes first. The
// process of a call that ends the program (run_to_exit) leaves the folders
// to the test's own process.
static void remove_folder(const std::string &dir)
{
    std::error_code ec;
#ifdef _WIN32
    if (getenv("KALDIX_EXIT_CALL"))
        return;
    for (const auto &e : fs::recursive_directory_iterator(dir, ec))
        SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    fs::remove_all(dir, ec);
}

void KaldixTest::TearDown()
{
    input_feed = nullptr;
    remove_folder(game_dir);
}

void KaldixTest::run_passes(int n)
{
    for (int i = 0; i < n; i++) {
        try {
            wait_frame();
            main_pass(quit, constant_zoom);
        } catch (script_exhausted &) {
            ADD_FAILURE() << "script used up in pass " << i + 1 << " of " << n;
            return;
        }
    }
}

int KaldixTest::run_script()
{
    int passes = 0;
    try {
        for (;;) {
            wait_frame();
            passes++;
            main_pass(quit, constant_zoom);
        }
    } catch (script_exhausted &) {
    }
    return passes;
}

std::string KaldixTest::write_data_file(const std::string &name, const std::vector<uint8_t> &bytes)
{
    std::string path = data_dir + name;
    EXPECT_TRUE(write_bytes(path, bytes)) << path;
    return path;
}

std::vector<uint8_t> read_host_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> KaldixTest::read_data_file(const std::string &name)
{
    return read_host_file(data_dir + name);
}

void KaldixTest::load_test_style(int blocks, const std::string &name)
{
    style_sections s;
    s.side_blocks = blocks;
    s.lid_blocks = 0;
    std::vector<uint8_t> f = make_style_file(s);
    for (size_t n = 52; n < style_palette_offset(s); n++)
        f[n] = (uint8_t)(n * 7);
    write_data_file(name, f);
    load_file_gry(name.c_str());
}

#ifdef _WIN32
// Windows has no fork. The call runs in a new process of this program that
// runs the same test up to the same call (as GoogleTest's death tests do on
// Windows), its output into a file; its temporary folders are the ones this
// process made for the test, so that it finds and leaves its files where the
// test looks for them.
static std::string exit_test;              // the test whose calls are counted
static int exit_calls;                     // run_to_exit calls of that test so far
static std::deque<std::string> test_dirs;  // mkdtemp's folders of that test
static size_t dirs_reused;

static void start_counting()
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "";
    if (name != exit_test) {
        exit_test = name;
        exit_calls = 0;
        test_dirs.clear();
        dirs_reused = 0;
        if (const char *dirs = getenv("KALDIX_EXIT_DIRS")) {
            for (const char *p = dirs; *p;) {
                const char *end = strchr(p, '|');
                test_dirs.emplace_back(p, end ? end : p + strlen(p));
                p = end ? end + 1 : p + strlen(p);
            }
        }
    }
}

// The folder is made in Windows' folder for temporary files, under the name
// the template ends in; what it returns is the folder's full path.
char *mkdtemp(char *tmpl)
{
    start_counting();
    if (getenv("KALDIX_EXIT_DIRS") && dirs_reused < test_dirs.size())
        return &test_dirs[dirs_reused++][0];
    const char *sep = strrchr(tmpl, '/');
    std::string name = sep ? sep + 1 : tmpl;
    char temp[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp || name.size() < 6)
        return nullptr;
    // The C library's _mktemp_s gives only 26 names a process; these are the
    // process's number and a count, tried until one is free.
    static unsigned count = 0;
    for (int tries = 0; tries < 1000; tries++) {
        char tail[7];
        snprintf(tail, sizeof tail, "%06u",
                 (unsigned)((GetCurrentProcessId() * 7919u + GetTickCount() + count++) % 1000000u));
        const std::string path = temp + name.substr(0, name.size() - 6) + tail;
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            test_dirs.push_back(path);
            return &test_dirs.back()[0];
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return nullptr;
    }
    return nullptr;
}

int setenv(const char *name, const char *value, int)
{
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

int link(const char *from, const char *to)
{
    if (CreateHardLinkA(to, from, nullptr))
        return 0;
    errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
    return -1;
}

int utimensat(int, const char *path, const struct timespec times[2], int)
{
    FILETIME at[2];
    for (int i = 0; i < 2; i++) {
        // 100 ns steps since 1601.
        const unsigned long long t = (unsigned long long)times[i].tv_sec * 10000000ULL +
                                     (unsigned long long)times[i].tv_nsec / 100 +
                                     116444736000000000ULL;
        at[i].dwLowDateTime = (DWORD)t;
        at[i].dwHighDateTime = (DWORD)(t >> 32);
    }
    HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ENOENT;
        return -1;
    }
    const bool set = SetFileTime(h, nullptr, &at[0], &at[1]);
    CloseHandle(h);
    return set ? 0 : (errno = EACCES, -1);
}

exit_result run_to_exit(const std::function<void()> &call)
{
    start_counting();
    const int n = exit_calls++;
    const char *child = getenv("KALDIX_EXIT_CALL");
    // The calls before it are behind this process: what they left on disk
    // stands in the test's folders. Only the test's own process starts others.
    if (child && atoi(child) > n)
        return {-1, ""};
    if (child && atoi(child) == n) {
        if (!freopen(getenv("KALDIX_EXIT_OUTPUT"), "wb", stdout))
            _exit(254);
        call();
        fflush(stdout);
        _exit(255);
    }
    fflush(stdout);
    char out_name[] = "kaldix-exit-XXXXXX";
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    if (_mktemp_s(out_name, sizeof out_name) != 0)
        return {-2, "no name for the output"};
    const std::string output = std::string(temp) + out_name;
    std::string dirs;
    for (const std::string &d : test_dirs)
        dirs += (dirs.empty() ? "" : "|") + d;
    _putenv_s("KALDIX_EXIT_CALL", std::to_string(n).c_str());
    _putenv_s("KALDIX_EXIT_OUTPUT", output.c_str());
    _putenv_s("KALDIX_EXIT_DIRS", dirs.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string command = "\"" + std::string(self) + "\" --gtest_filter=" + exit_test;
    // What the test itself prints in that process goes nowhere; its
    // failures are this process's to find.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nowhere = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = nowhere;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi;
    const bool started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(nowhere);
    // An empty value takes the variable away.
    for (const char *name : {"KALDIX_EXIT_CALL", "KALDIX_EXIT_OUTPUT", "KALDIX_EXIT_DIRS"})
        _putenv_s(name, "");
    if (!started)
        return {-2, "CreateProcess failed"};
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    std::vector<uint8_t> out = read_host_file(output);
    DeleteFileA(output.c_str());
    return {code == 255 ? -1 : (int)code, std::string(out.begin(), out.end())};
}
#else
exit_result run_to_exit(const std::function<void()> &call)
{
    fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0)
        return {-2, "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        call();
        fflush(stdout);
        _exit(255);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (status == 255)
        status = -1;
    return {status, out};
}
#endif

void TempCwdTest::SetUp()
{
    old_cwd = fs::current_path().string();
    char tmpl[] = "/tmp/kaldix-cwd-XXXXXX";
    const char *made = mkdtemp(tmpl);
    ASSERT_NE(made, nullptr);
    dir = made;
    fs::current_path(dir);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
}

void TempCwdTest::TearDown()
{
    fs::current_path(old_cwd);
    remove_folder(dir);
}

void TempCwdTest::write_text(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

std::string TempCwdTest::read_text(const std::string &path)
{
    std::vector<uint8_t> b = read_host_file(path);
    return std::string(b.begin(), b.end());
}

// Whether the window shows the message box with these two lines: drawing it
// once more over what is on view changes nothing in the box.
bool screen_shows_box(const char *line1, const char *line2)
{
    BITMAP *box = RES_BITMAP(MESSAGE_BOX);
    BITMAP *on_view = shown, *on_screen = screen;
    BITMAP *again = create_bitmap(on_view->w, on_view->h);
    blit(on_view, again, 0, 0, 0, 0, on_view->w, on_view->h);
    shown = again;
    screen = create_bitmap(on_screen->w, on_screen->h);
    message_box(line1, line2);
    destroy_bitmap(screen);
    screen = on_screen;
    shown = on_view;
    bool same = true;
    for (int y = MESSAGE_Y; y < MESSAGE_Y + box->h && same; y++)
        same = memcmp(again->line[y] + MESSAGE_X, on_view->line[y] + MESSAGE_X, box->w) == 0;
    destroy_bitmap(again);
    return same;
}
