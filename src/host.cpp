// The platform layer's calls into the system, built on POSIX: the text
// console, the stop signals, the wildcard directory search and DOS paths on
// the host file system, special files and the timer. What is the same on
// every system is in platform.cpp; the Windows build takes host_win.cpp.

#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- text console ----------------------------------------------------------

void clrscr()
{
    // Escape codes in a redirected output would only be noise in the file.
    if (isatty(STDOUT_FILENO))
        fputs("\033[2J\033[H", stdout);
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

const char *folder_name(const std::string &dir) { return dir.empty() ? "." : dir.c_str(); }

std::string join(const std::string &dir, const std::string &name)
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
    DIR *d = opendir(folder_name(dir));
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
    blk->ff_dir = opendir(folder_name(dir));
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

bool holds_plain_file(const std::string &dir, const std::function<bool(const char *)> &wanted)
{
    DIR *d = opendir(folder_name(dir));
    if (!d)
        return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        struct stat st;
        if (wanted(e->d_name) && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// ---- special files ---------------------------------------------------------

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

// ---- timer ------------------------------------------------------------------

void start_fine_timer() {}
