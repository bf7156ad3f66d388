// The safe write of a whole file on POSIX systems (replace_win.cpp is the
// Windows sibling; what is the same on both is safewrite.cpp). A file is what its owner made of it: its
// name may be a link, it may have other names, an owner, a mode, attributes
// and ACLs, and its folder may not take new files. A new file renamed over
// the old one keeps the old bytes whole until the new ones are on disk, but it
// keeps only the bytes; so it is used only where it can keep everything else
// too, and elsewhere the file is written in place once a flushed copy of its
// old bytes stands where it can be found again.

#include "safewrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform.h"
#include "state.h"

static int rename_no_replace(const char *from, const char *to)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

const save_ops real_save_calls = {mkstemp, write,     fsync,  close,     rename,
                                  fchown,  fsetxattr, pwrite, ftruncate, rename_no_replace};
save_ops save_calls = real_save_calls;

// ---- small pieces ------------------------------------------------------------

// Writes n bytes at the file's position, or from offset `at` when it is 0 or
// more. One call writes it all; a short write (a signal, a full disk) goes on
// from where it stopped until the system reports why it cannot.
static int write_whole(int fd, const unsigned char *data, size_t n, off_t at = -1)
{
    while (n > 0) {
        ssize_t done =
            at < 0 ? save_calls.write(fd, data, n) : save_calls.write_at(fd, data, n, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = ENOSPC;
            return 0;
        }
        data += done;
        if (at >= 0)
            at += done;
        n -= (size_t)done;
    }
    return 1;
}

// A file longer than the file size limit (ulimit -f) can never be written
// whole: it fails before anything is touched, rather than half-way.
static bool beyond_size_limit(size_t len)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        len <= limit.rlim_cur)
        return false;
    errno = EFBIG;
    return true;
}

void split_path(const std::string &path, std::string &dir, std::string &base)
{
    size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a rename or a new name in the folder last through a crash.
static void sync_folder(const std::string &dir)
{
    int fd = open(folder_name(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Replaces `path` by the file that its chain of symbolic links ends at (a
// file that may not exist yet); false when the chain cannot be followed.
static bool follow_links(std::string &path)
{
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char link[4096];
        ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0)
            return false;
        link[n] = 0;
        if (link[0] == '/') {
            path = link;
        } else {
            std::string dir, base;
            split_path(path, dir, base);
            path = dir + link;
        }
    }
    errno = ELOOP;
    return false;
}

static bool refusal_errno(int e) { return e == EACCES || e == EPERM || e == EROFS; }

// An append-only folder takes new names but lets none go: a new file could
// never be renamed over the old one, nor removed again.
static bool append_only(const std::string &dir)
{
    int fd = open(folder_name(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool yes = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
    close(fd);
    return yes;
}

// ---- temporary files of saves that were killed --------------------------------

static std::string temp_prefix(const std::string &base)
{
    // Hidden, so that the file chooser never lists it; short enough that the
    // whole name fits the file system even for a long target name.
    return "." + base.substr(0, 200) + ".kaldix-";
}

// Removes the temporary files of earlier saves of this file whose writers are
// gone (killed, or the machine went down): the name carries the writer's
// process id, and the writer holds a lock on the file for the whole save,
// which also covers a writer whose process this one cannot see.
static void remove_stale_temps(const std::string &dir, const std::string &base)
{
    const std::string prefix = temp_prefix(base);
    DIR *d = opendir(folder_name(dir));
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (strncmp(name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const char *digits = name + prefix.size();
        if (*digits < '0' || *digits > '9')
            continue;
        char *end = nullptr;
        errno = 0;
        long pid = strtol(digits, &end, 10);
        if (errno != 0 || pid <= 0 || *end != '-' || strlen(end + 1) != 6)
            continue;
        if (pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;
        int fd = openat(dirfd(d), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(d), name, 0);
        close(fd);
    }
    closedir(d);
}

// ---- extended attributes ------------------------------------------------------

// The names of the extended attributes of the file `path` (or of `fd` when
// path is null); false when they cannot be read.
static bool xattr_names(const std::string *path, int fd, std::vector<std::string> &names)
{
    names.clear();
    for (;;) {
        ssize_t n = path ? llistxattr(path->c_str(), nullptr, 0) : flistxattr(fd, nullptr, 0);
        if (n < 0)
            return errno == ENOTSUP;
        std::vector<char> list((size_t)n + 1);
        ssize_t got = path ? llistxattr(path->c_str(), list.data(), list.size())
                           : flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE)
            continue;  // the list grew between the two calls
        if (got < 0)
            return false;
        for (ssize_t at = 0; at < got; at += (ssize_t)strlen(&list[at]) + 1)
            names.emplace_back(&list[at]);
        return true;
    }
}

// Gives the new file exactly the target's extended attributes (its ACLs
// among them): the folder's default ACL may have given it others.
static bool copy_xattrs(const std::string &from, int to)
{
    std::vector<std::string> wanted, present;
    if (!xattr_names(&from, -1, wanted) || !xattr_names(nullptr, to, present))
        return false;
    for (const std::string &n : present)
        if (std::find(wanted.begin(), wanted.end(), n) == wanted.end() &&
            fremovexattr(to, n.c_str()) != 0)
            return false;
    for (const std::string &n : wanted) {
        ssize_t size = lgetxattr(from.c_str(), n.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        std::vector<char> value((size_t)size + 1);
        size = lgetxattr(from.c_str(), n.c_str(), value.data(), value.size());
        if (size < 0 || save_calls.set_xattr(to, n.c_str(), value.data(), (size_t)size, 0) != 0)
            return false;
    }
    return true;
}

// ---- the new file renamed over the target -----------------------------------

enum class outcome { saved, failed, in_place_beside, in_place_elsewhere };

// Flushes and closes a file the save wrote itself; `ok` says whether the
// writing went well. Returns 0, with errno from the first step that failed,
// when anything did: a close that fails can mean that the data never reached
// the disk.
static int sync_and_close(int fd, int ok)
{
    ok = ok && save_calls.sync(fd) == 0;
    int e = errno;
    if (save_calls.close(fd) != 0 && ok) {
        ok = 0;
        e = errno;
    }
    errno = e;
    return ok;
}

// Removes the new file of a save that did not take place, keeping errno.
static void drop(const std::string &path)
{
    int e = errno;
    unlink(path.c_str());
    errno = e;
}

// Makes a new hidden file in `dir` for the file `base`, named as
// remove_stale_temps expects; `temp` names it then. -1 when it cannot be made.
static int create_temp(const std::string &dir, const std::string &base, std::string &temp)
{
    temp = dir + temp_prefix(base) + std::to_string(getpid()) + "-XXXXXX";
    int fd = save_calls.create(&temp[0]);
    if (fd >= 0)
        // Held until the close: a later save sees by it that this writer still works.
        flock(fd, LOCK_EX);
    return fd;
}

// `old` is the target as it stands, or null when there is none.
static outcome write_replacement(const std::string &target, const std::string &dir,
                                 const std::string &base, const struct stat *old,
                                 const unsigned char *data, size_t len)
{
    std::string temp;
    int fd = create_temp(dir, base, temp);
    if (fd < 0)
        // The folder takes no new file; an existing one may still be written in place.
        return old && refusal_errno(errno) ? outcome::in_place_elsewhere : outcome::failed;

    if (old) {
        struct stat now;
        bool kept = fstat(fd, &now) == 0;
        if (kept && (now.st_uid != old->st_uid || now.st_gid != old->st_gid))
            kept = save_calls.chown(fd, old->st_uid, old->st_gid) == 0;
        kept = kept && copy_xattrs(target, fd);
        if (!kept) {
            save_calls.close(fd);
            drop(temp);
            return outcome::in_place_beside;
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    int ok =
        fchmod(fd, old ? old->st_mode & 07777 : new_file_mode()) == 0 && write_whole(fd, data, len);
    if (!sync_and_close(fd, ok)) {
        drop(temp);
        return outcome::failed;
    }
    if (save_calls.rename(temp.c_str(), target.c_str()) != 0) {
        drop(temp);
        // The name cannot be replaced (a mount point, a protected folder),
        // but the file itself may still be written.
        return old && (errno == EBUSY || refusal_errno(errno)) ? outcome::in_place_beside
                                                               : outcome::failed;
    }
    sync_folder(dir);
    return outcome::saved;
}

// ---- the target written in place ---------------------------------------------

// The program's folder in the user's cache folder, made when missing; "" when
// there is no cache folder.
static std::string cache_folder()
{
    std::string cache;
    const char *xdg = getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') {
        cache = xdg;
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd *pw = getpwuid(geteuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home)
            return "";
        cache = std::string(home) + "/.cache";
    }
    mkdir(cache.c_str(), 0700);
    cache += "/kaldix";
    mkdir(cache.c_str(), 0700);
    return cache + "/";
}

// Copies what `from` holds whole into a new file made from the template
// `copy` (which then names it), flushed with its name; false when that could
// not be done, and then nothing is left of it.
static bool keep_old_bytes(int from, std::string &copy)
{
    int fd = save_calls.create(&copy[0]);
    if (fd < 0)
        return false;
    std::vector<unsigned char> chunk(1 << 20);
    int ok = 1;
    for (off_t at = 0;;) {
        ssize_t got = pread(from, chunk.data(), chunk.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!write_whole(fd, chunk.data(), (size_t)got)) {
            ok = 0;
            break;
        }
        at += got;
    }
    if (!sync_and_close(fd, ok)) {
        drop(copy);
        return false;
    }
    std::string dir, base;
    split_path(copy, dir, base);
    sync_folder(dir);
    return true;
}

std::string absolute(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? join(cwd, path) : path;
}

static int write_in_place(const std::string &target, const std::string &dir,
                          const std::string &base, bool beside, const unsigned char *data,
                          size_t len)
{
    int fd = open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (refusal_errno(errno))
            save_fault = SAVE_READ_ONLY;
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        save_fault = SAVE_NOT_A_FILE;
        close(fd);
        errno = EINVAL;
        return 0;
    }

    const std::string name = base.substr(0, 200) + ".kaldix-old-XXXXXX";
    std::string copy = dir + name;
    bool kept = beside && keep_old_bytes(fd, copy);
    if (!kept) {
        std::string cache = cache_folder();
        copy = cache + name;
        kept = !cache.empty() && keep_old_bytes(fd, copy);
    }
    if (!kept) {
        int e = errno;
        close(fd);
        errno = e;
        return 0;
    }

    int ok = write_whole(fd, data, len, 0) && save_calls.truncate(fd, (off_t)len) == 0 &&
             save_calls.sync(fd) == 0;
    int e = errno;
    if (save_calls.close(fd) != 0 && ok) {
        ok = 0;
        e = errno;
    }
    copy = absolute(copy);
    const std::string whole_target = absolute(target);
    if (!ok)
        return partly_written(whole_target, copy, e);
    if (unlink(copy.c_str()) != 0)
        copy_not_removed(whole_target, copy);
    return 1;
}

// ---- the write -----------------------------------------------------------------

static int write_safely(const char *host_target, const unsigned char *data, size_t len)
{
    save_fault = SAVE_FILE_UNCHANGED;
    save_kept_copy[0] = 0;
    if (beyond_size_limit(len))
        return 0;
    std::string target = host_target;
    if (!follow_links(target))
        return 0;
    std::string dir, base;
    split_path(target, dir, base);
    remove_stale_temps(dir, base);

    struct stat old;
    const bool exists = lstat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return 0;
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            save_fault = SAVE_NOT_A_FILE;
            errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
            return 0;
        }
        // Root may write any file; one without a single write bit is still
        // meant to stay as it is.
        if ((old.st_mode & 0222) == 0) {
            save_fault = SAVE_READ_ONLY;
            errno = EACCES;
            return 0;
        }
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            if (refusal_errno(errno))
                save_fault = SAVE_READ_ONLY;
            return 0;
        }
    }

    bool beside = !append_only(dir);
    struct stat folder;
    // A second name would keep the old bytes, and a file mounted over its
    // name cannot be replaced.
    const bool replaceable =
        !exists ||
        (old.st_nlink == 1 && stat(folder_name(dir), &folder) == 0 && folder.st_dev == old.st_dev);
    if (beside && replaceable) {
        switch (write_replacement(target, dir, base, exists ? &old : nullptr, data, len)) {
        case outcome::saved: return 1;
        case outcome::failed: return 0;
        case outcome::in_place_elsewhere: beside = false; break;
        case outcome::in_place_beside: break;
        }
    }
    if (!exists) {
        errno = EPERM;
        return 0;
    }
    return write_in_place(target, dir, base, beside, data, len);
}

int write_file_safely(const char *host_target, const unsigned char *data, size_t len)
{
    return write_holding_stops(write_safely, host_target, data, len);
}

// ---- a new file under a name of its own -----------------------------------------

// Gives the whole, flushed file `temp` the name `to` where nothing stands,
// replacing nothing. Where that rename cannot be made (a file system without
// it, a folder that lets no name go: append-only) the file takes a second
// name instead, and lets the first go where it can. -1 with errno EEXIST
// when the name is taken.
static int name_without_replacing(const std::string &temp, const std::string &to)
{
    if (save_calls.name_new(temp.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EPERM)
        return -1;
    if (link(temp.c_str(), to.c_str()) != 0)
        return -1;
    unlink(temp.c_str());
    return 0;
}

std::string write_new_file(const std::string &dir, const std::string &base,
                           const unsigned char *data, size_t len, mode_t mode, gid_t group,
                           const std::function<std::string(long n)> &name_for)
{
    if (beyond_size_limit(len))
        return "";
    std::string temp;
    int fd = create_temp(dir, base, temp);
    if (fd < 0)
        return "";
    // The file is the owner's alone (as made) until it has its group.
    struct stat st;
    if (group != (gid_t)-1 && (fstat(fd, &st) != 0 || st.st_gid != group) &&
        save_calls.chown(fd, (uid_t)-1, group) != 0)
        mode &= 0700;
    int ok = fchmod(fd, mode) == 0 && write_whole(fd, data, len);
    if (!sync_and_close(fd, ok)) {
        drop(temp);
        return "";
    }
    const std::string name = first_free_name(name_for, [&](const std::string &name) {
        return name_without_replacing(temp, dir + name) == 0;
    });
    if (!name.empty()) {
        sync_folder(dir);
        return name;
    }
    drop(temp);
    return "";
}
