// Stops from outside and the recovery file that keeps the unsaved changes,
// the same on every system; how the stops reach the program is stops.cpp's
// (POSIX and X) and stops_win.cpp's (Windows).
//
// From the program's first step the stops have its handler. Until the
// input devices are taken it ends the program itself (there is nothing to
// keep yet). From then on the handler only sets stop_request; the waits of
// pace.cpp look at it and call end_stopped outside the handler. A stop taken
// on another thread that must not take the library down (the X display is
// gone, or the main thread may be waiting on this one) gives the main thread
// time to end the program from its next wait; after that the thread ends it
// itself, always with _exit.

#include "recovery.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "datafolder.h"
#include "pace.h"
#include "platform.h"
#include "safewrite.h"
#include "shell.h"
#include "state.h"

namespace {

// How long a lost display leaves the main thread to notice it at its next
// wait, which comes once a frame.
const std::chrono::seconds main_thread_grace(1);

// Static initialisation runs on the thread that runs main.
const pthread_t main_thread = pthread_self();

// Held for the buffer work of begin_buffer_work and by the thread that ends
// the program on a stop, which writes the recovery file under it. A stop
// taken by another thread keeps it to the end, so the main thread never
// starts work that the end would cut short.
std::mutex buffer_work;

// The X server is gone: the library's usual teardown would talk to it.
volatile sig_atomic_t display_gone = 0;

// Set by watch_for_stops: from then on a stop signal is the waits' to act
// on; before, it ends the program at once.
volatile sig_atomic_t waits_take_stops = 0;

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
        signal(SIGPIPE, SIG_IGN);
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
    split_path(host_data_file(GRY.name), dir, name);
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

// The permissions and group of the recovery file: a copy of the loaded
// file's bytes, so it is no more open to others than that file is (nor than
// the umask lets a new file be). Its owner can always read and write it, to
// take the bytes back; a file gone from disk leaves it to its owner alone.
void recovery_access(mode_t &mode, gid_t &group)
{
    struct stat st;
    mode = S_IRUSR | S_IWUSR;
    group = (gid_t)-1;
    if (stat(host_data_file(GRY.name).c_str(), &st) != 0)
        return;
    mode |= st.st_mode & 0066 & new_file_mode();
    group = st.st_gid;
}

// Fills stop_message and stop_status, writing the recovery file when there
// are unsaved changes.
void decide_stop(int request)
{
    char head[64];
    if (request == STOP_DISPLAY_LOST)
        snprintf(head, sizeof head, "KALDIX lost its X display.");
    else
        snprintf(head, sizeof head, "KALDIX was stopped by %s.", signal_name(request));

    if (!file_edited) {
        stop_message = std::string(head) + "\nThere were no unsaved changes.\n";
        stop_status = request == STOP_DISPLAY_LOST ? 1 : 0;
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
    // A hung-up terminal or a closed pipe must not end the program before
    // the recovery file is written and the message tried.
    signal(SIGPIPE, SIG_IGN);
    decide_once();
    if (!display_gone) {
        // Should the display go while the library is left, the thread that
        // finds it can end the program with this outcome.
        buffer_work.unlock();
        remove_keyboard();
        remove_mouse();
        allegro_exit();
        say(stop_message.c_str());
        exit(stop_status);
    }
    say(stop_message.c_str());
    _exit(stop_status);
}

}  // namespace

void end_at_once_on_stops() { catch_stop_signals(on_stop_signal, true); }

void watch_for_stops()
{
    three_finger_flag = FALSE;
    stop_handler = end_stopped;
    waits_take_stops = 1;
    catch_stop_signals(on_stop_signal, true);
}

void end_stopped() { finish(); }

void display_lost()
{
    display_gone = 1;
    stop_request = STOP_DISPLAY_LOST;
    if (!pthread_equal(pthread_self(), main_thread))
        std::this_thread::sleep_for(main_thread_grace);
    end_stopped_at_once();
}

void end_stopped_at_once()
{
    // As in finish: nothing may end the program before the message is tried.
    signal(SIGPIPE, SIG_IGN);
    decide_once();
    say(stop_message.c_str());
    _exit(stop_status);
}

void begin_buffer_work() { buffer_work.lock(); }

void end_buffer_work() { buffer_work.unlock(); }

std::string write_recovery()
{
    std::string dir, name;
    original_place(dir, name);
    const std::string stem = recovery_stem(name);
    mode_t mode;
    gid_t group;
    recovery_access(mode, group);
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
            write_new_file(folder, name, mem, (size_t)GRY.len, mode, group, recovery_name);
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
    if (holds_plain_file(dir, [&](const char *entry) { return is_recovery_of(entry, stem); }))
        message_until_key("NOTE: A RECOVERY FILE (.SAVE)", "LIES BESIDE IT. PRESS A KEY");
}
