// The platform layer: the text console, the wildcard directory search, DOS
// paths on the host file system and the frame pace, built on POSIX and the
// library's rest.

#include "platform.h"

#include <allegro.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state.h"

// ---- text console ----------------------------------------------------------

void clrscr()
{
    // Escape codes in a redirected output would only be noise in the file.
    if (isatty(STDOUT_FILENO))
        fputs("\033[2J\033[H", stdout);
}

int utf8_length(const unsigned char *s)
{
    const unsigned char c = s[0];
    int n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    for (int i = 1; i < n; i++)
        if ((s[i] & 0xc0) != 0x80)
            return 0;
    if ((c == 0xe0 && s[1] < 0xa0) || (c == 0xed && s[1] > 0x9f) || (c == 0xf0 && s[1] < 0x90) ||
        (c == 0xf4 && s[1] > 0x8f))
        return 0;
    return n;
}

std::string printable(const char *text, bool keep_line_ends)
{
    std::string out;
    const unsigned char *s = (const unsigned char *)text;
    while (*s) {
        int n = *s < 0x80 ? 1 : utf8_length(s);
        // U+0080..U+009F, the C1 controls, which some terminals obey.
        const bool c1 = n == 2 && s[0] == 0xc2 && s[1] < 0xa0;
        const bool control = (n == 1 && (*s < 0x20 || *s == 0x7f) && !(keep_line_ends && *s == '\n'));
        if (n == 0 || c1 || control) {
            for (int i = 0; i < (c1 ? 2 : 1); i++) {
                char esc[5];
                snprintf(esc, sizeof esc, "\\x%02x", s[i]);
                out += esc;
            }
            s += c1 ? 2 : 1;
            continue;
        }
        out.append((const char *)s, (size_t)n);
        s += n;
    }
    return out;
}

void catch_stop_signals(void (*handler)(int), bool restart)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = restart ? SA_RESTART : 0;
    for (int sig : stop_signals) {
        struct sigaction old;
        if (sig == SIGHUP && sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

const char *signal_name(int sig)
{
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    }
    return "a signal";
}

// ---- DOS paths -------------------------------------------------------------

// `name` inside the host directory `dir` ("" is the current directory).
static std::string join(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Whether `dir`/`entry` exists, and when a folder is wanted, is one (or a
// link to one).
static bool usable_entry(const std::string &dir, const std::string &entry, bool want_folder)
{
    struct stat st;
    if (!want_folder)
        return lstat(join(dir, entry).c_str(), &st) == 0;
    return stat(join(dir, entry).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `dir` named `name` when it exists as spelt, else the entry
// whose name differs only in case (of several, the lowest in byte order, so
// that every caller picks the same one whatever order the directory keeps),
// else `name` itself. Where the path goes on below the component, only a
// folder counts.
static std::string match_component(const std::string &dir, const std::string &name,
                                   bool want_folder)
{
    if (usable_entry(dir, name, want_folder))
        return name;
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return name;
    std::string found;
    while (dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) != 0)
            continue;
        if ((found.empty() || strcmp(e->d_name, found.c_str()) < 0) &&
            usable_entry(dir, e->d_name, want_folder))
            found = e->d_name;
    }
    closedir(d);
    return found.empty() ? name : found;
}

std::string match_name(const std::string &dir, const std::string &name)
{
    return match_component(dir, name, false);
}

std::string program_file()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : exe.string();
}

std::string host_path(const char *dos_path)
{
    std::string p(dos_path);
    for (char &c : p)
        if (c == '\\')
            c = '/';
    // On DOS a drive letter names the root of that drive; the host has one root.
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        p.erase(0, 2);
        if (p.empty() || p[0] != '/')
            p.insert(0, "/");
    }

    // A relative path stays relative: "" stands for the current directory.
    std::string out = (!p.empty() && p[0] == '/') ? "/" : "";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        std::string name = p.substr(start, end - start);
        if (!name.empty())
            out = join(out, (name == "." || name == "..")
                                ? name
                                : match_component(out, name, end < p.size()));
        start = end + 1;
    }
    // A trailing separator marks a directory, and callers append to it.
    if (p.size() > 1 && p.back() == '/' && !out.empty() && out.back() != '/')
        out += "/";
    return out;
}

// ---- directory search ------------------------------------------------------

int findfirst(const char *pattern, ffblk *blk, int /*attrib*/)
{
    // The program asks only for ordinary and read-only files, which is all
    // this search ever finds, so the mask selects nothing further.
    const char *last = nullptr;
    for (const char *c = pattern; *c; c++)
        if (*c == '\\' || *c == '/')
            last = c;
    std::string dos_dir, name;
    if (last) {
        dos_dir.assign(pattern, (size_t)(last - pattern + 1));
        name = last + 1;
    } else if (pattern[0] && pattern[1] == ':') {
        dos_dir.assign(pattern, 2);
        name = pattern + 2;
    } else {
        name = pattern;
    }
    return findfirst_in(dos_dir.empty() ? "." : host_path(dos_dir.c_str()), name.c_str(), blk);
}

int findfirst_in(const std::string &dir, const char *wildcard, ffblk *blk)
{
    blk->ff_name[0] = 0;
    snprintf(blk->ff_pattern, sizeof blk->ff_pattern, "%s", wildcard);
    blk->ff_dir = opendir(dir.empty() ? "." : dir.c_str());
    if (!blk->ff_dir)
        return -1;
    return findnext(blk);
}

int findnext(ffblk *blk)
{
    DIR *d = (DIR *)blk->ff_dir;
    if (!d)
        return -1;
    while (dirent *e = readdir(d)) {
        // Names starting with a dot are this platform's hidden files.
        if (e->d_name[0] == '.')
            continue;
        if (fnmatch(blk->ff_pattern, e->d_name, FNM_CASEFOLD) != 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        snprintf(blk->ff_name, sizeof blk->ff_name, "%s", e->d_name);
        return 0;
    }
    findclose(blk);
    return -1;
}

void findclose(ffblk *blk)
{
    if (blk->ff_dir)
        closedir((DIR *)blk->ff_dir);
    blk->ff_dir = nullptr;
}

// ---- special files ---------------------------------------------------------

static const char *kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "a socket";
}

const char *not_a_plain_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? kind_of(st.st_mode) : nullptr;
}

int open_plain_file(const char *path, const char **kind)
{
    *kind = nullptr;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || (*kind = kind_of(st.st_mode)) != nullptr ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// ---- pace and input polling ------------------------------------------------

void (*input_feed)() = nullptr;
volatile int close_requested = 0;

// The pace is kept against the monotonic clock and each pass sleeps, with
// the library's rest, for the time left until its tick: a counter polled
// with rest(1) would wake the program a thousand times a second.
using pace_clock = std::chrono::steady_clock;
static const pace_clock::duration frame_period =
    std::chrono::duration_cast<pace_clock::duration>(std::chrono::duration<double>(1.0 / 70));
static pace_clock::time_point next_frame;
static bool clock_running = false;
// The first pass shows the panel and the second the whole main screen:
// neither waits for a tick, and the pace counts from the second on.
static int unpaced_frames = 0;

void start_frame_clock()
{
    next_frame = pace_clock::now();
    clock_running = true;
    unpaced_frames = 2;
}

static void pace()
{
    if (input_feed) {
        input_feed();
        return;
    }
    if (!clock_running) {
        rest(1);
        return;
    }
    if (unpaced_frames > 0) {
        unpaced_frames--;
        next_frame = pace_clock::now();
        return;
    }
    next_frame += frame_period;
    pace_clock::time_point now = pace_clock::now();
    if (next_frame < now - frame_period) {
        // Far behind (the program was stopped, or a save took long): start
        // the pace again from here rather than racing to catch up.
        next_frame = now;
        return;
    }
    if (next_frame > now) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(next_frame - now);
        rest((unsigned int)((left.count() + 999) / 1000));
    }
}

void (*stop_handler)() = nullptr;

// Every wait ends by looking at the stop request, so that a stop is acted on
// within a frame wherever the program waits.
void wait_frame()
{
    pace();
    if (stop_request && stop_handler)
        stop_handler();
}

void wait_input()
{
    if (input_feed)
        input_feed();
    else
        rest(1);
    if (stop_request && stop_handler)
        stop_handler();
}
