// The safe write on real folders: what a saved file keeps (its link, its
// other names, owner, mode, attributes, ACLs), the files it refuses, the
// write in place with its kept copy where a new file could not keep all that,
// a write in place that fails half-way, and the temporary files of killed
// saves that a later save removes.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "gry_writer.h"
#include "harness.h"
#include "platform.h"
#include "safewrite.h"

namespace fs = std::filesystem;

namespace {

const uid_t NOBODY = 65534;

// The files that the save made with its create step, in order.
std::vector<std::string> made;

int recording_create(char *path_template)
{
    int fd = failing_save_calls.create(path_template);
    if (fd >= 0)
        made.push_back(path_template);
    return fd;
}

std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool run(const std::string &command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

class SafeWrite : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        made.clear();
        save_calls = failing_save_calls;
        save_calls.create = recording_create;
        failing_step = save_step::none;
        cache_dir = game_dir + "cache/kaldix/";
    }
    void TearDown() override
    {
        for (const std::string &p : immutable)
            run("chattr -i -a '" + p + "'");
        save_calls = real_save_calls;
        failing_step = save_step::none;
        KaldixTest::TearDown();
    }

    std::string file(const std::string &name, const std::string &content)
    {
        std::string path = data_dir + name;
        EXPECT_TRUE(write_bytes(path, bytes_of(content))) << path;
        return path;
    }

    std::string text_of(const std::string &path)
    {
        std::vector<uint8_t> b = read_host_file(path);
        return std::string(b.begin(), b.end());
    }

    int save(const std::string &path, const std::string &content)
    {
        return write_file_safely(path.c_str(), (const unsigned char *)content.data(),
                                 content.size());
    }

    std::set<std::string> names_in(const std::string &dir)
    {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(dir, ec))
            names.insert(e.path().filename().string());
        return names;
    }

    // chattr +i or +a; false where the file system or the user cannot set it.
    bool set_flag(const std::string &path, const char *flag)
    {
        if (!run(std::string("chattr ") + flag + " '" + path + "'"))
            return false;
        immutable.push_back(path);
        return true;
    }

    static struct stat stat_of(const std::string &path)
    {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st;
    }

    std::string cache_dir;
    std::vector<std::string> immutable;
};

// ---- what the saved file keeps ------------------------------------------------

TEST_F(SafeWrite, LinkIsWrittenThroughAndStaysALink)
{
    fs::create_directory(game_dir + "elsewhere");
    const std::string real = game_dir + "elsewhere/real.gry";
    ASSERT_TRUE(write_bytes(real, bytes_of("old bytes")));
    struct {
        const char *what;
        std::string link_text;
    } cases[] = {
        {"absolute", real},
        {"relative, into another folder", "../elsewhere/real.gry"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = data_dir + "style001.gry";
        fs::remove(link);
        ASSERT_EQ(symlink(c.link_text.c_str(), link.c_str()), 0);
        const std::string content = std::string("new bytes, ") + c.what;
        ASSERT_EQ(save(link, content), 1);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), c.link_text);
        EXPECT_EQ(text_of(real), content);
        EXPECT_EQ(names_in(data_dir), std::set<std::string>{"style001.gry"});
        EXPECT_EQ(names_in(game_dir + "elsewhere"), std::set<std::string>{"real.gry"});
    }

    // A chain of links, and one that names no file yet: the file it names is made.
    ASSERT_EQ(symlink("style001.gry", (data_dir + "second.gry").c_str()), 0);
    ASSERT_EQ(save(data_dir + "second.gry", "through two links"), 1);
    EXPECT_EQ(text_of(real), "through two links");
    ASSERT_EQ(symlink("../elsewhere/new.gry", (data_dir + "temp.gry").c_str()), 0);
    ASSERT_EQ(save(data_dir + "temp.gry", "a new file"), 1);
    EXPECT_TRUE(fs::is_symlink(data_dir + "temp.gry"));
    EXPECT_EQ(text_of(game_dir + "elsewhere/new.gry"), "a new file");

    // A loop of links is a failed save.
    ASSERT_EQ(symlink("loop-b", (data_dir + "loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (data_dir + "loop-b").c_str()), 0);
    EXPECT_EQ(save(data_dir + "loop-a", "x"), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(save_fault, SAVE_FILE_UNCHANGED);
}

TEST_F(SafeWrite, HardLinksKeepSharingTheFile)
{
    const std::string path = file("style001.gry", "old bytes of two names");
    ASSERT_EQ(link(path.c_str(), (data_dir + "other.gry").c_str()), 0);
    const ino_t ino = stat_of(path).st_ino;

    ASSERT_EQ(save(path, "new"), 1);
    EXPECT_EQ(text_of(path), "new");
    EXPECT_EQ(text_of(data_dir + "other.gry"), "new");
    EXPECT_EQ(stat_of(path).st_ino, ino);
    EXPECT_EQ(stat_of(path).st_nlink, 2u);
    // The copy of the old bytes was made beside the file, and went once the new ones were on disk.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(fs::path(made[0]).parent_path(), fs::path(data_dir).parent_path());
    EXPECT_EQ(names_in(data_dir), (std::set<std::string>{"style001.gry", "other.gry"}));

    // A longer buffer grows the file.
    ASSERT_EQ(save(path, "new and longer than before"), 1);
    EXPECT_EQ(text_of(data_dir + "other.gry"), "new and longer than before");
}

TEST_F(SafeWrite, OwnerGroupModeAndSetIdBitsAreKept)
{
    const std::string path = file("style001.gry", "old");
    struct {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    } cases[] = {
        {0, 0, 0640},
        {1234, 5678, 0604},
        {1234, 5678, 06755},  // the same owner keeps its set-id bits
        {NOBODY, 0, 02775},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.uid << ":" << c.gid << " " << std::oct << c.mode);
        ASSERT_EQ(chown(path.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const ino_t ino = stat_of(path).st_ino;
        ASSERT_EQ(save(path, "saved"), 1);
        struct stat st = stat_of(path);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_NE(st.st_ino, ino) << "a plain file is replaced by a new one";
        EXPECT_EQ(text_of(path), "saved");
        EXPECT_EQ(names_in(data_dir), std::set<std::string>{"style001.gry"});
    }
}

TEST_F(SafeWrite, AttributesAndAclsAreKeptAndNoneAreAdded)
{
    const std::string path = file("style001.gry", "old");
    if (setxattr(path.c_str(), "user.kaldix-test", "value", 5, 0) != 0)
        GTEST_SKIP() << "no extended attributes on this file system";
    ASSERT_TRUE(run("setfacl -m u:1234:rw '" + path + "'"));
    // The folder's default ACL would be given to any new file made in it.
    ASSERT_TRUE(run("setfacl -d -m u:4321:r '" + data_dir + "'"));
    const std::string plain = file("plain.gry", "old");
    ASSERT_TRUE(run("setfacl -b '" + plain + "'"));

    ASSERT_EQ(save(path, "saved"), 1);
    char value[16] = "";
    EXPECT_EQ(getxattr(path.c_str(), "user.kaldix-test", value, sizeof value), 5);
    EXPECT_STREQ(value, "value");
    EXPECT_TRUE(run("getfacl -c '" + path + "' | grep -qx 'user:1234:rw-'"));
    EXPECT_FALSE(run("getfacl -c '" + path + "' | grep -q 4321"));

    ASSERT_EQ(save(plain, "saved"), 1);
    EXPECT_EQ(getxattr(plain.c_str(), "system.posix_acl_access", nullptr, 0), -1)
        << "the folder's default ACL was added";
    EXPECT_EQ(text_of(plain), "saved");
}

// ---- files that are refused ---------------------------------------------------

TEST_F(SafeWrite, FileWithoutWriteBitsIsRefusedAlsoAsRoot)
{
    for (mode_t mode : {0444, 0555, 0, 04444}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        const std::string path = file("style001.gry", "old");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        EXPECT_EQ(save(path, "new"), 0);
        EXPECT_EQ(save_fault, SAVE_READ_ONLY);
        EXPECT_EQ(text_of(path), "old");
        EXPECT_EQ(stat_of(path).st_mode & 07777, mode);
        EXPECT_EQ(names_in(data_dir), std::set<std::string>{"style001.gry"});
        EXPECT_TRUE(made.empty());
        fs::remove(path);
    }
}

TEST_F(SafeWrite, ImmutableFileIsRefusedAsReadOnly)
{
    const std::string path = file("style001.gry", "old");
    if (!set_flag(path, "+i"))
        GTEST_SKIP() << "chattr +i does not work here";
    EXPECT_EQ(save(path, "new"), 0);
    EXPECT_EQ(save_fault, SAVE_READ_ONLY);
    EXPECT_EQ(text_of(path), "old");
    EXPECT_TRUE(made.empty());
}

TEST_F(SafeWrite, WhatIsNotAPlainFileIsRefused)
{
    fs::create_directory(data_dir + "folder.gry");
    ASSERT_EQ(mkfifo((data_dir + "pipe.gry").c_str(), 0666), 0);
    ASSERT_EQ(symlink("/dev/null", (data_dir + "device.gry").c_str()), 0);
    for (const char *name : {"folder.gry", "pipe.gry", "device.gry"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(save(data_dir + name, "new"), 0);
        EXPECT_EQ(save_fault, SAVE_NOT_A_FILE);
    }
    EXPECT_TRUE(fs::is_directory(data_dir + "folder.gry"));
    EXPECT_TRUE(fs::is_fifo(data_dir + "pipe.gry"));
    EXPECT_TRUE(made.empty());
}

// Runs `call` as the user nobody in a child process; its exit status.
int as_nobody(const std::function<int()> &call)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            _exit(99);
        _exit(call());
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// 0 when saved, else 10 + the save's fault.
int save_status(const std::string &path, const std::string &content)
{
    return write_file_safely(path.c_str(), (const unsigned char *)content.data(), content.size())
               ? 0
               : 10 + (int)save_fault;
}

TEST_F(SafeWrite, AsAnotherUser)
{
    ASSERT_EQ(chmod(game_dir.c_str(), 0755), 0);
    // Someone else's group-writable set-id file in a sticky folder that all
    // may write: the new file could not get that owner, so the file is
    // written in place, and the kernel drops the set-id bits of a file that
    // another user writes.
    ASSERT_EQ(chmod(data_dir.c_str(), 01777), 0);
    const std::string shared = file("shared.gry", "old bytes");
    ASSERT_EQ(chown(shared.c_str(), 1234, NOBODY), 0);
    ASSERT_EQ(chmod(shared.c_str(), 06775), 0);
    const ino_t ino = stat_of(shared).st_ino;
    EXPECT_EQ(as_nobody([&] { return save_status(shared, "written by nobody"); }), 0);
    struct stat st = stat_of(shared);
    EXPECT_EQ(text_of(shared), "written by nobody");
    EXPECT_EQ(st.st_ino, ino);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, NOBODY);
    EXPECT_EQ(st.st_mode & 07777, 0775u) << "the set-id bits outlived a write by another user";
    EXPECT_EQ(names_in(data_dir), std::set<std::string>{"shared.gry"});

    // A file the user may not write.
    const std::string theirs = file("theirs.gry", "old");
    ASSERT_EQ(chmod(theirs.c_str(), 0644), 0);
    EXPECT_EQ(as_nobody([&] { return save_status(theirs, "new"); }), 10 + SAVE_READ_ONLY);
    EXPECT_EQ(text_of(theirs), "old");

    // A writable file in a folder the user may not write: in place, with the
    // copy of the old bytes in the user's cache folder.
    ASSERT_EQ(chmod(data_dir.c_str(), 0755), 0);
    const std::string open_file = file("open.gry", "old");
    ASSERT_EQ(chmod(open_file.c_str(), 0666), 0);
    const std::string cache = game_dir + "nobody-cache";
    fs::create_directory(cache);
    ASSERT_EQ(chown(cache.c_str(), NOBODY, NOBODY), 0);
    EXPECT_EQ(as_nobody([&] {
                  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                  return save_status(open_file, "new");
              }),
              0);
    EXPECT_EQ(text_of(open_file), "new");
    EXPECT_EQ(stat_of(open_file).st_uid, 0u);
    EXPECT_TRUE(fs::is_directory(cache + "/kaldix"));
    EXPECT_TRUE(fs::is_empty(cache + "/kaldix"));
    // Nor can a new file be made there.
    EXPECT_EQ(as_nobody([&] { return save_status(data_dir + "temp.gry", "new"); }),
              10 + SAVE_FILE_UNCHANGED);
    EXPECT_FALSE(fs::exists(data_dir + "temp.gry"));
}

// ---- the write in place ---------------------------------------------------------

struct in_place_case {
    const char *what;
    save_step step;    // made to fail: a new file cannot keep what the file is
    bool copy_beside;  // the copy of the old bytes stood beside the file
};

TEST_F(SafeWrite, WhereANewFileCannotKeepTheFileItIsWrittenInPlace)
{
    const in_place_case cases[] = {
        {"the owner cannot be given to a new file", save_step::chown, true},
        {"the attributes cannot be given to a new file", save_step::set_xattr, true},
        {"no new file may be made in the folder", save_step::create, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file("style001.gry", "old bytes");
        ASSERT_EQ(chown(path.c_str(), 1234, 1234), 0);
        ASSERT_EQ(setxattr(path.c_str(), "user.kaldix-test", "v", 1, 0), 0);
        const ino_t ino = stat_of(path).st_ino;
        made.clear();
        failing_step = c.step == save_step::create ? save_step::none : c.step;
        if (c.step == save_step::create)
            // Fails for the new file only; the copy of the old bytes may be made.
            save_calls.create = [](char *t) {
                if (strstr(t, "/GTADATA/"))
                    return errno = EACCES, -1;
                return recording_create(t);
            };
        ASSERT_EQ(save(path, "new"), 1);
        save_calls.create = recording_create;
        failing_step = save_step::none;
        EXPECT_EQ(text_of(path), "new");
        EXPECT_EQ(stat_of(path).st_ino, ino);
        ASSERT_EQ(made.size(), c.step == save_step::create ? 1u : 2u);
        const std::string copy = made.back();
        EXPECT_EQ(fs::path(copy).parent_path(),
                  fs::path(c.copy_beside ? data_dir : cache_dir).parent_path());
        EXPECT_FALSE(fs::exists(copy)) << "the copy outlived the save";
        EXPECT_EQ(names_in(data_dir), std::set<std::string>{"style001.gry"});
        fs::remove(path);
    }

    // A name that cannot be replaced (a file mounted over it): in place too.
    const std::string path = file("style001.gry", "old");
    save_calls.rename = [](const char *, const char *) { return errno = EBUSY, -1; };
    ASSERT_EQ(save(path, "new"), 1);
    EXPECT_EQ(text_of(path), "new");
    EXPECT_EQ(names_in(data_dir), std::set<std::string>{"style001.gry"});
}

TEST_F(SafeWrite, FolderThatTakesNoNewFilesIsWrittenInPlace)
{
    const std::string path = file("style001.gry", "old bytes");
    for (const char *flag : {"+i", "+a"}) {
        SCOPED_TRACE(flag);
        if (!set_flag(data_dir, flag))
            GTEST_SKIP() << "chattr " << flag << " does not work here";
        made.clear();
        const ino_t ino = stat_of(path).st_ino;
        ASSERT_EQ(save(path, std::string("saved with ") + flag), 1);
        EXPECT_EQ(text_of(path), std::string("saved with ") + flag);
        EXPECT_EQ(stat_of(path).st_ino, ino);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(fs::path(made.back()).parent_path(), fs::path(cache_dir).parent_path());
        EXPECT_TRUE(fs::is_empty(cache_dir));
        EXPECT_EQ(names_in(data_dir), std::set<std::string>{"style001.gry"});
        // No new file can be made there at all.
        EXPECT_EQ(save(data_dir + "temp.gry", "new"), 0);
        EXPECT_FALSE(fs::exists(data_dir + "temp.gry"));
        ASSERT_TRUE(run(std::string("chattr -i -a '") + data_dir + "'"));
    }
}

TEST_F(SafeWrite, CopyThatCannotBeMadeWholeStopsTheSaveBeforeTheFileIsTouched)
{
    const std::string path = file("style001.gry", "old bytes");
    ASSERT_EQ(link(path.c_str(), (data_dir + "other.gry").c_str()), 0);
    for (save_step step :
         {save_step::create, save_step::write, save_step::sync, save_step::close}) {
        SCOPED_TRACE((int)step);
        failing_step = step;
        EXPECT_EQ(save(path, "new"), 0);
        EXPECT_EQ(save_fault, SAVE_FILE_UNCHANGED);
        EXPECT_EQ(text_of(path), "old bytes");
        EXPECT_EQ(names_in(data_dir), (std::set<std::string>{"style001.gry", "other.gry"}));
        EXPECT_TRUE(names_in(cache_dir).empty());
    }
}

TEST_F(SafeWrite, FailureMidwayKeepsTheCopyAndSaysWhere)
{
    struct {
        const char *what;
        save_step step;
        int sync_call;
    } cases[] = {
        {"the write", save_step::write_at, 0},
        {"the truncate", save_step::truncate, 0},
        {"the flush of the file", save_step::none, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file("style001.gry", "old bytes, all of them");
        ASSERT_EQ(link(path.c_str(), (data_dir + "other.gry").c_str()), 0);
        made.clear();
        failing_step = c.step;
        static int sync_calls, failing_sync;
        sync_calls = 0;
        failing_sync = c.sync_call;
        save_calls.sync = [](int fd) {
            return ++sync_calls == failing_sync ? (errno = EIO, -1) : fsync(fd);
        };
        testing::internal::CaptureStderr();
        EXPECT_EQ(save(path, "new bytes"), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        failing_step = save_step::none;
        save_calls.sync = real_save_calls.sync;

        EXPECT_EQ(save_fault, SAVE_PARTLY_WRITTEN);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(std::string(save_kept_copy), made[0]);
        EXPECT_EQ(fs::path(made[0]).parent_path(), fs::path(data_dir).parent_path());
        EXPECT_EQ(text_of(save_kept_copy), "old bytes, all of them");
        EXPECT_NE(said.find(save_kept_copy), std::string::npos) << said;
        EXPECT_NE(said.find(path), std::string::npos) << said;
        fs::remove(save_kept_copy);
        fs::remove(data_dir + "other.gry");
    }
}

// The names on standard error may hold any byte: the terminal gets them escaped.
TEST_F(SafeWrite, NamesOnStandardErrorAreEscaped)
{
    const std::string path = file("odd\x1b]2;owned\x07\x1b[2J.gry", "old bytes");
    ASSERT_EQ(link(path.c_str(), (data_dir + "other.gry").c_str()), 0);
    failing_step = save_step::write_at;
    testing::internal::CaptureStderr();
    EXPECT_EQ(save(path, "new bytes"), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(save_fault, SAVE_PARTLY_WRITTEN);
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_EQ(said.find('\x07'), std::string::npos) << said;
    EXPECT_NE(said.find(printable(path.c_str())), std::string::npos) << said;
    EXPECT_NE(said.find(printable(save_kept_copy)), std::string::npos) << said;
    EXPECT_EQ(text_of(save_kept_copy), "old bytes");
}

// Under a file size limit (ulimit -f; the program ignores SIGXFSZ, so a write
// past it fails with EFBIG) a file longer than the limit is refused before
// anything is touched: also where it would be written in place, which would
// otherwise stop half-way.
TEST_F(SafeWrite, FileLongerThanTheSizeLimitFailsBeforeAnythingIsTouched)
{
    struct {
        const char *what;
        bool second_name;
        bool exists;
    } cases[] = {
        {"a new file renamed over the old one", false, true},
        {"written in place, the file having a second name", true, true},
        {"a new file where there was none", false, false},
    };
    const std::string content(100, 'n');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = data_dir + "temp.gry";
        fs::remove(path);
        fs::remove(data_dir + "other.gry");
        if (c.exists)
            file("temp.gry", "old bytes");
        if (c.second_name) {
            ASSERT_EQ(link(path.c_str(), (data_dir + "other.gry").c_str()), 0);
        }
        const std::set<std::string> before = names_in(data_dir);
        pid_t pid = fork();
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {64, 64};
            setrlimit(RLIMIT_FSIZE, &limit);
            const int saved = save(path, content);
            _exit(saved ? 1 : errno != EFBIG ? 2 : 10 + (int)save_fault);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 10 + SAVE_FILE_UNCHANGED);
        EXPECT_EQ(names_in(data_dir), before);
        if (c.exists) {
            EXPECT_EQ(text_of(path), "old bytes");
        }
        EXPECT_TRUE(names_in(cache_dir).empty());
    }
}

// A stop signal that comes during a save waits until the save is over, also
// where nothing handles it and its default action ends the process (the PNG
// commands, or the program before its own handling is in place).
TEST_F(SafeWrite, StopSignalWaitsUntilTheSaveIsOver)
{
    struct {
        const char *what;
        bool second_name;
        int sig;
    } cases[] = {
        {"a new file renamed over the old one, SIGTERM", false, SIGTERM},
        {"written in place, SIGINT", true, SIGINT},
        {"a new file renamed over the old one, SIGHUP", false, SIGHUP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file("style001.gry", "old bytes");
        fs::remove(data_dir + "other.gry");
        if (c.second_name) {
            ASSERT_EQ(link(path.c_str(), (data_dir + "other.gry").c_str()), 0);
        }
        const std::set<std::string> before = names_in(data_dir);
        static int stop;
        stop = c.sig;
        pid_t pid = fork();
        if (pid == 0) {
            signal(c.sig, SIG_DFL);
            save_calls.sync = [](int fd) {
                raise(stop);
                return fsync(fd);
            };
            save(path, "new bytes");
            _exit(0);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.sig) << "the signal was lost";
        EXPECT_EQ(text_of(path), "new bytes");
        EXPECT_EQ(names_in(data_dir), before) << "a file of the save is left";
        EXPECT_TRUE(names_in(cache_dir).empty());
    }
}

// ---- a new file under a name of its own ---------------------------------------------

// The first free name, never over anything; written whole before it has a
// name; the folder's file system may rename without replacing or not.
TEST_F(SafeWrite, NewFileTakesTheFirstFreeNameAndReplacesNothing)
{
    fs::create_directory(game_dir + "elsewhere");
    const std::string outside = game_dir + "elsewhere/target";
    struct {
        const char *what;
        bool rename_refuses_the_flag, append_only;
    } cases[] = {
        {"renamed without replacing", false, false},
        {"a second name, the first let go", true, false},
        {"a second name in a folder that lets no name go", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run("chattr -a '" + data_dir + "'");
        for (const auto &e : fs::directory_iterator(data_dir))
            fs::remove_all(e.path());
        fs::remove(outside);
        file("n.0", "taken");
        ASSERT_EQ(symlink(outside.c_str(), (data_dir + "n.1").c_str()), 0);
        fs::create_directory(data_dir + "n.2");
        if (c.append_only && !set_flag(data_dir, "+a"))
            GTEST_SKIP() << "chattr +a does not work here";
        if (c.rename_refuses_the_flag)
            save_calls.name_new = [](const char *, const char *) { return errno = EINVAL, -1; };
        const std::string content = "whole";
        const std::string name = write_new_file(
            data_dir, "style001.gry", (const unsigned char *)content.data(), content.size(), 0640,
            (gid_t)-1, [](long n) { return n < 5 ? "n." + std::to_string(n) : std::string(); });
        save_calls.name_new = failing_save_calls.name_new;
        EXPECT_EQ(name, "n.3");
        EXPECT_EQ(text_of(data_dir + "n.3"), "whole");
        EXPECT_EQ(stat_of(data_dir + "n.3").st_mode & 07777, 0640u);
        EXPECT_EQ(text_of(data_dir + "n.0"), "taken");
        EXPECT_FALSE(fs::exists(outside)) << "written through the link";
        std::set<std::string> names = names_in(data_dir);
        // An append-only folder keeps the first name too, a hidden one.
        if (c.append_only && names.size() == 5 &&
            names.begin()->rfind(".style001.gry.kaldix-", 0) == 0)
            names.erase(names.begin());
        EXPECT_EQ(names, (std::set<std::string>{"n.0", "n.1", "n.2", "n.3"}));
    }
    ASSERT_TRUE(run("chattr -a '" + data_dir + "'"));
    // No name free: nothing is left.
    const std::set<std::string> before = names_in(data_dir);
    errno = 0;
    EXPECT_EQ(
        write_new_file(data_dir, "style001.gry", (const unsigned char *)"x", 1, 0600, (gid_t)-1,
                       [](long n) { return n < 4 ? "n." + std::to_string(n) : std::string(); }),
        "");
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(names_in(data_dir), before);
}

// ---- temporary files of killed saves ----------------------------------------------

pid_t dead_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(SafeWrite, StaleTemporaryFilesGoOnlyWhenTheirWriterIsGone)
{
    const std::string path = file("style001.gry", "old");
    const std::string dead = ".style001.gry.kaldix-" + std::to_string(dead_pid()) + "-Ab12Cd";
    const std::string alive = ".style001.gry.kaldix-" + std::to_string(getppid()) + "-Ef34Gh";
    const std::string locked = ".style001.gry.kaldix-" + std::to_string(dead_pid()) + "-Ij56Kl";
    const std::string other_file = ".style002.gry.kaldix-" + std::to_string(dead_pid()) + "-Mn78Op";
    const std::string no_pid = ".style001.gry.kaldix-Qr90St";
    for (const std::string &n : {dead, alive, locked, other_file, no_pid})
        file(n, "half a save");
    // A writer this process cannot see as alive still holds its lock.
    int held = open((data_dir + locked).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    ASSERT_EQ(save(path, "new"), 1);
    close(held);
    EXPECT_EQ(names_in(data_dir),
              (std::set<std::string>{"style001.gry", alive, locked, other_file, no_pid}));

    // Also a save that is refused clears what is certainly stale.
    file(dead, "half a save");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(save(path, "new"), 0);
    EXPECT_EQ(names_in(data_dir),
              (std::set<std::string>{"style001.gry", alive, other_file, no_pid}));
}

TEST_F(SafeWrite, KilledSaveLeavesItsTemporaryFileForTheNextSave)
{
    const std::string path = file("style001.gry", "old");
    pid_t pid = fork();
    if (pid == 0) {
        save_calls.sync = [](int) -> int {
            kill(getpid(), SIGKILL);
            return -1;
        };
        save(path, "never finished");
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(names_in(data_dir).size(), 2u) << "the killed save left its file";
    EXPECT_EQ(text_of(path), "old");

    ASSERT_EQ(save(path, "new"), 1);
    EXPECT_EQ(names_in(data_dir), std::set<std::string>{"style001.gry"});
    EXPECT_EQ(text_of(path), "new");
}

}  // namespace
