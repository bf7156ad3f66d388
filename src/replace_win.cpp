// The safe write of a whole file on Windows (the sibling of replace.cpp;
// what is the same on both is safewrite.cpp). A file is what its owner made of
// it: it may have other names (hard links), attributes, an ACL and further
// data streams, and it may be read-only. ReplaceFile puts a new file, written
// whole and flushed beside the old one, in the old one's place and gives it
// the old one's attributes, ACL and streams; the old bytes stay whole until
// the new ones are on disk. A file of several names, or one that ReplaceFile
// cannot replace, is written in place once a flushed copy of its old bytes
// stands where it can be found again. Paths are the program's bytes, handed
// to the ANSI calls, whose code page the manifest makes UTF-8.

#include "safewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <allegro.h>
#define WIN32_LEAN_AND_MEAN
#include <winalleg.h>

#include "platform.h"
#include "state.h"

// ---- small pieces ------------------------------------------------------------

// errno for what Windows reported, for the messages that the callers give.
static void set_errno(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED: errno = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EBUSY; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_WRITE_PROTECT: errno = EROFS; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    default: errno = EIO; break;
    }
}

// Writes n bytes at the file's position. A short write goes on from where it
// stopped until Windows reports why it cannot.
static bool write_whole(HANDLE h, const unsigned char *data, size_t n)
{
    while (n > 0) {
        const DWORD ask = n > 0x40000000 ? 0x40000000 : (DWORD)n;
        DWORD done = 0;
        if (!WriteFile(h, data, ask, &done, nullptr)) {
            set_errno(GetLastError());
            return false;
        }
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        data += done;
        n -= done;
    }
    return true;
}

// Flushes the file to the disk and closes it; false with errno when either failed.
static bool flush_and_close(HANDLE h, bool ok)
{
    if (ok && !FlushFileBuffers(h)) {
        set_errno(GetLastError());
        ok = false;
    }
    const int e = errno;
    if (!CloseHandle(h) && ok) {
        set_errno(GetLastError());
        return false;
    }
    errno = e;
    return ok;
}

// The folder part of a path with its trailing separator ("" for none), and the name.
void split_path(const std::string &path, std::string &dir, std::string &base)
{
    const size_t sep = path.find_last_of("/\\:");
    dir = sep == std::string::npos ? "" : path.substr(0, sep + 1);
    base = sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string absolute(const std::string &path)
{
    char full[4096];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return n > 0 && n < sizeof full ? std::string(full) : path;
}

// The names of the new files of a save of `base`, hidden while they are
// written. A writer that was killed leaves one behind; while its writer
// works, no one else may open or delete it.
static std::string temp_prefix(const std::string &base)
{
    return "." + base.substr(0, 200) + ".kaldix-";
}

// Removes what writers of `base` left behind: the files that can be deleted
// are no longer held by any writer.
static void remove_stale_temps(const std::string &dir, const std::string &base)
{
    WIN32_FIND_DATAA e;
    HANDLE h = FindFirstFileExA((dir + temp_prefix(base) + "*").c_str(), FindExInfoBasic, &e,
                                FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(e.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            DeleteFileA((dir + e.cFileName).c_str());
    } while (FindNextFileA(h, &e));
    FindClose(h);
}

// Makes a new file `<dir><prefix><process>-<n>` of its own, shared with no
// one, with the security `sa` (null for that of its folder), and names it in
// `path`.
static HANDLE create_own(const std::string &dir, const std::string &prefix, DWORD attributes,
                         std::string &path, SECURITY_ATTRIBUTES *sa = nullptr)
{
    static unsigned counter = 0;
    for (int tries = 0; tries < 1000; tries++) {
        char tail[48];
        snprintf(tail, sizeof tail, "%lu-%06u", (unsigned long)GetCurrentProcessId(),
                 (unsigned)((GetTickCount() + counter++ * 7919u) % 1000000u));
        path = dir + prefix + tail;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, sa,
                               CREATE_NEW, attributes, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            set_errno(GetLastError());
            return INVALID_HANDLE_VALUE;
        }
    }
    errno = EEXIST;
    return INVALID_HANDLE_VALUE;
}

// Writes the new file of a save whole and flushed; its name in `temp`. False
// with errno, nothing left behind, when that failed.
static bool write_temp(const std::string &dir, const std::string &base, const unsigned char *data,
                       size_t len, std::string &temp, SECURITY_ATTRIBUTES *sa = nullptr)
{
    HANDLE h = create_own(dir, temp_prefix(base), FILE_ATTRIBUTE_HIDDEN, temp, sa);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    if (!flush_and_close(h, write_whole(h, data, len))) {
        const int e = errno;
        DeleteFileA(temp.c_str());
        errno = e;
        return false;
    }
    return true;
}

// The user's folder for the copies of old bytes that cannot stand beside
// the file: %LOCALAPPDATA%\KALDIX, made when missing; "" when there is none.
static std::string cache_folder()
{
    const char *local = getenv("LOCALAPPDATA");
    if (!local || !*local)
        return "";
    const std::string folder = std::string(local) + "\\KALDIX";
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return "";
    return folder + "\\";
}

// Copies the old bytes of `target` into a new, flushed file beside it in
// `dir` or else in the cache folder; its name in `copy`.
static bool keep_old_bytes(const std::string &target, const std::string &dir,
                           const std::string &base, std::string &copy)
{
    HANDLE from = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (from == INVALID_HANDLE_VALUE) {
        set_errno(GetLastError());
        return false;
    }
    const std::string prefix = base.substr(0, 200) + ".kaldix-old-";
    bool kept = false;
    for (const std::string &folder : {dir, cache_folder()}) {
        if (&folder != &dir && folder.empty())
            break;
        HANDLE to = create_own(folder, prefix, FILE_ATTRIBUTE_NORMAL, copy);
        if (to == INVALID_HANDLE_VALUE)
            continue;
        SetFilePointer(from, 0, nullptr, FILE_BEGIN);
        bool ok = true;
        static unsigned char buf[1 << 16];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(from, buf, sizeof buf, &got, nullptr)) {
                set_errno(GetLastError());
                ok = false;
                break;
            }
            if (got == 0 || !(ok = write_whole(to, buf, got)))
                break;
        }
        if (flush_and_close(to, ok)) {
            kept = true;
            break;
        }
        const int e = errno;
        DeleteFileA(copy.c_str());
        errno = e;
    }
    const int e = errno;
    CloseHandle(from);
    errno = e;
    return kept;
}

// Writes the target over its old bytes, once they are kept in a copy.
static int write_in_place(const std::string &target, const std::string &dir,
                          const std::string &base, const unsigned char *data, size_t len)
{
    std::string copy;
    if (!keep_old_bytes(target, dir, base, copy))
        return 0;
    HANDLE h = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Nothing of the file was touched: the copy has nothing to keep.
        const DWORD error = GetLastError();
        DeleteFileA(copy.c_str());
        if (error == ERROR_ACCESS_DENIED)
            save_fault = SAVE_READ_ONLY;
        set_errno(error);
        return 0;
    }
    bool ok = write_whole(h, data, len);
    if (ok && !SetEndOfFile(h)) {
        set_errno(GetLastError());
        ok = false;
    }
    ok = flush_and_close(h, ok);
    const int e = errno;
    copy = absolute(copy);
    const std::string whole_target = absolute(target);
    if (!ok)
        return partly_written(whole_target, copy, e);
    if (!DeleteFileA(copy.c_str())) {
        set_errno(GetLastError());
        copy_not_removed(whole_target, copy);
    }
    return 1;
}

// The file a name leads to, through symbolic links and junctions, so that
// the link stays a link; the name itself when it leads nowhere yet.
static std::string final_path(const std::string &path)
{
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return path;
    char buf[4096];
    const DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= sizeof buf)
        return path;
    std::string final(buf, n);
    // \\?\C:\... names the same file as C:\..., which every call takes.
    if (final.compare(0, 4, "\\\\?\\") == 0 && final.compare(4, 4, "UNC\\") != 0)
        final.erase(0, 4);
    return final;
}

// ---- the write -----------------------------------------------------------------

static int write_safely(const char *host_target, const unsigned char *data, size_t len)
{
    save_fault = SAVE_FILE_UNCHANGED;
    save_kept_copy[0] = 0;
    std::string target = host_target;
    if (const char *kind = not_a_plain_file(target.c_str())) {
        save_fault = SAVE_NOT_A_FILE;
        errno = strcmp(kind, "a folder") == 0 ? EISDIR : EINVAL;
        return 0;
    }
    const DWORD attributes = GetFileAttributesA(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
        set_errno(GetLastError());
        return 0;
    }
    DWORD final_attributes = FILE_ATTRIBUTE_NORMAL;
    if (exists) {
        target = final_path(target);
        final_attributes = GetFileAttributesA(target.c_str());
        if (final_attributes == INVALID_FILE_ATTRIBUTES)
            final_attributes = attributes;
        // The read-only attribute is the owner's word that the file stays as it is.
        if (final_attributes & FILE_ATTRIBUTE_READONLY) {
            save_fault = SAVE_READ_ONLY;
            errno = EACCES;
            return 0;
        }
    }
    std::string dir, base;
    split_path(target, dir, base);
    remove_stale_temps(dir, base);

    struct stat old;
    if (exists) {
        // Whether the file may be written at all, and by how many names it goes.
        HANDLE h = CreateFileA(target.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_ACCESS_DENIED)
                save_fault = SAVE_READ_ONLY;
            set_errno(GetLastError());
            return 0;
        }
        const int fd = _open_osfhandle((intptr_t)h, 0);
        const bool known = fd >= 0 && fstat(fd, &old) == 0;
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(h);
        if (!known) {
            errno = EIO;
            return 0;
        }
    }

    // A second name would keep the old bytes.
    if (!exists || old.st_nlink == 1) {
        std::string temp;
        if (write_temp(dir, base, data, len, temp)) {
            // The new file takes the old one's attributes itself: Wine's
            // ReplaceFile leaves the new file's (hidden) as they are.
            const bool placed =
                exists ? SetFileAttributesA(temp.c_str(), final_attributes) &&
                             ReplaceFileA(target.c_str(), temp.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                       : SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL) &&
                             MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
            if (placed)
                return 1;
            const DWORD error = GetLastError();
            DeleteFileA(temp.c_str());
            if (!exists) {
                set_errno(error);
                return 0;
            }
        } else if (!exists) {
            return 0;
        }
    }
    return write_in_place(target, dir, base, data, len);
}

int write_file_safely(const char *host_target, const unsigned char *data, size_t len)
{
    return write_holding_stops(write_safely, host_target, data, len);
}

// ---- a new file under a name of its own -----------------------------------------

// The ACL of the file `path` alone, none of its folder's merged in, for a new
// file that holds a copy of its bytes; false where it has none to give.
static bool acl_of(const std::string &path, std::vector<char> &descriptor)
{
    DWORD need = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &need);
    if (need == 0)
        return false;
    descriptor.resize(need);
    return GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), need,
                            &need) &&
           SetSecurityDescriptorControl(descriptor.data(), SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

std::string write_new_file(const std::string &dir, const std::string &base,
                           const unsigned char *data, size_t len, mode_t /*mode*/, gid_t /*group*/,
                           const std::function<std::string(long n)> &name_for)
{
    // The new file holds a copy of the bytes of `base` in `dir`, when that
    // file is there: it is no more open to others than that file. Else it
    // takes the ACL of its folder, as every file made there does.
    std::vector<char> descriptor;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    if (acl_of(dir + base, descriptor))
        sa.lpSecurityDescriptor = descriptor.data();
    std::string temp;
    if (!write_temp(dir, base, data, len, temp, sa.lpSecurityDescriptor ? &sa : nullptr))
        return "";
    if (!SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL)) {
        set_errno(GetLastError());
        DeleteFileA(temp.c_str());
        return "";
    }
    const std::string name = first_free_name(name_for, [&](const std::string &name) {
        // Without MOVEFILE_REPLACE_EXISTING nothing that stands is replaced.
        if (MoveFileExA(temp.c_str(), (dir + name).c_str(), MOVEFILE_WRITE_THROUGH))
            return true;
        // EEXIST for a name that is taken, and only for that.
        set_errno(GetLastError());
        return false;
    });
    if (!name.empty())
        return name;
    const int e = errno;
    DeleteFileA(temp.c_str());
    errno = e;
    return "";
}
