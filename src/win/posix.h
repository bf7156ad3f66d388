// The POSIX calls and names that the units shared with the Linux build use,
// in Windows' terms: the Windows build (cmake/windows.cmake) puts this
// header before everything else in every unit. What Windows has under
// another name is mapped onto it; the file information comes from Windows
// itself (host_win.cpp), so that a file's identity, size, links and
// kind are Windows' own; what has no counterpart here does nothing.
#ifndef WIN_POSIX_H
#define WIN_POSIX_H

// The C library's declarations first, so that the names below replace only
// the program's uses of them.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <io.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef int uid_t;
typedef int gid_t;
typedef _sigset_t sigset_t;

// ---- signals -----------------------------------------------------------------

// The stop requests of a console, as host_win.cpp's control handler
// hands them on: Ctrl+C is SIGINT, Ctrl+Break SIGQUIT, the closing of the
// console SIGHUP, the end of the session (log-off, shut-down) SIGTERM.
#define SIGHUP 1
#define SIGQUIT SIGBREAK
// Signals Windows never raises: a handler given them is never called.
#define SIGPIPE 13
#define SIGBUS 10
#define SIGXFSZ 25

#define SA_RESTART 0
#define SA_ONSTACK 0
struct sigaction {
    void (*sa_handler)(int);
    sigset_t sa_mask;
    int sa_flags;
};
inline int sigemptyset(sigset_t *set)
{
    *set = 0;
    return 0;
}
inline int sigaddset(sigset_t *set, int sig)
{
    *set |= (sigset_t)1 << sig;
    return 0;
}
// The C library's signal() is all Windows has: a handler, no mask or flags.
inline int sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    void (*before)(int) = signal(sig, act ? act->sa_handler : SIG_DFL);
    if (before == SIG_ERR)
        return -1;
    if (!act)
        signal(sig, before);
    if (old) {
        old->sa_handler = before;
        old->sa_mask = 0;
        old->sa_flags = 0;
    }
    return 0;
}
// The stop requests held back (SIG_BLOCK) wait on the thread of the
// console's control handler until they are let through again (SIG_SETMASK),
// for the whole process: Windows gives them to no thread of the program's.
#undef pthread_sigmask
#define pthread_sigmask posix_sigmask
#define SIG_BLOCK 0
#define SIG_SETMASK 2
int posix_sigmask(int how, const sigset_t *set, sigset_t *old);
// A handler runs on the stack of the thread that failed; there is no other.
typedef struct {
    void *ss_sp;
    int ss_flags;
    size_t ss_size;
} stack_t;
inline int sigaltstack(const stack_t *, stack_t *) { return 0; }

// ---- files -------------------------------------------------------------------

// Handles are not inherited by programs started from here.
#define O_CLOEXEC O_NOINHERIT
// Opening a file never waits on Windows; a device name is refused by kind.
#define O_NONBLOCK 0
// Windows programs do not meet symbolic links here.
#define O_NOFOLLOW 0
#define F_GETFL 3
#define F_SETFL 4
#define F_DUPFD_CLOEXEC 1030
// No descriptor has flags to change; a duplicate is made with dup.
inline int fcntl(int fd, int cmd, ...)
{
    if (cmd == F_DUPFD_CLOEXEC)
        return dup(fd);
    return 0;
}
ssize_t pread(int fd, void *buf, size_t n, off_t at);
// Opens as the C library's open does, except that Windows' device names
// (CON, NUL, COM1, ...), which stand in every folder, open the null device,
// which fstat then shows for the device it is: no device is ever read or
// written in place of a file, and none can make an open wait.
int posix_open(const char *path, int flags, ...);
#define open(...) posix_open(__VA_ARGS__)

// What stat tells, from the file's own information (GetFileInformationByHandle):
// st_dev is the volume serial number and st_ino the file index, which name the
// file for as long as it exists (the C library's fstat gives 0 for both).
struct posix_stat {
    unsigned long long st_dev;
    unsigned long long st_ino;
    mode_t st_mode;
    unsigned st_nlink;
    uid_t st_uid;
    gid_t st_gid;
    long long st_size;
    struct timespec st_mtim;
};
#undef stat
#undef fstat
#undef lstat
#define stat posix_stat
#define fstat posix_fstat
#define lstat posix_stat
int posix_stat(const char *path, struct posix_stat *st);
int posix_fstat(int fd, struct posix_stat *st);
#ifndef S_IFSOCK
#define S_IFSOCK 0xc000
#endif

// ---- memory ------------------------------------------------------------------

// Windows gives the heap no large pages: the alignment asked for them goes,
// and the memory is the C library's, freed with free.
inline int posix_memalign(void **p, size_t, size_t len)
{
    *p = malloc(len);
    return *p ? 0 : ENOMEM;
}

#endif
