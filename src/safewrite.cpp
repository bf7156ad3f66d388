// The parts of the safe write that are the same on every system: the stops
// held back around it, what a write in place reports, why a save failed and
// the permissions of a new file. What speaks to the system (the new file put
// in the old one's place, the write in place after a copy of the old bytes,
// a new file under a name of its own) is replace.cpp (POSIX) and its sibling
// replace_win.cpp (Windows).

#include "safewrite.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>

#include "platform.h"
#include "state.h"

mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int write_holding_stops(int (*write)(const char *, const unsigned char *, size_t),
                        const char *host_target, const unsigned char *data, size_t len)
{
    // A stop signal's default action, or a handler that ends the program at
    // once, would cut the save short; they wait until it is over.
    sigset_t before;
    hold_back_stops(before);
    const int saved = write(host_target, data, len);
    const int e = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = e;
    return saved;
}

int partly_written(const std::string &target, const std::string &copy, int e)
{
    save_fault = SAVE_PARTLY_WRITTEN;
    snprintf(save_kept_copy, sizeof save_kept_copy, "%s", copy.c_str());
    // The names may hold any byte; the terminal gets them escaped.
    fprintf(stderr, "KALDIX: %s was only partly written (%s); its old content is kept in %s\n",
            printable(target.c_str()).c_str(), strerror(e), printable(copy.c_str()).c_str());
    errno = e;
    return 0;
}

void copy_not_removed(const std::string &target, const std::string &copy)
{
    fprintf(stderr,
            "KALDIX: %s is saved; the copy of its old content %s could not be removed (%s)\n",
            printable(target.c_str()).c_str(), printable(copy.c_str()).c_str(), strerror(errno));
}

std::string first_free_name(const std::function<std::string(long n)> &name_for,
                            const std::function<bool(const std::string &name)> &give)
{
    for (long n = 0;; n++) {
        const std::string name = name_for(n);
        if (name.empty()) {
            errno = EEXIST;
            return "";
        }
        if (give(name))
            return name;
        if (errno != EEXIST)
            return "";
    }
}

const char *save_failure_reason(int e)
{
    return save_fault == SAVE_READ_ONLY ? "The file is read-only." : strerror(e);
}
