// Stops from outside and the recovery file that keeps the unsaved changes.
//
// A signal handler only sets stop_request; the waits of platform.cpp look at
// it and call end_stopped outside the handler. A lost X display is reported
// by the X library on the thread whose call found it, usually the library's
// own X thread: returning from that report would make the X library call
// exit(), and the library's exit handler would then take the screen down
// while the main thread draws on it. The report therefore never returns: the
// main thread is given time to end the program from its next wait, after that
// the reporting thread ends it itself, always with _exit.

#include "recovery.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "datafolder.h"
#include "kaldix.h"
#include "main.h"
#include "platform.h"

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

// The outcome of the stop, decided once, under buffer_work.
bool stop_decided = false;
int stop_status = 0;
char stop_message[1024];

// Room in the file name for ".save." and a number within the system's 255.
const size_t STEM_ROOM = 200;

void on_stop_signal(int sig)
{
    if (!stop_request)
        stop_request = sig;
}

int on_io_error(Display *)
{
    display_lost();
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

std::string join(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The host folder ("" for the current one) and the file name of the loaded
// file, found as the save finds it.
void original_place(std::string &dir, std::string &stem)
{
    const std::string folder = data_folder();
    const std::string host = folder + match_name(folder, GRY.name);
    const size_t slash = host.rfind('/');
    dir = slash == std::string::npos ? "" : host.substr(0, slash + 1);
    stem = (slash == std::string::npos ? host : host.substr(slash + 1)).substr(0, STEM_ROOM);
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

// The permissions of the recovery file: a copy of the loaded file's bytes,
// so it is no more open to others than that file is. Its owner can always
// read and write it, to take the bytes back; a file gone from disk leaves
// it to its owner alone.
mode_t recovery_mode()
{
    const std::string folder = data_folder();
    struct stat st;
    if (stat((folder + match_name(folder, GRY.name)).c_str(), &st) != 0)
        return S_IRUSR | S_IWUSR;
    return (st.st_mode & 0666) | S_IRUSR | S_IWUSR;
}

// Creates the first free recovery name in `dir`. Whatever stands at a name
// (a file, a folder, a symbolic link, dangling or not) takes it.
int create_recovery(const std::string &dir, const std::string &stem, std::string &path)
{
    for (long n = 0; n < 100000; n++) {
        path = join(dir, n ? stem + ".save." + std::to_string(n) : stem + ".save");
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      recovery_mode());
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool write_whole(int fd, const unsigned char *data, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, data, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        data += done;
        n -= (size_t)done;
    }
    return true;
}

std::string absolute(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? join(cwd, path) : path;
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
        snprintf(stop_message, sizeof stop_message, "%s\nThere were no unsaved changes.\n", head);
        stop_status = request == STOP_DISPLAY_LOST ? 1 : 0;
        return;
    }
    const std::string where = write_recovery();
    if (where.empty()) {
        snprintf(stop_message, sizeof stop_message,
                 "%s\nERROR: The unsaved changes are lost: no recovery file could be written "
                 "(%s)!\n",
                 head, strerror(errno));
        stop_status = 3;
        return;
    }
    snprintf(stop_message, sizeof stop_message,
             "%s\nThe unsaved changes are in the recovery file %s\n", head, where.c_str());
    stop_status = 2;
}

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

[[noreturn]] void finish()
{
    // A hung-up terminal or a closed pipe must not end the program before
    // the recovery file is written and the message tried.
    signal(SIGPIPE, SIG_IGN);
    buffer_work.lock();
    if (!stop_decided) {
        decide_stop(stop_request);
        stop_decided = true;
    }
    if (!display_gone) {
        // Should the display go while the library is left, the thread that
        // finds it can end the program with this outcome.
        buffer_work.unlock();
        remove_keyboard();
        remove_mouse();
        allegro_exit();
        say(stop_message);
        exit(stop_status);
    }
    say(stop_message);
    _exit(stop_status);
}

}  // namespace

void watch_for_stops()
{
    three_finger_flag = FALSE;
    stop_handler = end_stopped;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        // A hang-up that was to be ignored (nohup) stays ignored.
        struct sigaction old;
        if (sig == SIGHUP && sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

void watch_display()
{
    XSetIOErrorHandler(on_io_error);
}

void end_stopped()
{
    finish();
}

void display_lost()
{
    display_gone = 1;
    stop_request = STOP_DISPLAY_LOST;
    if (!pthread_equal(pthread_self(), main_thread))
        std::this_thread::sleep_for(main_thread_grace);
    finish();
}

void begin_buffer_work()
{
    buffer_work.lock();
}

void end_buffer_work()
{
    buffer_work.unlock();
}

std::string write_recovery()
{
    std::string dir, stem;
    original_place(dir, stem);
    int error = EEXIST;
    // The current folder is the second place, for a data folder that takes
    // no new file (read-only, full, gone).
    for (const std::string &folder : {dir, std::string()}) {
        std::string path;
        int fd = create_recovery(folder, stem, path);
        if (fd < 0) {
            error = errno;
            continue;
        }
        bool ok = write_whole(fd, mem, (size_t)GRY.len) && fsync(fd) == 0;
        if (!ok)
            error = errno;
        if (close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (ok) {
            int dirfd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (dirfd >= 0) {
                fsync(dirfd);
                close(dirfd);
            }
            return absolute(path);
        }
        unlink(path.c_str());
    }
    errno = error;
    return "";
}

void tell_of_recovery_files()
{
    std::string dir, stem;
    original_place(dir, stem);
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return;
    bool found = false;
    while (dirent *e = readdir(d)) {
        struct stat st;
        if (is_recovery_of(e->d_name, stem) &&
            fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            found = true;
            break;
        }
    }
    closedir(d);
    if (found)
        report_failure("NOTE: A RECOVERY FILE (.SAVE)", "LIES BESIDE IT. PRESS A KEY");
}
