// Stops from outside: the recovery file's name and place (real folders), its
// content, the outcome of a stop with and without unsaved changes, a stop
// signal acted on by the waits of the main loop, the lost display on the
// main thread and on another one, and the notice on loading a file that has
// a recovery file beside it.
//
// A stop ends the process, so every stop runs in a forked child.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <grp.h>
#endif
#include <set>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "harness.h"
#include "pace.h"
#include "platform.h"
#include "recovery.h"
#include "resources.h"
#include "safewrite.h"
#include "shell.h"

namespace fs = std::filesystem;

namespace {

// The style file SetUp loads. Most expected recovery names are built on it, and the folder checks
// expect it to be the one name left in the data folder.
const char *const NAME = "style001.gry";
const input_state idle{{}, 600, 470, 0};
const input_state paint_click{{}, 40, 30, 1};
// Offset in mem of the byte that paint_click changes: 52 bytes in front, 30 rows of 256 bytes,
// then column 40, so 52 + 7680 + 40 = 7772.
const long PAINTED = 52 + 256 * 30 + 40;

// Drops what is left of the script.
void drain_script()
{
    // The loop has no exit of its own. It ends when input_feed finds the script empty and throws,
    // so an already empty script is fine too.
    try {
        for (;;)
            input_feed();
    } catch (script_exhausted &) {
    }
}

class Recovery : public KaldixTest {
protected:
    // Every test starts with an unedited style loaded and with an empty folder of its own as the
    // current one, since a recovery file may land in either place.
    void SetUp() override
    {
        KaldixTest::SetUp();
        load_test_style(8);
        // Taken from disk before a test can change anything, so that later comparisons show
        // whether the style file itself was written to.
        original = read_data_file(NAME);
        old_cwd = fs::current_path().string();
        // An array and not a literal, because mkdtemp writes the chosen name over the X's in
        // place.
        char tmpl[] = "/tmp/kaldix-recovery-cwd-XXXXXX";
        cwd = mkdtemp(tmpl);
        fs::current_path(cwd);
    }
    void TearDown() override
    {
        // Leave the temporary folder before deleting it, and put back the current folder that the
        // next test's SetUp will record.
        fs::current_path(old_cwd);
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not keep the base class from its own clean-up.
        std::error_code ec;
        fs::remove_all(cwd, ec);
        KaldixTest::TearDown();
    }

    // Makes an unsaved change the way a user would: one pass sees the button down, the next sees
    // it released. It may be called again in the same test, as the pixel is compared with the
    // file's first content and not with its last colour.
    void paint_a_pixel()
    {
        script({paint_click, idle});
        run_passes(2);
        ASSERT_EQ(file_edited, 1);
        ASSERT_EQ(mem[PAINTED], current_colour);
        // The buffer must differ from the file on disk, or a recovery file copied from disk would
        // pass for one written from memory.
        ASSERT_NE(mem[PAINTED], original[PAINTED]);
    }

    // A copy of the GRY.len loaded bytes. A forked child starts with the same memory, so the
    // parent can compare this with what the child wrote.
    std::vector<uint8_t> buffer() const { return std::vector<uint8_t>(mem, mem + GRY.len); }

    // Bare names in a set, so the order in which the folder is read does not matter. Hidden files,
    // links and folders count as well, which is how a leftover temporary file shows up.
    std::set<std::string> names_in(const std::string &dir) const
    {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }

    std::vector<uint8_t> original;
    std::string cwd;

private:
    std::string old_cwd;
};

// ---- the name and the place -------------------------------------------------

struct taken_case {
    const char *what;
    // Puts the obstacle in place. data_dir ends in a separator, so names are simply appended;
    // outside is a path beyond the data folder for links to point at.
    std::function<void(const std::string &data_dir, const std::string &outside)> make;
    const char *expected;
};

TEST_F(Recovery, NameIsTheFirstOneThatNothingStandsAt)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no symbolic links (on Windows making one takes a privilege)";
#else
    const std::string outside = cwd + "/elsewhere";
    const taken_case cases[] = {
        {"nothing", [](const std::string &, const std::string &) {}, "style001.gry.save"},
        {"a file",
         [](const std::string &d, const std::string &) {
             std::ofstream(d + "style001.gry.save") << "old";
         },
         "style001.gry.save.1"},
        {"a dangling symbolic link",
         [](const std::string &d, const std::string &o) {
             // The target does not exist, because the loop removes it before each case. A check
             // that follows links would take this name as free and write through it.
             fs::create_symlink(o, d + "style001.gry.save");
         },
         "style001.gry.save.1"},
        {"a symbolic link to a file",
         [](const std::string &d, const std::string &o) {
             std::ofstream(o) << "old";
             fs::create_symlink(o, d + "style001.gry.save");
         },
         "style001.gry.save.1"},
        {"a folder",
         [](const std::string &d, const std::string &) {
             fs::create_directory(d + "style001.gry.save");
         },
         "style001.gry.save.1"},
        {".save and .save.1",
         [](const std::string &d, const std::string &) {
             std::ofstream(d + "style001.gry.save") << "old";
             std::ofstream(d + "style001.gry.save.1") << "old";
         },
         "style001.gry.save.2"},
        {".save.1 alone",
         [](const std::string &d, const std::string &) {
             // The search begins at .save whatever numbers are in use: a lone .save.1 does not
             // push the next file to .save.2.
             std::ofstream(d + "style001.gry.save.1") << "old";
         },
         "style001.gry.save"},
    };
    paint_a_pixel();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, its recovery file included. For a symbolic link this
        // removes the link and not its target.
        for (const auto &e : fs::directory_iterator(data_dir))
            if (e.path().filename() != NAME)
                fs::remove_all(e.path());
        fs::remove(outside);
        c.make(data_dir, outside);
        const std::set<std::string> before = names_in(data_dir);

        EXPECT_EQ(write_recovery(), data_dir + c.expected);
        EXPECT_EQ(read_host_file(data_dir + c.expected), buffer());
        // With the expected name taken out, the folder must be as it was before the call, so a
        // leftover temporary file fails here.
        std::set<std::string> after = names_in(data_dir);
        EXPECT_EQ(after.erase(c.expected), 1u);
        EXPECT_EQ(after, before) << "nothing else came or went";
        const std::vector<uint8_t> old{'o', 'l', 'd'};
        for (const std::string &n : before) {
            const fs::path p = data_dir + n;
            // symlink_status does not follow links, so only real files are compared. The style
            // file is left out because it has its own check below.
            if (n != NAME && fs::is_regular_file(fs::symlink_status(p))) {
                EXPECT_EQ(read_host_file(p.string()), old) << n;
            }
        }
        // In the dangling link case this file exists only if something was written through the
        // link, and the comparison then fails because its content is not "old".
        if (fs::exists(outside)) {
            EXPECT_EQ(read_host_file(outside), old) << "written through the link";
        }
        EXPECT_EQ(read_data_file(NAME), original);
    }
#endif
}

TEST_F(Recovery, NameFollowsTheFileAsItIsSpeltOnDisk)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows' file system finds a name in any case itself";
#else
    // The style stays loaded under its lower-case name while the disk now spells it in capitals,
    // so the expected name can only come from looking in the folder.
    fs::rename(data_dir + NAME, data_dir + "STYLE001.GRY");
    paint_a_pixel();
    EXPECT_EQ(write_recovery(), data_dir + "STYLE001.GRY.save");
#endif
}

// A name near the longest a file name may be keeps room for ".save.N" within
// the system's 255 bytes: its start and a hash of the whole name stand for
// it, so that two long names that begin alike never share a recovery file,
// nor the notice of one on loading the other.
TEST_F(Recovery, LongNamesThatBeginAlikeHaveRecoveryFilesOfTheirOwn)
{
#ifdef _WIN32
    GTEST_SKIP() << "names of 200 bytes in Windows' temporary folder pass MAX_PATH (260), which "
                    "the ANSI calls keep to";
#else
    // "é" is two bytes: wherever the name is cut, no character is cut in two.
    std::string start;
    // 100 characters of two bytes make a beginning of 200 bytes, as long as that of the other
    // case.
    for (int i = 0; i < 100; i++)
        start += "\xc3\xa9";
    struct long_name {
        const char *what;
        std::string first, second;
    } cases[] = {
        {"alike for 200 bytes", std::string(200, 'a') + "_0001.gry",
         std::string(200, 'a') + "_0002.gry"},
        {"alike for 200 bytes of two-byte characters", start + "_1.gry", start + "_2.gry"},
    };
    const input_state key_n{{KEY_N}, 600, 470, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &e : fs::directory_iterator(data_dir))
            fs::remove_all(e.path());
        // Both files have to be on disk for the loads below. The second is made first, so that the
        // first is the one loaded when the pixel is painted.
        load_test_style(8, c.second);
        load_test_style(8, c.first);
        paint_a_pixel();
        const std::string first = write_recovery();
        ASSERT_EQ(first.rfind(data_dir, 0), 0u) << first;
        const std::string name = first.substr(data_dir.size());
        // Two bytes are kept for a one-digit ending such as .1, which the second write_recovery
        // below does add.
        EXPECT_LE(name.size() + 2, 255u) << "no room left for .N";
        EXPECT_EQ(name.substr(name.size() - 5), ".save");
        // The first 150 bytes must be the file's own, so a user can still tell whose recovery file
        // it is. In the two-byte case that is 75 whole characters.
        EXPECT_EQ(name.compare(0, 150, c.first, 0, 150), 0) << name;
        EXPECT_EQ(printable(name.c_str()), name) << "a character was cut in two";
        EXPECT_EQ(write_recovery(), first + ".1");

        // The other file has no recovery file: loading it says nothing.
        script({idle, key_n, idle});
        load_file_gry(c.second.c_str());
        tell_of_recovery_files();
        // All three entries are left, so neither the load nor the check for recovery files polled
        // the input.
        EXPECT_EQ(script_left(), 3u) << "the other file's recovery file was announced";
        // Entries left over would be served before the click that paint_a_pixel appends.
        drain_script();
        paint_a_pixel();
        const std::string second = write_recovery();
        EXPECT_EQ(second.substr(second.size() - 5), ".save") << second;
        EXPECT_NE(second, first);

        script({idle, key_n, idle});
        load_file_gry(c.first.c_str());
        tell_of_recovery_files();
        // The notice took the idle entry, the key and the release after it, which leaves none of
        // the three.
        EXPECT_EQ(script_left(), 0u) << "no notice of the recovery file";
    }
#endif
}

// The recovery file holds the loaded file's bytes: others may read it only
// where they may read the file, and its owner may always write it.
TEST_F(Recovery, RecoveryFileIsNoMoreOpenThanTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "permission bits are POSIX's";
#else
    struct row {
        mode_t file, recovery;
    };
    // The expected modes hold for this mask: with 022 a file of mode 0666 gives a recovery file of
    // 0644. Fixing it makes the test independent of the shell it is started from.
    const mode_t old_mask = umask(022);
    // The owner's read and write bits are added and the others' read bits kept: 0444 becomes 0644,
    // and 0400 becomes 0600.
    for (const row &r : {row{0600, 0600}, row{0640, 0640}, row{0644, 0644}, row{0444, 0644},
                         row{0400, 0600}, row{0666, 0644}}) {
        // The trace shows the mode in decimal, so 0600 appears as 384.
        SCOPED_TRACE(std::to_string(r.file));
        ASSERT_EQ(chmod((data_dir + NAME).c_str(), r.file), 0);
        paint_a_pixel();
        const std::string path = write_recovery();
        ASSERT_EQ(path, data_dir + NAME + ".save");
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask drops the file type from st_mode but keeps the set-id and sticky bits, so one
        // of those being set would fail too.
        EXPECT_EQ(st.st_mode & 07777, r.recovery);
        // Otherwise the next row's file would be named .save.1.
        fs::remove(path);
    }
    // Gone from disk: the owner's alone, also in the current folder.
    fs::remove_all(data_dir);
    const std::string path = write_recovery();
    ASSERT_EQ(path, cwd + "/" + NAME + ".save");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    umask(old_mask);
#endif
}

// And it is the file's group's: given where the writer may give it, else
// the group and others may not read it at all.
TEST_F(Recovery, RecoveryFileHasTheFilesGroup)
{
#ifdef _WIN32
    GTEST_SKIP() << "a file's group is POSIX's";
#else
    const gid_t GAMES = 60;
    struct row {
        const char *what;
        uid_t owner;
        gid_t group;
        mode_t file;
        // The child gives up root and becomes user and group 65534 before it writes.
        bool as_nobody;
        gid_t recovery_group;
        mode_t recovery;
    };
    // In the last row the writer cannot give its file to group GAMES, so the file stays with group
    // 65534. Although the style is readable by everyone (0664), the recovery file is then 0600.
    const row rows[] = {
        {"another user's file, written by root", 65534, GAMES, 0660, false, GAMES, 0640},
        {"root's own file", 0, 0, 0644, false, 0, 0644},
        {"a group the writer is not in", 0, GAMES, 0664, true, 65534, 0600},
    };
    const mode_t old_mask = umask(022);
    // User 65534 must be able to pass through the game folder and make a file in the data folder;
    // otherwise the last row would test the fallback to the current folder.
    chmod(game_dir.c_str(), 0755);
    chmod(data_dir.c_str(), 0777);
    paint_a_pixel();
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = data_dir + NAME;
        // Giving files to other owners takes root, so for another user the test ends here with a
        // failure.
        ASSERT_EQ(chown(path.c_str(), r.owner, r.group), 0);
        ASSERT_EQ(chmod(path.c_str(), r.file), 0);
        // Dropped user and group ids cannot be taken back, so this happens in a child and the test
        // process stays root.
        exit_result w = run_to_exit([&] {
            // The order matters: once the user id is changed the process may no longer change its
            // groups. Status 5 tells a failed change of identity from a failed write.
            if (r.as_nobody && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                                setresuid(65534, 65534, 65534) != 0))
                _exit(5);
            printf("%s", write_recovery().c_str());
            // _exit does not flush stdio, so without this the path would not reach the parent.
            fflush(stdout);
            _exit(0);
        });
        ASSERT_EQ(w.status, 0);
        ASSERT_EQ(w.output, path + ".save");
        struct stat st;
        ASSERT_EQ(stat(w.output.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, r.recovery_group);
        EXPECT_EQ(st.st_mode & 07777, r.recovery);
        EXPECT_EQ(read_host_file(w.output), buffer());
        fs::remove(w.output);
    }
    umask(old_mask);
#endif
}

TEST_F(Recovery, ContentIsTheWholeBufferOfALargeFile)
{
    load_test_style(1024);
    // The step is just over 4096, so the marks count up from block to block: 1 at 4099, 2 at 8198.
    // A block that is missing, repeated or out of place therefore shows in the comparison.
    for (long n = 0; n < GRY.len; n += 4099)
        mem[n] = (unsigned char)(n >> 12);
    // The bytes were put into mem directly and not through the editor, so the flag has to be set
    // by hand.
    file_edited = 1;
    const std::string path = write_recovery();
    ASSERT_EQ(path, data_dir + "style001.gry.save");
    EXPECT_EQ(read_host_file(path), buffer());
    EXPECT_EQ((long)fs::file_size(path), GRY.len);
}

TEST_F(Recovery, DataFolderThatIsGoneLeavesItInTheCurrentFolder)
{
    paint_a_pixel();
    fs::remove_all(data_dir);
    EXPECT_EQ(write_recovery(), (fs::path(cwd) / "style001.gry.save").string());
    EXPECT_EQ(read_host_file((fs::path(cwd) / "style001.gry.save").string()), buffer());
}

// A folder the user may not write: as root only another user meets one, so
// the call runs in a child that has become user nobody.
TEST_F(Recovery, DataFolderThatTakesNoFileLeavesItInTheCurrentFolder)
{
#ifdef _WIN32
    GTEST_SKIP() << "the folder refuses new files by its POSIX modes, to a user that is not root";
#else
    paint_a_pixel();
    chmod(game_dir.c_str(), 0755);
    // Mode 0555 lets the folder be read but takes no new name, while the current folder is opened
    // to all so that the fallback can succeed.
    chmod(data_dir.c_str(), 0555);
    chmod(cwd.c_str(), 0777);
    exit_result r = run_to_exit([] {
        // Root is not held back by folder modes and has to change user. Any other user is already
        // refused by 0555 and stays as it is.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(5);
        const std::string path = write_recovery();
        printf("%s", path.c_str());
        fflush(stdout);
        _exit(0);
    });
    // Write permission comes back before the checks, so that the folder can be emptied again at
    // the end even if one of them fails.
    chmod(data_dir.c_str(), 0755);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.output, (fs::path(cwd) / "style001.gry.save").string());
    EXPECT_EQ(read_host_file((fs::path(cwd) / "style001.gry.save").string()), buffer());
    EXPECT_EQ(names_in(data_dir), std::set<std::string>{NAME});
#endif
}

// ---- the outcome of a stop --------------------------------------------------

struct stop_case {
    const char *what;
    bool edited;
    // Stored straight into stop_request, as a signal number or STOP_DISPLAY_LOST. No signal is
    // raised in this test.
    int request;
    // 2 means the changes are in a recovery file. With nothing unsaved, a signal gives 0 and a
    // lost display 1. Status 3, for lost changes, is covered by the tests further down.
    int status;
    const char *first_line;
};

TEST_F(Recovery, OutcomeOfAStop)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names the stops by their console events (test_recovery_win.cpp), and "
                    "no display is lost there";
#else
    const stop_case cases[] = {
        {"SIGTERM, unsaved", true, SIGTERM, 2, "KALDIX was stopped by SIGTERM."},
        {"SIGHUP, unsaved", true, SIGHUP, 2, "KALDIX was stopped by SIGHUP."},
        {"SIGINT, unsaved", true, SIGINT, 2, "KALDIX was stopped by SIGINT."},
        {"SIGQUIT, unsaved", true, SIGQUIT, 2, "KALDIX was stopped by SIGQUIT."},
        {"display lost, unsaved", true, STOP_DISPLAY_LOST, 2, "KALDIX lost its X display."},
        {"SIGTERM, nothing unsaved", false, SIGTERM, 0, "KALDIX was stopped by SIGTERM."},
        {"display lost, nothing unsaved", false, STOP_DISPLAY_LOST, 1,
         "KALDIX lost its X display."},
    };
    paint_a_pixel();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the fork, so the child inherits it. The painted pixel stays in the buffer in
        // every case, which shows that the flag decides and not a comparison with the disk.
        file_edited = c.edited;
        exit_result r = run_to_exit([&] {
            stop_request = c.request;
            end_stopped();
        });
        EXPECT_EQ(r.status, c.status);
        const std::string recovery = data_dir + "style001.gry.save";
        if (c.edited) {
            EXPECT_EQ(r.output, std::string(c.first_line) +
                                    "\nThe unsaved changes are in the recovery file " + recovery +
                                    "\n");
            EXPECT_EQ(read_host_file(recovery), buffer());
            // Frees the name for the next case, and leaves the data folder holding just the style
            // file for the check below.
            fs::remove(recovery);
        } else {
            EXPECT_EQ(r.output, std::string(c.first_line) + "\nThere were no unsaved changes.\n");
        }
        EXPECT_EQ(names_in(data_dir), std::set<std::string>{NAME}) << "no file without changes";
        EXPECT_EQ(names_in(cwd), std::set<std::string>{});
        EXPECT_EQ(read_data_file(NAME), original);
    }
#endif
}

// A write that cannot finish, at any step, in both places: the changes are
// lost, and nothing is left of the attempt.
struct unfinished_case {
    const char *what;
    // The call that failing_save_calls is told to fail at; none lets them all through.
    save_step step;
    // Takes the place of the table's write call; null keeps the one that is there.
    ssize_t (*write)(int fd, const void *buf, size_t n);
};

#ifndef _WIN32  // a case of the POSIX save's
// As a write meets the file size limit: what fits, then EFBIG.
size_t room_below_limit = 0;
// With 5000 bytes of room, a longer first write stores 5000 and reports that number; the next call
// stores nothing and fails with EFBIG. The caller has to cope with a short count before it sees
// the error.
ssize_t write_to_limit(int fd, const void *buf, size_t n)
{
    if (room_below_limit == 0)
        return errno = EFBIG, -1;
    ssize_t done = write(fd, buf, std::min(n, room_below_limit));
    // A failed write returns -1, which must not be taken off the room that is left.
    if (done > 0)
        room_below_limit -= (size_t)done;
    return done;
}
#endif

TEST_F(Recovery, WriteThatCannotFinishLeavesNothingAndSaysTheChangesAreLost)
{
#ifdef _WIN32
    GTEST_SKIP() << "the failing steps are calls of the POSIX save (save_ops)";
#else
    const unfinished_case cases[] = {
        {"no file can be made", save_step::create, nullptr},
        {"the disk is full", save_step::write, nullptr},
        {"a short write, then the file size limit", save_step::none, write_to_limit},
        {"the flush", save_step::sync, nullptr},
        {"the close", save_step::close, nullptr},
        {"the name", save_step::name_new, nullptr},
    };
    paint_a_pixel();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The whole table is installed first and the case's own write put over it afterwards; the
        // other way round the override would be lost.
        save_calls = failing_save_calls;
        failing_step = c.step;
        if (c.write)
            save_calls.write = c.write;
        // The style is longer than this, as the painted byte alone lies at 7772. The room is not
        // renewed between attempts, so one in the second folder fails at its first write.
        room_below_limit = 5000;
        exit_result r = run_to_exit([] {
            stop_request = SIGTERM;
            end_stopped();
        });
        // The child worked on its own copy of these settings. The parent's are reset here, before
        // the checks, so that nothing later in the process saves through failing calls.
        save_calls = real_save_calls;
        failing_step = save_step::none;
        EXPECT_EQ(r.status, 3) << r.output;
        // Position 0 makes this a test of how the output begins; the rest of the error text is
        // left open.
        EXPECT_EQ(r.output.rfind(
                      "KALDIX was stopped by SIGTERM.\nERROR: The unsaved changes are lost", 0),
                  0u)
            << r.output;
        EXPECT_EQ(names_in(data_dir), std::set<std::string>{NAME});
        EXPECT_EQ(names_in(cwd), std::set<std::string>{});
        EXPECT_EQ(read_data_file(NAME), original);
    }
#endif
}

// A writer killed while it writes the recovery file (by the file size limit
// where SIGXFSZ is not ignored, or by SIGKILL) leaves no cut file under a
// recovery name for a load to announce: only a hidden temporary file, which
// the next save of the file removes.
struct killed_case {
    const char *what;
    // Runs in the child just before the write, so the limit or the changed call dies with it.
    std::function<void()> arm;
};

TEST_F(Recovery, RecoveryFileIsNeverLeftCut)
{
#ifdef _WIN32
    GTEST_SKIP() << "the writer is cut short by a file size limit (setrlimit) and SIGKILL";
#else
    const killed_case cases[] = {
        {"the file size limit, SIGXFSZ at its default",
         [] {
             // At its default action this signal ends the process in the middle of the write,
             // instead of letting the write return EFBIG.
             signal(SIGXFSZ, SIG_DFL);
             const struct rlimit limit = {16384, 16384};
             setrlimit(RLIMIT_FSIZE, &limit);
         }},
        {"SIGKILL half-way through the write",
         [] {
             save_calls.write = [](int fd, const void *b, size_t n) -> ssize_t {
                 // Half of the bytes are really in the file when the process dies, and SIGKILL
                 // gives it no chance to clean up.
                 if (write(fd, b, n / 2) >= 0)
                     kill(getpid(), SIGKILL);
                 return -1;
             };
         }},
        {"SIGKILL once written, before the flush",
         [] {
             // Here the content is complete but not yet flushed, and the file must still not have
             // its recovery name.
             save_calls.sync = [](int) -> int {
                 kill(getpid(), SIGKILL);
                 return -1;
             };
         }},
    };
    paint_a_pixel();
    // The size limit case needs a style longer than 16384 bytes, or its write would simply
    // succeed.
    ASSERT_GT(GRY.len, 16384);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The result is not looked at, as the child is meant to die by a signal. The folders tell
        // the outcome.
        run_to_exit([&] {
            c.arm();
            printf("%s", write_recovery().c_str());
        });
        for (const std::string &n : names_in(data_dir))
            EXPECT_TRUE(n == NAME || n[0] == '.') << n << " is left";
        EXPECT_EQ(names_in(cwd), std::set<std::string>{});
        // The script is empty at this point, so a notice waiting for a key would poll it and
        // throw.
        try {
            tell_of_recovery_files();
        } catch (script_exhausted &) {
            ADD_FAILURE() << "a recovery file was announced";
        }
        EXPECT_EQ(read_data_file(NAME), original);
        // An ordinary save of the same style has to clear away the dead writer's hidden file. It
        // also puts the painted pixel on disk.
        ASSERT_EQ(write_file_safely((data_dir + NAME).c_str(), mem, (size_t)GRY.len), 1);
        EXPECT_EQ(names_in(data_dir), std::set<std::string>{NAME})
            << "the dead writer's file stayed";
        // Undoes that save, so that the next case again finds the original content on disk.
        write_data_file(NAME, original);
    }
#endif
}

TEST_F(Recovery, NoFolderTakesItSaysTheChangesAreLost)
{
#ifdef _WIN32
    GTEST_SKIP() << "the folder is made to refuse files by its POSIX modes";
#else
    paint_a_pixel();
    // POSIX lets a folder be removed while a process is in it. After that no file can be made
    // there, so the fallback fails as well.
    fs::remove_all(data_dir);
    // The current folder is removed while it is current.
    fs::remove_all(cwd);
    exit_result r = run_to_exit([] {
        stop_request = SIGTERM;
        end_stopped();
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(
        r.output.rfind("KALDIX was stopped by SIGTERM.\nERROR: The unsaved changes are lost", 0),
        0u)
        << r.output;
#endif
}

// The path on the terminal has its control bytes escaped: a name cannot
// retitle or clear the terminal that reads the message.
TEST_F(Recovery, StopMessageShowsTheNameEscaped)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes no backslash or control byte in a file name";
#else
    // ESC ] 2 ; up to the BEL byte (07) sets a terminal's title, and ESC [ 2 J clears its screen.
    const std::string name = "odd\x1b]2;owned\x07\x1b[2J.gry";
    load_test_style(8, name);
    paint_a_pixel();
    exit_result r = run_to_exit([] {
        stop_request = SIGTERM;
        end_stopped();
    });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output,
              "KALDIX was stopped by SIGTERM.\nThe unsaved changes are in the recovery file " +
                  data_dir + "odd\\x1b]2;owned\\x07\\x1b[2J.gry.save\n");
    // Only the message is escaped; on disk the recovery file carries the name's raw bytes.
    EXPECT_EQ(read_host_file(data_dir + name + ".save"), buffer());
#endif
}

// ---- a signal, acted on where the program waits ---------------------------

// Before the waits take the stops (the start-up up to the input devices), a
// stop ends the program where it comes, with the message and status of a
// stop with nothing unsaved.
TEST_F(Recovery, StopBeforeTheWaitsTakeThemEndsTheProgramAtOnce)
{
#ifdef _WIN32
    GTEST_SKIP() << "stops reach a Windows program as console control events, not signals "
                    "(test_recovery_win.cpp)";
#else
    const std::pair<int, const char *> cases[] = {
        {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        exit_result r = run_to_exit([&] {
            end_at_once_on_stops();
            // raise does not return before the signal has been handled, so the text after it is
            // printed only if the handler let the program go on.
            raise(c.first);
            printf("the program ran on");
        });
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, std::string("KALDIX was stopped by ") + c.second +
                                ".\nThere were no unsaved changes.\n");
    }
#endif
}

// The stop signal arrives at one poll of the script; the program must end at
// that poll, wherever it waits.
int signal_at_poll = 0;
void (*scripted_feed)() = nullptr;
void signalling_feed()
{
    // Counts down to one signal, raised before this poll's input is served. Past zero the count
    // turns negative, so it does not fire again.
    if (--signal_at_poll == 0)
        raise(SIGTERM);
    scripted_feed();
}

struct wait_case {
    const char *what;
    // The keys at its head open the screen to be tested, and the idle entries keep the program
    // waiting there.
    std::vector<input_state> script;
};

TEST_F(Recovery, StopSignalEndsTheProgramAtTheNextWait)
{
#ifdef _WIN32
    GTEST_SKIP() << "stops reach a Windows program as console control events, not signals "
                    "(test_recovery_win.cpp)";
#else
    const wait_case cases[] = {
        {"the main loop", {idle, idle, idle}},
        {"the quit question", {{{KEY_ESC}, 600, 470, 0}, idle, idle, idle}},
        {"the file chooser", {{{KEY_L}, 600, 470, 0}, {{KEY_Y}, 600, 470, 0}, idle, idle}},
        {"the help screen", {{{KEY_F1}, 600, 470, 0}, idle, idle, idle}},
    };
    paint_a_pixel();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &s : c.script)
            script({s});
        // Plenty of further input, so that a program that missed the signal carries on and shows
        // it in its output, rather than running out of script at once.
        script_repeat(idle, 100);
        exit_result r = run_to_exit([&] {
            watch_for_stops();
            scripted_feed = input_feed;
            input_feed = signalling_feed;
            // The signal comes with the last entry of the case's own script: at the third poll in
            // the main loop, at the fourth on the other screens, which are open by then.
            signal_at_poll = (int)c.script.size();
            run_script();
            printf("the program ran on");
        });
        // The child used up its own copy of the script. The parent's is still full and would be
        // played ahead of the next case's.
        drain_script();
        const std::string recovery = data_dir + "style001.gry.save";
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_EQ(r.output,
                  "KALDIX was stopped by SIGTERM.\nThe unsaved changes are in the recovery file " +
                      recovery + "\n");
        EXPECT_EQ(read_host_file(recovery), buffer());
        fs::remove(recovery);
    }
#endif
}

TEST_F(Recovery, WithoutAStopTheWaitsGoOn)
{
    script_repeat(idle, 5);
    run_passes(5);
    // Five passes take five entries, one poll each, so an idle wait neither skips nor repeats
    // input.
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(names_in(data_dir), std::set<std::string>{NAME});
}

// ---- the lost display ------------------------------------------------------

TEST_F(Recovery, DisplayLostOnTheMainThreadEndsAtOnce)
{
#ifdef _WIN32
    GTEST_SKIP() << "the display is lost only under X11";
#else
    paint_a_pixel();
    exit_result r = run_to_exit([] { display_lost(); });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_host_file(data_dir + "style001.gry.save"), buffer());
#endif
}

TEST_F(Recovery, DisplayLostOnAnotherThreadIsEndedByTheMainThreadsNextWait)
{
#ifdef _WIN32
    GTEST_SKIP() << "the display is lost only under X11";
#else
    paint_a_pixel();
    exit_result r = run_to_exit([] {
        // The other thread may take any length of time, so the waits get a feed that does nothing
        // and cannot run out.
        input_feed = [] {};
        std::thread([] { display_lost(); }).detach();
        // A wait that begins after the loss must not return.
        for (;;) {
            // Read before the wait begins. A wait already under way when the display is lost may
            // still return, and only one that begins after it is a failure.
            const bool lost = stop_request == STOP_DISPLAY_LOST;
            wait_input();
            if (lost) {
                // The process goes on to end with status 2 even so; it is the extra line that
                // makes the comparison of the output fail.
                printf("a wait returned after the loss\n");
                fflush(stdout);
            }
        }
    });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output,
              "KALDIX lost its X display.\nThe unsaved changes are in the recovery file " +
                  data_dir + "style001.gry.save\n");
    EXPECT_EQ(read_host_file(data_dir + "style001.gry.save"), buffer());
#endif
}

TEST_F(Recovery, DisplayLostWhileTheMainThreadIsStuckIsEndedByTheOtherThread)
{
#ifdef _WIN32
    GTEST_SKIP() << "the display is lost only under X11";
#else
    paint_a_pixel();
    exit_result r = run_to_exit([] {
        std::thread([] { display_lost(); }).detach();
        // Stuck where no wait comes, as in a call into the X library that
        // waits for the thread that found the loss.
        for (;;)
            pause();
    });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output.rfind("KALDIX lost its X display.\nThe unsaved changes are in", 0), 0u)
        << r.output;
    EXPECT_EQ(read_host_file(data_dir + "style001.gry.save"), buffer());
#endif
}

TEST_F(Recovery, DisplayLostDuringASaveLetsTheSaveEndFirst)
{
#ifdef _WIN32
    GTEST_SKIP() << "the display is lost only under X11";
#else
    paint_a_pixel();
    // Made by the child once its pretended save is over. If the other thread ends the process
    // during the sleep, the file is missing.
    const std::string done = cwd + "/save-done";
    exit_result r = run_to_exit([&] {
        // From here to end_buffer_work the main thread counts as busy with the buffer, and the
        // thread that lost the display must hold back.
        begin_buffer_work();
        std::thread([] { display_lost(); }).detach();
        // Longer than the main thread is given to notice the loss.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::ofstream(done) << "saved";
        // Cleared before the work is declared over. In the other order the stop could still see
        // unsaved changes, write a recovery file and end with status 2 instead of 1.
        file_edited = 0;
        end_buffer_work();
        input_feed = [] {};
        wait_input();
        printf("a wait returned after the loss");
        fflush(stdout);
        // Reached only if the wait returned; status 0 then differs from the expected 1.
        _exit(0);
    });
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "KALDIX lost its X display.\nThere were no unsaved changes.\n");
    EXPECT_TRUE(fs::exists(done)) << "the save was cut short";
    EXPECT_EQ(names_in(data_dir), std::set<std::string>{NAME});
#endif
}

// ---- the notice on loading --------------------------------------------------

int polls_with_notice = 0;
void watching_feed()
{
    // Looks at the screen before the poll is served, so it counts the polls made while the notice
    // is up.
    if (screen_shows_box("NOTE: A RECOVERY FILE (.SAVE)", "LIES BESIDE IT. PRESS A KEY"))
        polls_with_notice++;
    scripted_feed();
}

struct notice_case {
    const char *what;
    std::function<void(const std::string &data_dir)> make;
    bool notice;
};

TEST_F(Recovery, LoadTellsOfARecoveryFileBesideTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine makes no symbolic links (on Windows making one takes a privilege)";
#else
    const notice_case cases[] = {
        {"nothing", [](const std::string &) {}, false},
        {".save", [](const std::string &d) { std::ofstream(d + "style001.gry.save") << "r"; },
         true},
        {".save.12", [](const std::string &d) { std::ofstream(d + "style001.gry.save.12") << "r"; },
         true},
        {"look-alikes",
         [](const std::string &d) {
             // In order: no digits after the last dot, a letter after the digit, a longer ending,
             // a shorter one, something in front of the name, and another style's recovery file.
             for (const char *n :
                  {"style001.gry.save.", "style001.gry.save.1x", "style001.gry.saved",
                   "style001.gry.sav", "xstyle001.gry.save", "style002.gry.save"})
                 std::ofstream(d + n) << "r";
         },
         false},
        {"a folder .save",
         [](const std::string &d) { fs::create_directory(d + "style001.gry.save"); }, false},
        {"a symbolic link .save",
         [](const std::string &d) {
             // Points at the style itself, so a check that follows links would see an ordinary
             // file here and announce it.
             fs::create_symlink(d + "style001.gry", d + "style001.gry.save");
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &e : fs::directory_iterator(data_dir))
            if (e.path().filename() != NAME)
                fs::remove_all(e.path());
        c.make(data_dir);
        const std::set<std::string> before = names_in(data_dir);

        // Enter is still held from the chooser; only a new key counts.
        set_input({{KEY_ENTER}, 600, 470, 0});
        // The notice has to last for five polls: Enter still held, two with nothing pressed, N
        // going down, and N released. Ending at the held Enter or at N itself would leave entries
        // behind.
        script({{{KEY_ENTER}, 600, 470, 0}, idle, idle, {{KEY_N}, 600, 470, 0}, idle});
        scripted_feed = input_feed;
        input_feed = watching_feed;
        polls_with_notice = 0;
        try {
            load_file_gry(NAME);
            tell_of_recovery_files();
        } catch (script_exhausted &) {
            ADD_FAILURE() << "the notice did not end with the key";
        }
        // Put back in each round: otherwise the next one would store watching_feed in
        // scripted_feed, and it would call itself without end.
        input_feed = scripted_feed;
        if (c.notice) {
            EXPECT_EQ(polls_with_notice, 5);
            EXPECT_EQ(script_left(), 0u) << "the notice ended before the key went up";
        } else {
            EXPECT_EQ(polls_with_notice, 0);
            // Without a notice neither the load nor the check may poll, so the five entries are
            // untouched.
            EXPECT_EQ(script_left(), 5u) << "the load waited";
            // Keeps them from being played ahead of the next case's script.
            drain_script();
        }
        EXPECT_EQ(GRY.len, (long)original.size());
        EXPECT_EQ(buffer(), original) << "the recovery file was loaded";
        EXPECT_EQ(names_in(data_dir), before) << "the recovery file was touched";
    }
#endif
}

}  // namespace
