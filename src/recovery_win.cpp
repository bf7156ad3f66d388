// Stops from outside and the recovery file that keeps the unsaved changes,
// on Windows.
//
// The stops are the console's control events (platform_win.cpp hands them on
// as the stop signals: Ctrl+C, Ctrl+Break, the closing of the console, the
// end of the session), taken on a thread that Windows starts for each. Until
// the input devices are taken the handler ends the program itself (there is
// nothing to keep yet); from then on it only sets stop_request, the waits of
// the platform layer look at it and call end_stopped on the main thread. The
// window is the program's own: there is no display to lose. A program with a
// window hears of the end of the session through the window alone
// (WM_ENDSESSION, on the library's window thread), and Windows ends it as
// soon as that message is answered. The main thread is given a moment to end
// the program from its next wait; it may be held up by this very thread (a
// blit into the window), so after that the window thread ends the program
// itself, with the outcome the main thread would have had, always with _exit.

#include "recovery.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include <allegro.h>
#define WIN32_LEAN_AND_MEAN
#include <winalleg.h>

#include "datafolder.h"
#include "pace.h"
#include "platform.h"
#include "safewrite.h"
#include "shell.h"
#include "state.h"

namespace {

// Held for the buffer work of begin_buffer_work and by the thread that ends
// the program on a stop, which writes the recovery file under it. A stop
// taken by another thread keeps it to the end, so the main thread never
// starts work that the end would cut short.
std::mutex buffer_work;

// Set by watch_for_stops: from then on a stop signal is the waits' to act
// on; before, it ends the program at once.
volatile sig_atomic_t waits_take_stops = 0;

// How long the end of the session leaves the main thread to notice it at its
// next wait, which comes once a frame.
const DWORD main_thread_grace_ms = 1000;

// The outcome of the stop, decided once, under buffer_work.
bool stop_decided = false;
int stop_status = 0;
std::string stop_message;

// Room in the file name for ".save." and a number within the system's 255.
const size_t STEM_ROOM = 200;
// Of that, what a long name's hash takes: a '~' and 16 hexadecimal digits.
const size_t HASH_ROOM = 17;

// Writes to standard output with write alone, so that a signal handler may call it.
void say(const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t done = write(STDOUT_FILENO, text, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        text += done;
        left -= (size_t)done;
    }
}

void on_stop_signal(int sig)
{
    if (!waits_take_stops) {
        // Before the input devices are taken nothing can be unsaved, and the
        // library does not hold the screen: nothing is left but to say why.
        say("KALDIX was stopped by ");
        say(signal_name(sig));
        say(".\nThere were no unsaved changes.\n");
        _exit(0);
    }
    if (!stop_request)
        stop_request = sig;
}

// What the recovery names of the file `name` begin with: the name itself,
// or for a name too long to take ".save.N" within the system's 255 bytes,
// its start (cut where a character begins) and a hash of the whole name, so
// that two long names that begin alike keep recovery files of their own. The
// hash (64-bit FNV-1a) is written out here because a later run must find the
// names an earlier one gave, which std::hash does not promise.
std::string recovery_stem(const std::string &name)
{
    if (name.size() <= STEM_ROOM)
        return name;
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    size_t cut = STEM_ROOM - HASH_ROOM;
    while (cut > 0 && ((unsigned char)name[cut] & 0xc0) == 0x80)
        cut--;
    char tail[HASH_ROOM + 1];
    snprintf(tail, sizeof tail, "~%016llx", (unsigned long long)hash);
    return name.substr(0, cut) + tail;
}

// The host folder ("" for the current one) and the file name of the loaded
// file, found as the save finds it.
void original_place(std::string &dir, std::string &name)
{
    const std::string folder = data_folder();
    const std::string host = folder + match_name(folder, GRY.name);
    const size_t slash = host.find_last_of("/\\:");
    dir = slash == std::string::npos ? "" : host.substr(0, slash + 1);
    name = slash == std::string::npos ? host : host.substr(slash + 1);
}

// Whether `entry` is `<stem>.save` or `<stem>.save.<digits>`.
bool is_recovery_of(const char *entry, const std::string &stem)
{
    const std::string first = stem + ".save";
    if (strncmp(entry, first.c_str(), first.size()) != 0)
        return false;
    const char *rest = entry + first.size();
    if (!*rest)
        return true;
    if (rest[0] != '.' || !rest[1])
        return false;
    for (const char *c = rest + 1; *c; c++)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// Fills stop_message and stop_status, writing the recovery file when there
// are unsaved changes.
void decide_stop(int request)
{
    char head[64];
    snprintf(head, sizeof head, "KALDIX was stopped by %s.", signal_name(request));

    if (!file_edited) {
        stop_message = std::string(head) + "\nThere were no unsaved changes.\n";
        stop_status = 0;
        return;
    }
    const std::string where = write_recovery();
    if (where.empty()) {
        stop_message =
            std::string(head) +
            "\nERROR: The unsaved changes are lost: no recovery file could be written (" +
            strerror(errno) + ")!\n";
        stop_status = 3;
        return;
    }
    // The path may hold any byte; the terminal gets it escaped.
    stop_message = std::string(head) + "\nThe unsaved changes are in the recovery file " +
                   printable(where.c_str()) + "\n";
    stop_status = 2;
}

// Decides the outcome of the stop once; returns with buffer_work held.
void decide_once()
{
    buffer_work.lock();
    if (!stop_decided) {
        decide_stop(stop_request);
        stop_decided = true;
    }
}

[[noreturn]] void finish()
{
    decide_once();
    buffer_work.unlock();
    remove_keyboard();
    remove_mouse();
    allegro_exit();
    say(stop_message.c_str());
    exit(stop_status);
}

// The library's window thread calls this with each message of the window
// first; the library handles every message for which it returns nonzero.
int on_window_message(HWND, UINT message, WPARAM ending, LPARAM, int *)
{
    if (message != WM_ENDSESSION || !ending)
        return 1;
    if (!stop_request)
        stop_request = SIGTERM;
    Sleep(main_thread_grace_ms);
    decide_once();
    say(stop_message.c_str());
    _exit(stop_status);
}

}  // namespace

void end_at_once_on_stops() { catch_stop_signals(on_stop_signal, true); }

int start_library()
{
    // The library's signal handlers on Windows are for crashes alone; the
    // console's stop requests stay the program's.
    return allegro_init();
}

void watch_for_stops()
{
    three_finger_flag = FALSE;
    stop_handler = end_stopped;
    waits_take_stops = 1;
    catch_stop_signals(on_stop_signal, true);
}

void watch_display() { win_set_msg_pre_proc(on_window_message); }

void end_stopped() { finish(); }

void begin_buffer_work() { buffer_work.lock(); }

void end_buffer_work() { buffer_work.unlock(); }

std::string write_recovery()
{
    std::string dir, name;
    original_place(dir, name);
    const std::string stem = recovery_stem(name);
    // The first free name; whatever stands at a name (a file, a folder, a
    // symbolic link, dangling or not) takes it.
    auto recovery_name = [&](long n) {
        return n == 0 ? stem + ".save" : n < 100000 ? stem + ".save." + std::to_string(n) : "";
    };
    int error = EEXIST;
    // The current folder is the second place, for a data folder that takes
    // no new file (read-only, full, gone).
    for (const std::string &folder : {dir, std::string()}) {
        const std::string given =
            write_new_file(folder, name, mem, (size_t)GRY.len, 0, (gid_t)-1, recovery_name);
        if (!given.empty())
            return absolute(folder + given);
        error = errno;
    }
    errno = error;
    return "";
}

void tell_of_recovery_files()
{
    std::string dir, name;
    original_place(dir, name);
    const std::string stem = recovery_stem(name);
    WIN32_FIND_DATAA e;
    HANDLE h = FindFirstFileExA(join(dir, stem + ".save*").c_str(), FindExInfoBasic, &e,
                                FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return;
    bool found = false;
    do {
        if (is_recovery_of(e.cFileName, stem) &&
            !(e.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            found = true;
            break;
        }
    } while (FindNextFileA(h, &e));
    FindClose(h);
    if (found)
        message_until_key("NOTE: A RECOVERY FILE (.SAVE)", "LIES BESIDE IT. PRESS A KEY");
}
