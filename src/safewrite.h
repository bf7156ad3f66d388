// Writing a whole file over an old one without ever losing the old bytes:
// the write that every save of the program goes through (style files,
// temp.gry, KALDIX.CFG). safewrite.cpp holds what is the same on every
// system; the write itself is replace.cpp (POSIX) or replace_win.cpp.
#ifndef SAFEWRITE_H
#define SAFEWRITE_H

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

// The calls of a save that can fail, so that tests can make each one fail.
struct save_ops {
    int (*create)(char *path_template);  // mkstemp: the new file, or the copy of the old bytes
    ssize_t (*write)(int fd, const void *buf, size_t n);  // write: into a file of the save's own
    int (*sync)(int fd);                                  // fsync
    int (*close)(int fd);                                 // close
    int (*rename)(const char *from, const char *to);      // rename: the new file over the target
    int (*chown)(int fd, uid_t owner, gid_t group);  // fchown: the target's owner onto the new file
    int (*set_xattr)(int fd, const char *name, const void *value, size_t size,
                     int flags);  // fsetxattr
    ssize_t (*write_at)(int fd, const void *buf, size_t n,
                        off_t at);          // pwrite: over the target in place
    int (*truncate)(int fd, off_t length);  // ftruncate: the target written in place
    int (*name_new)(const char *from,
                    const char *to);  // renameat2 RENAME_NOREPLACE: a new file's name
};
extern save_ops save_calls;  // what write_file_safely uses; starts as real_save_calls
extern const save_ops real_save_calls;

// The folder part of a host path with its trailing slash ("" for none), and the name.
void split_path(const std::string &path, std::string &dir, std::string &base);

// A host path made absolute against the current folder (as it is when the
// current folder cannot be named).
std::string absolute(const std::string &path);

// The permission bits that a newly created file would get (0666 less the umask).
mode_t new_file_mode();

// Writes `len` bytes of `data` as the file at the host path `host_target`.
// A symbolic link is written through to the file it names and stays a link.
// An existing file keeps its hard links, owner, group, mode, extended
// attributes and ACLs; one that may not be written, or has no write bit at
// all (also for root), is refused. The new bytes go to a new file in the same
// folder, flushed and renamed over the target, where that keeps all of the
// above; elsewhere the target is written in place, after a flushed copy of
// its old bytes was made beside it or in the user's cache folder. A write
// that cannot finish (a full disk, EIO, a file longer than the file size
// limit) is a save that failed. The stop signals wait until the write is
// over. Returns 1 on success; 0 when the file was not saved, with save_fault
// saying why and errno set by the call that failed.
int write_file_safely(const char *host_target, const unsigned char *data, size_t len);

// Why the latest write_file_safely failed, as the terminal gives it: "The
// file is read-only.", else the system's text for `e`, the errno it left.
const char *save_failure_reason(int e);

// Writes `len` bytes of `data` as a new file in the folder `dir` ("" for the
// current one, else ending in '/') under the first of the names
// name_for(0), name_for(1), ... at which nothing at all stands; name_for
// returns "" when it has no more. The file is written whole and flushed
// under a hidden temporary name of the file `base` (one that a later save of
// `base` removes, should this writer be killed), and only then given its
// name, which never replaces anything; the folder is flushed after. It gets
// the group `group` ((gid_t)-1 for none) and the permissions `mode`, or only
// the owner's of them where the group cannot be given. Returns the name
// given, or "" with errno from the step that failed; nothing is left then.
std::string write_new_file(const std::string &dir, const std::string &base,
                           const unsigned char *data, size_t len, mode_t mode, gid_t group,
                           const std::function<std::string(long n)> &name_for);

// ---- the parts of the write that every system shares -----------------------

// Runs `write` (the system's own safe write) with the stop signals held back,
// errno kept; returns what it returned.
int write_holding_stops(int (*write)(const char *, const unsigned char *, size_t),
                        const char *host_target, const unsigned char *data, size_t len);

// Ends a write in place that could not finish: `target` (absolute) may hold
// some of the new bytes, `copy` (absolute) holds its old ones, `e` says why.
// Records and reports the fault; returns 0 with errno `e`.
int partly_written(const std::string &target, const std::string &copy, int e);

// The name that `give` gives a new file: the first of name_for(0),
// name_for(1), ... for which it returns true. give returns false with errno
// EEXIST where something stands at the name (the next one is tried), or with
// any other errno where the name cannot be given. "" with errno EEXIST when
// name_for has no more names (it returns ""), or with give's errno.
std::string first_free_name(const std::function<std::string(long n)> &name_for,
                            const std::function<bool(const std::string &name)> &give);

// Reports that `target` is saved but the copy of its old bytes `copy` (both
// absolute) could not be removed, errno saying why.
void copy_not_removed(const std::string &target, const std::string &copy);

#endif
