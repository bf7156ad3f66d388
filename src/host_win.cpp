// The platform layer's calls into the system on Windows (the sibling of
// host.cpp): the text console, the stop requests, the wildcard directory
// search, DOS paths on Windows' own file system and the timer, with the file
// information that the POSIX calls of the shared units are answered from
// (win/posix.h). Paths are the program's bytes, handed to the ANSI
// calls of Windows, whose code page the program's manifest makes UTF-8.

#include "platform.h"

#include <allegro.h>
#define WIN32_LEAN_AND_MEAN
#include <winalleg.h>
// The system timer's resolution, which the lean Windows headers leave out.
#include <mmsystem.h>
#include <shlwapi.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

// ---- text console ----------------------------------------------------------

void clrscr()
{
    // Escape codes in a redirected output would only be noise in the file.
    // A console of Windows 10 obeys them once asked to.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (!isatty(STDOUT_FILENO) || !GetConsoleMode(out, &mode))
        return;
    SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    fputs("\033[2J\033[H", stdout);
}

// From before main on, the standard streams carry the program's bytes as
// they are, the same as on Linux (a PNG on standard output, a line end that
// stays one byte), and the console shows and reads them as the UTF-8 they are.
static bool standard_streams_as_bytes()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        _setmode(fd, O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    return true;
}
static const bool streams_as_bytes = standard_streams_as_bytes();

// The DLLs that the library loads itself (DirectX's, to learn its version)
// come from the system's folder alone, never from the current folder or the
// program's.
static const bool system_dlls_only = SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

// The console's stop requests go to this handler, on a thread Windows starts
// for each of them.
static void (*stop_signal_handler)(int) = nullptr;
// The stop signals held back by posix_sigmask.
static volatile LONG64 held_signals = 0;

int posix_sigmask(int how, const sigset_t *set, sigset_t *old)
{
    if (old)
        *old = (sigset_t)held_signals;
    if (set)
        InterlockedExchange64(&held_signals,
                              how == SIG_BLOCK ? held_signals | (LONG64)*set : (LONG64)*set);
    return 0;
}

// Not static: the unit tests call it as Windows would, on a thread of its
// own, since Wine hands no console event to a program without a terminal.
BOOL WINAPI on_console_event(DWORD event);
BOOL WINAPI on_console_event(DWORD event)
{
    int sig;
    switch (event) {
    case CTRL_C_EVENT: sig = SIGINT; break;
    case CTRL_BREAK_EVENT: sig = SIGQUIT; break;
    case CTRL_CLOSE_EVENT: sig = SIGHUP; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: sig = SIGTERM; break;
    default: return FALSE;
    }
    if (!stop_signal_handler)
        return FALSE;
    while (held_signals & ((LONG64)1 << sig))
        Sleep(10);
    stop_signal_handler(sig);
    // After the closing of the console or the end of the session Windows
    // ends the program as soon as this returns: the program ends itself
    // from its next wait, the recovery file written, while this waits.
    if (sig == SIGHUP || sig == SIGTERM)
        Sleep(INFINITE);
    return TRUE;
}

void catch_stop_signals(void (*handler)(int), bool /*restart*/)
{
    // A system call is never interrupted by the handler, which runs on a
    // thread of its own.
    if (!stop_signal_handler)
        SetConsoleCtrlHandler(on_console_event, TRUE);
    stop_signal_handler = handler;
}

const char *signal_name(int sig)
{
    switch (sig) {
    case SIGTERM: return "the end of the session";
    case SIGHUP: return "the closing of its console";
    case SIGINT: return "Ctrl+C";
    case SIGQUIT: return "Ctrl+Break";
    }
    return "a signal";
}

// ---- file information --------------------------------------------------------

// The names Windows keeps for its devices in every folder, with or without
// an extension: CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with the
// superscript digits ¹²³, spelt in UTF-8).
static bool device_name(const char *path)
{
    const char *base = path;
    for (const char *c = path; *c; c++)
        if (*c == '/' || *c == '\\' || *c == ':')
            base = c + 1;
    std::string stem(base, strcspn(base, "."));
    while (!stem.empty() && (stem.back() == ' '))
        stem.pop_back();
    if (strcasecmp(stem.c_str(), "CON") == 0 || strcasecmp(stem.c_str(), "PRN") == 0 ||
        strcasecmp(stem.c_str(), "AUX") == 0 || strcasecmp(stem.c_str(), "NUL") == 0 ||
        strcasecmp(stem.c_str(), "CONIN$") == 0 || strcasecmp(stem.c_str(), "CONOUT$") == 0)
        return true;
    if (strncasecmp(stem.c_str(), "COM", 3) != 0 && strncasecmp(stem.c_str(), "LPT", 3) != 0)
        return false;
    const std::string digit = stem.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xc2\xb9" ||
           digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

// The C library's open, which the names of win/posix.h stand in front of.
#undef open

int posix_open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = (flags & O_CREAT) ? va_arg(args, int) : 0;
    va_end(args);
    if (device_name(path))
        return open("NUL", flags, mode);
    // A folder opens for reading, as on POSIX systems, so that the caller
    // finds what it is; the C library's open refuses it.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (flags & (O_WRONLY | O_RDWR | O_CREAT)) == 0) {
        HANDLE h =
            CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            errno = EACCES;
            return -1;
        }
        const int fd = _open_osfhandle((intptr_t)h, O_RDONLY);
        if (fd < 0)
            CloseHandle(h);
        return fd;
    }
    return open(path, flags, mode);
}

// A pipe or a character device has no file index: it is told apart by its
// handle, under a volume number that no disk has.
const unsigned long long NO_VOLUME = ~0ULL;

static int fill_stat(HANDLE h, struct posix_stat *st)
{
    memset(st, 0, sizeof *st);
    const DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        st->st_mode = type == FILE_TYPE_PIPE ? S_IFIFO : S_IFCHR;
        st->st_nlink = 1;
        st->st_dev = NO_VOLUME;
        st->st_ino = (unsigned long long)(uintptr_t)h;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        // A file without the information (Wine's standard handles): a plain
        // file of unknown size, told apart by its handle.
        st->st_mode = S_IFREG | S_IRUSR | S_IWUSR;
        st->st_nlink = 1;
        st->st_dev = NO_VOLUME;
        st->st_ino = (unsigned long long)(uintptr_t)h;
        LARGE_INTEGER size;
        if (GetFileSizeEx(h, &size))
            st->st_size = size.QuadPart;
        return 0;
    }
    st->st_dev = info.dwVolumeSerialNumber;
    st->st_ino = (unsigned long long)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    st->st_nlink = info.nNumberOfLinks;
    st->st_size = (long long)((unsigned long long)info.nFileSizeHigh << 32 | info.nFileSizeLow);
    const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    st->st_mode = folder ? S_IFDIR : S_IFREG;
    st->st_mode |= S_IRUSR | S_IRGRP | S_IROTH;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        st->st_mode |= S_IWUSR;
    // 100 ns steps since 1601.
    const unsigned long long t = (unsigned long long)info.ftLastWriteTime.dwHighDateTime << 32 |
                                 info.ftLastWriteTime.dwLowDateTime;
    const unsigned long long since_1970 = t - 116444736000000000ULL;
    st->st_mtim.tv_sec = (time_t)(since_1970 / 10000000);
    st->st_mtim.tv_nsec = (long)(since_1970 % 10000000) * 100;
    return 0;
}

int posix_stat(const char *path, struct posix_stat *st)
{
    if (device_name(path)) {
        memset(st, 0, sizeof *st);
        st->st_mode = S_IFCHR;
        st->st_nlink = 1;
        return 0;
    }
    // Opened for its information alone: no sharing is denied, and a folder
    // opens too.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        errno = e == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return -1;
    }
    const int got = fill_stat(h, st);
    const int e = errno;
    CloseHandle(h);
    errno = e;
    return got;
}

int posix_fstat(int fd, struct posix_stat *st)
{
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return fill_stat(h, st);
}

ssize_t pread(int fd, void *buf, size_t n, off_t at)
{
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED where = {};
    where.Offset = (DWORD)((unsigned long long)at & 0xffffffffu);
    where.OffsetHigh = (DWORD)((unsigned long long)at >> 32);
    DWORD got = 0;
    const DWORD ask = n > 0x40000000 ? 0x40000000 : (DWORD)n;
    if (!ReadFile(h, buf, ask, &got, &where)) {
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        errno = EIO;
        return -1;
    }
    return (ssize_t)got;
}

// ---- DOS paths -------------------------------------------------------------

// `name` inside the folder `dir` ("" is the current folder).
std::string join(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    const char last = dir.back();
    return last == '/' || last == '\\' || last == ':' ? dir + name : dir + "/" + name;
}

// Windows matches names without regard to case itself: a name stands as
// spelt, and the entry it finds is the one that exists.
std::string match_name(const std::string & /*dir*/, const std::string &name) { return name; }

std::string program_file()
{
    char path[4096];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : "";
}

std::string host_path(const char *dos_path)
{
    // DOS paths are Windows' own, drive letters and all.
    return dos_path;
}

// ---- directory search ------------------------------------------------------

struct search {
    HANDLE handle;
    WIN32_FIND_DATAA found;
    bool pending;  // `found` holds a match not yet reported
};

int findfirst(const char *pattern, ffblk *blk, int /*attrib*/)
{
    const char *last = nullptr;
    for (const char *c = pattern; *c; c++)
        if (*c == '\\' || *c == '/' || *c == ':')
            last = c;
    const std::string dir = last ? std::string(pattern, (size_t)(last - pattern + 1)) : "";
    return findfirst_in(dir, last ? last + 1 : pattern, blk);
}

int findfirst_in(const std::string &dir, const char *wildcard, ffblk *blk)
{
    blk->ff_name[0] = 0;
    snprintf(blk->ff_pattern, sizeof blk->ff_pattern, "%s", wildcard);
    search *s = new search;
    s->handle = FindFirstFileExA(join(dir, wildcard).c_str(), FindExInfoBasic, &s->found,
                                 FindExSearchNameMatch, nullptr, 0);
    if (s->handle == INVALID_HANDLE_VALUE) {
        delete s;
        blk->ff_dir = nullptr;
        return -1;
    }
    s->pending = true;
    blk->ff_dir = s;
    return findnext(blk);
}

int findnext(ffblk *blk)
{
    search *s = (search *)blk->ff_dir;
    if (!s)
        return -1;
    while (s->pending || FindNextFileA(s->handle, &s->found)) {
        s->pending = false;
        const DWORD a = s->found.dwFileAttributes;
        // Folders, hidden and system files, and devices are never listed.
        if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                 FILE_ATTRIBUTE_DEVICE) ||
            device_name(s->found.cFileName))
            continue;
        // The search also matches a name by its short 8.3 form ("*.gry"
        // finds "a.gryx" as "A~1.GRY"): only the name itself counts.
        if (!PathMatchSpecA(s->found.cFileName, blk->ff_pattern))
            continue;
        snprintf(blk->ff_name, sizeof blk->ff_name, "%s", s->found.cFileName);
        return 0;
    }
    findclose(blk);
    return -1;
}

void findclose(ffblk *blk)
{
    search *s = (search *)blk->ff_dir;
    if (s) {
        FindClose(s->handle);
        delete s;
    }
    blk->ff_dir = nullptr;
}

bool holds_plain_file(const std::string &dir, const std::function<bool(const char *)> &wanted)
{
    WIN32_FIND_DATAA e;
    HANDLE h = FindFirstFileExA(join(dir, "*").c_str(), FindExInfoBasic, &e, FindExSearchNameMatch,
                                nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do {
        if (wanted(e.cFileName) &&
            !(e.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            found = true;
            break;
        }
    } while (FindNextFileA(h, &e));
    FindClose(h);
    return found;
}

// ---- special files ---------------------------------------------------------

int open_plain_file(const char *path, const char **kind)
{
    *kind = nullptr;
    // A device is known by its name before anything is opened: opening COM1
    // or CON could wait, or take the console's input.
    if (device_name(path)) {
        *kind = "a device";
        return -1;
    }
    int fd = posix_open(path, O_RDONLY | O_BINARY | O_NOINHERIT);
    if (fd < 0)
        return -1;
    struct posix_stat st;
    if (posix_fstat(fd, &st) != 0 || (*kind = kind_of(st.st_mode)) != nullptr) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// ---- timer ------------------------------------------------------------------

// Sleeps as short as a frame's rest need the system's 1 ms timer.
void start_fine_timer() { timeBeginPeriod(1); }
