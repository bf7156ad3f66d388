// The program's own stand-ins for the DOS services it was designed around:
// the text console, the directory search and DOS paths on the host file
// system, with the stop signals that the console programs and the program
// catch alike. What is the same on every system is platform.cpp; what speaks
// to the system is host.cpp (POSIX) and host_win.cpp (Windows).
#ifndef PLATFORM_H
#define PLATFORM_H

#include <csignal>
#include <functional>
#include <string>
#include <sys/types.h>

// Every file is opened with O_BINARY: Windows' C library would otherwise
// translate its line ends and stop at a Ctrl+Z. Other systems have no such
// mode.
#ifndef O_BINARY
#define O_BINARY 0
#endif

// ---- text console ----------------------------------------------------------

// Clears the text screen when standard output is a terminal; otherwise nothing.
void clrscr();

// `text` as it may go to a terminal: every control byte (C0, DEL and the C1
// range of UTF-8), and every byte that is not part of a well-formed UTF-8
// character, becomes a visible \xNN, so that a file name can neither move,
// retitle nor clear the terminal. Line ends are kept when `keep_line_ends`
// is set (for whole messages, whose lines end in them).
std::string printable(const char *text, bool keep_line_ends = false);

// The signals that ask the program to end; a save holds them back until it is over.
constexpr int stop_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Gives the stop signals to `handler`, except a
// hang-up that was to be ignored (nohup), which stays ignored. With
// `restart`, a system call that one of them interrupts goes on.
void catch_stop_signals(void (*handler)(int), bool restart);

// Holds the stop signals back on the calling thread, and on the threads it
// starts meanwhile; `before` gets the signal mask to put back with
// pthread_sigmask(SIG_SETMASK, &before, nullptr).
void hold_back_stops(sigset_t &before);

// The name of a stop signal as the messages give it ("SIGTERM", ...), or
// "a signal" for any other.
const char *signal_name(int sig);

// The length of the well-formed UTF-8 character of two to four bytes at `s`
// (never an overlong form or a surrogate), or 0.
int utf8_length(const unsigned char *s);

// ---- directory search ------------------------------------------------------

#define FA_NORMAL_FILES 1  // the only mask the program uses: ordinary and read-only files

struct ffblk {
    char ff_name[256];  // the name found
    // the search in progress
    void *ff_dir;
    char ff_pattern[256];
};

// Starts a search for files matching `pattern`, a DOS path whose last
// component is a wildcard, compared without regard to case. Directories and
// names starting with a dot (this platform's hidden files) are never found;
// the order is the directory's own.
// Returns 0 and fills ff_name when a file is found, -1 when none (the search is then closed).
int findfirst(const char *pattern, ffblk *blk, int attrib);
// The next match of the search; 0 when found, -1 at the end (the search is then closed).
int findnext(ffblk *blk);
// The same search in the host folder `dir`, taken as it is spelt, for files
// matching `wildcard`.
int findfirst_in(const std::string &dir, const char *wildcard, ffblk *blk);
// Ends a search before findnext has reported its end.
void findclose(ffblk *blk);
// Whether the host folder `dir` holds a plain file, itself and not a link to
// one, whose name `wanted` accepts (every name is looked at, as spelt).
bool holds_plain_file(const std::string &dir, const std::function<bool(const char *)> &wanted);

// ---- DOS paths -------------------------------------------------------------

// Maps a DOS path onto the host: backslashes become separators, a leading
// drive letter is dropped (the rest is then absolute), and a component that
// does not exist as spelt is matched without regard to case against what its
// directory holds. A component with no match at all is kept as spelt, so the
// result also names a file about to be created.
std::string host_path(const char *dos_path);

// The host folder `dir` as the system calls take it: "" is the current folder.
const char *folder_name(const std::string &dir);

// `name` inside the host folder `dir` ("" is the current folder).
std::string join(const std::string &dir, const std::string &name);

// The name under which `name` stands in the host folder `dir`: as spelt when
// it exists, else the entry that differs only in case (the lowest in byte
// order of several), else `name` itself. Nothing in `name` is converted: a
// backslash is a character of a host file name.
std::string match_name(const std::string &dir, const std::string &name);

// The path of the program's own file, or "" when it cannot be found.
std::string program_file();

// ---- special files ---------------------------------------------------------

// What the host file `path` is when it is something else than a plain file
// (links followed): "a folder", "a named pipe (FIFO)", "a device" or "a
// socket"; null for a plain file or when nothing can be found there.
const char *not_a_plain_file(const char *path);

// What a file of the mode `mode` (st_mode) is, as not_a_plain_file says; null
// for a plain file.
const char *kind_of(mode_t mode);

// Opens the host file `path` for reading without ever waiting (opening a
// named pipe would wait for a writer for good). Returns the descriptor, in
// its normal blocking mode, when it is a plain file; otherwise -1, with
// *kind set as not_a_plain_file says, or null with errno when the open failed.
int open_plain_file(const char *path, const char **kind);

// ---- timer ------------------------------------------------------------------

// Makes the system's sleeps as fine as the frame pace needs (1 ms); the
// frame clock calls it when it starts. Linux's sleeps are that fine already.
void start_fine_timer();

#endif
