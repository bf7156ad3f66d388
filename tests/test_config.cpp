// The configuration file: the setup dialogue run to its exit with its input
// from a file, and the reading of KALDIX.CFG at start.

#include "harness.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <strings.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config.h"

namespace fs = std::filesystem;

namespace {

// The whole text the dialogue prints before it reads, so tests can compare the output by equality.
// It ends right after "Game Path: " with no line end, and input coming from a file is not echoed,
// so anything printed later continues on that same line.
const char setup_text[] = "KALDIX v0.6i: A program to view/edit GTA graphics files\n"
                          "Written by the KALDIX developers\n"
                          "\n"
                          "\n"
                          "Config File Setup\n"
                          "~~~~~~~~~~~~~~~~~\n"
                          "Please state the complete path of your GTA directory\n"
                          "\n"
                          "Example:\n"
                          "  C:\\GAMES\\GTA\\   or\n"
                          "  G:\\GTA\\\n"
                          "\n"
                          "  You must have the trailing backslash!\n"
                          "\n"
                          "Game Path: ";

// The tests name KALDIX.CFG relative to the current directory, but the typed input lies under
// `dir`. That lets a test move into another file system, even a full or read-only one, and still
// hand over its input.
class ConfigTest : public TempCwdTest {
protected:
    // Runs the setup dialogue with `input` as its standard input.
    exit_result run_setup(const std::string &input)
    {
        std::string in = dir + "/typed";
        write_text(in, input);
        // `in` is captured by value, so the callable carries its own copy of the path. Exit code 3
        // marks input that could not be opened; the tests expect only 0 or 1 from the dialogue, so
        // such a failure cannot pass for either result.
        return run_to_exit([in] {
            if (!freopen(in.c_str(), "r", stdin))
                _exit(3);
            create_config();
        });
    }
};

TEST_F(ConfigTest, SetupPrintsItsTextAndWritesThePathWithItsBackslash)
{
    exit_result r = run_setup("C:\\GAMES\\GTA\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, setup_text);
    EXPECT_EQ(read_text("KALDIX.CFG"), "C:\\GAMES\\GTA\\");
    // The 12 characters typed plus the added backslash make 13 bytes, so the file holds no line
    // end and no terminating zero.
    EXPECT_EQ(fs::file_size("KALDIX.CFG"), 13u);
}

TEST_F(ConfigTest, SetupWritesTheLineTypedTrimmedWithOneSeparatorAtItsEnd)
{
    // Blanks are cut at both ends but kept inside, blank lines before the path are skipped, and a
    // last line without a line end still counts. A final slash or backslash is kept as it is;
    // where neither stands, a backslash is added, even to a path written with slashes:
    // /home/me/gta becomes /home/me/gta\.
    struct {
        const char *typed, *file;
    } cases[] = {
        {"G:\\GTA\\\n", "G:\\GTA\\"},
        {"D:/GTA/\n", "D:/GTA/"},
        {"C:\n", "C:\\"},
        {"D:\\MY GAMES\\GTA\n", "D:\\MY GAMES\\GTA\\"},
        {"  C:\\PROGRAM FILES\\GTA 1\\ \t\r\n", "C:\\PROGRAM FILES\\GTA 1\\"},
        {"\n\n \n/home/me/my games\nnext line\n", "/home/me/my games\\"},
        {"/no/line/end", "/no/line/end\\"},
        {"  \n\t E:\\GTA\r\n", "E:\\GTA\\"},
        {"/home/me/gta\n", "/home/me/gta\\"},
    };
    for (const auto &c : cases) {
        // The file is not removed between cases, so each later run also replaces the one before.
        // "C:\" follows the longer "D:/GTA/", and a leftover tail would fail the comparison.
        exit_result r = run_setup(c.typed);
        EXPECT_EQ(r.status, 0) << "typed " << c.typed;
        EXPECT_EQ(read_text("KALDIX.CFG"), c.file) << "typed " << c.typed;
    }
}

TEST_F(ConfigTest, SetupAtTheEndOfInputWritesNothing)
{
    // No terminal, a launcher, </dev/null: nobody gives a path.
    for (const char *typed : {"", "\n", "  \n\t\r\n \n"}) {
        SCOPED_TRACE(std::string("typed '") + typed + "'");
        // Runs each input twice, without a file and with one, since giving no path must neither
        // create a file nor touch an existing one.
        for (bool had_one : {false, true}) {
            fs::remove("KALDIX.CFG");
            if (had_one)
                write_text("KALDIX.CFG", "G:\\GTA\\");
            exit_result r = run_setup(typed);
            EXPECT_EQ(r.status, 1);
            // The message opens with a line end because the prompt left its line open. Equality
            // also shows that the prompt is printed once, however many blank lines are skipped.
            EXPECT_EQ(r.output, std::string(setup_text) +
                                    "\nERROR: No game path was given: the input ended.\n"
                                    "KALDIX.CFG was not written.\n\n");
            if (had_one)
                EXPECT_EQ(read_text("KALDIX.CFG"), "G:\\GTA\\");
            else
                EXPECT_FALSE(fs::exists("KALDIX.CFG"));
        }
    }
}

TEST_F(ConfigTest, SetupOverwritesTheFileItFindsInAnyCase)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows' file system finds a name in any case itself";
#else
    // The old content is longer than the new, so a write over it that did not shorten the file
    // would leave a visible tail.
    write_text("kaldix.cfg", "C:\\A MUCH LONGER OLD PATH\\");
    EXPECT_EQ(run_setup("G:\\GTA\\").status, 0);
    EXPECT_EQ(read_text("kaldix.cfg"), "G:\\GTA\\");
    // Where names differ by case, writing to the fixed upper-case name would leave two files; the
    // existing name has to be reused.
    EXPECT_FALSE(fs::exists("KALDIX.CFG"));
#endif
}

TEST_F(ConfigTest, SetupRefusesAPathThatDoesNotFit)
{
    // The limit is 255 characters with the separator included. 254 letters fit, as the added
    // backslash makes 255; 255 letters would need 256 and are refused. In the last case the 5000
    // spaces stand before the final backslash, so they are part of the path and trimming cannot
    // shorten it.
    struct {
        std::string typed;
        bool fits;
    } cases[] = {
        {std::string(254, 'a'), true},          {std::string(254, 'a') + "\\", true},
        {std::string(254, 'a') + "/", true},    {std::string(255, 'a'), false},
        {std::string(255, 'a') + "\\", false},  {std::string(257, 'a'), false},
        {std::string(2000, 'a') + "\\", false}, {"C:\\GTA" + std::string(5000, ' ') + "\\", false},
    };
    for (const auto &c : cases) {
        // Without this, a file from an earlier accepted case would make the check that a refused
        // path creates none fail.
        fs::remove("KALDIX.CFG");
        exit_result r = run_setup(c.typed + "\n");
        std::string what = "typed " + std::to_string(c.typed.size()) + " characters";
        if (c.fits) {
            EXPECT_EQ(r.status, 0) << what;
            // Inputs that end in the letter 'a' have no separator yet and gain a backslash; the
            // others must come back unchanged.
            std::string expected = c.typed.back() == 'a' ? c.typed + "\\" : c.typed;
            EXPECT_EQ(read_text("KALDIX.CFG"), expected) << what;
        } else {
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_NE(r.output.find("ERROR: The game path is too long!"), std::string::npos)
                << what;
            EXPECT_FALSE(fs::exists("KALDIX.CFG")) << what;
        }
    }

    write_text("KALDIX.CFG", "G:\\GTA\\");
    EXPECT_EQ(run_setup(std::string(300, 'b')).status, 1);
    EXPECT_EQ(read_text("KALDIX.CFG"), "G:\\GTA\\") << "a refused path leaves the old file alone";
}

#ifndef _WIN32  // Windows mounts no file systems on folders
// A small file system mounted on a fresh folder of the test, made the
// current directory; false when this machine cannot mount one.
bool mount_small_fs(const std::string &at, unsigned long flags)
{
    fs::create_directory(at);
    // On failure the current directory is still the old one, and errno from mount gives the caller
    // its reason for skipping. On success the caller has to go back to `dir` and unmount.
    if (mount("tmpfs", at.c_str(), "tmpfs", flags, "size=4k") != 0)
        return false;
    // Entered only after the mount: a directory entered earlier would stay the covered folder, not
    // the new file system.
    fs::current_path(at);
    return true;
}
#endif

TEST_F(ConfigTest, SetupFailsClearlyWhenTheFileCannotBeMade)
{
#ifdef _WIN32
    GTEST_SKIP() << "a full or read-only disk is a small tmpfs mounted here, which Windows has not";
#else
    const std::string ro = dir + "/ro";
    if (!mount_small_fs(ro, MS_RDONLY))
        GTEST_SKIP() << "cannot mount a file system here: " << strerror(errno);
    exit_result r = run_setup("C:\\GTA\n");
    // A file system that holds the current directory is busy and cannot be unmounted, so the test
    // steps out first.
    fs::current_path(dir);
    umount(ro.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("ERROR: Cannot write KALDIX.CFG!"), std::string::npos) << r.output;
#endif
}

TEST_F(ConfigTest, SetupFailsClearlyWhenTheFileCannotBeWritten)
{
#ifdef _WIN32
    GTEST_SKIP() << "a full or read-only disk is a small tmpfs mounted here, which Windows has not";
#else
    const std::string small = dir + "/small";
    if (!mount_small_fs(small, 0))
        GTEST_SKIP() << "cannot mount a file system here: " << strerror(errno);
    // Fills the file system, so that the file's bytes find no room.
    {
        std::vector<char> block(4096, 'f');
        FILE *f = fopen("filler", "wb");
        ASSERT_NE(f, nullptr);
        // fflush hands each block to the system at once, so the loop stops when the file system
        // itself has no room, not when the stdio buffer has taken the bytes.
        while (fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) {
        }
        fclose(f);
    }
    exit_result r = run_setup("C:\\GTA\n");
    fs::current_path(dir);
    umount(small.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("ERROR: Cannot write KALDIX.CFG!"), std::string::npos) << r.output;
#endif
}

// The setup writes its file as the program saves a style file: a write that
// fails at any step leaves the old file whole, with no other file beside it.
TEST_F(ConfigTest, SetupThatCannotWriteLeavesTheOldFileWhole)
{
#ifdef _WIN32
    GTEST_SKIP() << "the failing steps are calls of the POSIX save (save_ops)";
#else
    // Each save step is paired with the system's error text that must appear under the general
    // message, so the user learns the cause.
    const std::pair<save_step, const char *> steps[] = {
        {save_step::create, "Permission denied"},
        {save_step::write, "No space left on device"},
        {save_step::sync, "Input/output error"},
        {save_step::close, "Input/output error"},
        {save_step::rename, "Invalid cross-device link"}};
    for (const auto &[step, why] : steps) {
        SCOPED_TRACE(why);
        write_text("KALDIX.CFG", "C:\\OLD\\");
        // Both variables are globals that outlive the test, so they are set just before the run
        // and put back right after it, before any check.
        save_calls = failing_save_calls;
        failing_step = step;
        exit_result r = run_setup("D:\\NEW\n");
        save_calls = real_save_calls;
        failing_step = save_step::none;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output.substr(r.output.find("ERROR")),
                  "ERROR: Cannot write KALDIX.CFG!\n" + std::string(why) + "\n\n");
        EXPECT_EQ(read_text("KALDIX.CFG"), "C:\\OLD\\");
        // Names are collected from all folders under `dir`. "typed" is the input written by
        // run_setup; a third name would be a temporary file left behind by the failed save.
        std::set<std::string> names;
        for (const auto &e : fs::recursive_directory_iterator(dir))
            if (!e.is_directory())
                names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"KALDIX.CFG", "typed"}));
    }
#endif
}

TEST_F(ConfigTest, SetupWritesThroughALinkAndKeepsTheFileItFinds)
{
#ifdef _WIN32
    GTEST_SKIP() << "the file is found through a symbolic link, which takes a privilege on Windows";
#else
    fs::create_directory("conf");
    write_text("conf/real.cfg", "C:\\OLD\\");
    ASSERT_EQ(chmod("conf/real.cfg", 0640), 0);
    ASSERT_EQ(symlink("conf/real.cfg", "KALDIX.CFG"), 0);
    // A second hard link shows how the file is written. Replacing it by a renamed new file would
    // leave the old text under other-name and drop the link count to 1; both names must show the
    // new path.
    ASSERT_EQ(link("conf/real.cfg", "conf/other-name"), 0);
    EXPECT_EQ(run_setup("D:\\NEW\n").status, 0);
    EXPECT_TRUE(fs::is_symlink("KALDIX.CFG"));
    EXPECT_EQ(read_text("conf/real.cfg"), "D:\\NEW\\");
    EXPECT_EQ(read_text("conf/other-name"), "D:\\NEW\\");
    struct stat st;
    ASSERT_EQ(stat("conf/real.cfg", &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must still be the 0640
    // set above.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_nlink, 2u);

    // With no write permission left, the save must refuse and give its own wording as the reason,
    // and the path from the first run must stay.
    ASSERT_EQ(chmod("conf/real.cfg", 0444), 0);
    exit_result r = run_setup("E:\\GTA\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.substr(r.output.find("ERROR")),
              "ERROR: Cannot write KALDIX.CFG!\nThe file is read-only.\n\n");
    EXPECT_EQ(read_text("conf/real.cfg"), "D:\\NEW\\");
#endif
}

// Anything but a plain file under the name is refused at once, by the setup
// as by the start: a named pipe would make either wait for good.
TEST_F(ConfigTest, SpecialFileNamedLikeTheConfigurationIsRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "named pipes, links to /dev and alarm are POSIX's";
#else
    // `make` puts the object in place, `kind` is the wording expected in the message, and `what`
    // only labels a failure.
    struct special {
        const char *what;
        std::function<void()> make;
        const char *kind;
    } cases[] = {
        {"a folder", [] { fs::create_directory("KALDIX.CFG"); }, "a folder"},
        {"a named pipe", [] { ASSERT_EQ(mkfifo("KALDIX.CFG", 0644), 0); }, "a named pipe (FIFO)"},
        {"a named pipe in another case", [] { ASSERT_EQ(mkfifo("kaldix.cfg", 0644), 0); },
         "a named pipe (FIFO)"},
        {"a link to a device", [] { ASSERT_EQ(symlink("/dev/zero", "KALDIX.CFG"), 0); },
         "a device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const std::string message = std::string("ERROR: KALDIX.CFG is not a file!\nIt is ") +
                                    c.kind +
                                    "; remove it or start KALDIX in another directory.\n\n";
        exit_result r = run_to_exit([] {
            alarm(5);  // a wait for good ends the call with SIGALRM instead
            load_cfg_file();
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, message);
        r = run_setup("C:\\GTA\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, message) << "refused before the setup asks anything";
        // The name is compared without case because one pipe is made in lower case. symlink_status
        // looks at the link itself rather than the device behind it, and removing the entry clears
        // the way for the next case.
        for (const auto &e : fs::directory_iterator("."))
            if (strcasecmp(e.path().filename().c_str(), "kaldix.cfg") == 0) {
                EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(e.path()))) << "left as it was";
                fs::remove(e.path());
            }
    }
#endif
}

TEST_F(ConfigTest, LoadTakesTheFirstLineWithoutItsEnd)
{
    // A line end of either kind, or a lone carriage return, is dropped, and an empty file gives an
    // empty path. Longer lines are cut to 255 characters. In the last case that cut falls between
    // the carriage return and the line feed, so the carriage return must still go, leaving 254.
    struct {
        std::string file, path;
    } cases[] = {
        {"C:\\GAMES\\GTA\\", "C:\\GAMES\\GTA\\"},
        {"C:\\GAMES\\GTA\\\n", "C:\\GAMES\\GTA\\"},
        {"C:\\GAMES\\GTA\\\r\n", "C:\\GAMES\\GTA\\"},
        {"C:\\GAMES\\GTA\\\r", "C:\\GAMES\\GTA\\"},
        {"/srv/gta/\nsecond line\n", "/srv/gta/"},
        {"", ""},
        {"\n", ""},
        {std::string(300, 'p'), std::string(255, 'p')},
        {std::string(254, 'p') + "\r\n", std::string(254, 'p')},
    };
    for (const auto &c : cases) {
        write_text("KALDIX.CFG", c.file);
        // The old value makes sure that an empty result was really stored and not just left from
        // before.
        snprintf(gamepath, sizeof gamepath, "stale");
        load_cfg_file();
        EXPECT_EQ(std::string(gamepath), c.path) << "file of " << c.file.size() << " bytes";
    }
}

TEST_F(ConfigTest, LoadFindsTheFileInAnyCase)
{
    write_text("Kaldix.Cfg", "G:\\GTA\\");
    load_cfg_file();
    EXPECT_STREQ(gamepath, "G:\\GTA\\");
}

TEST_F(ConfigTest, LoadFailsClearlyWhenTheFileCannotBeRead)
{
    // No file exists yet. A failed load ends the process, so it runs through run_to_exit, while
    // the successful loads above are called directly.
    exit_result r = run_to_exit(load_cfg_file);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("ERROR: Cannot open KALDIX.CFG!"), std::string::npos) << r.output;

    // A symbolic link takes a privilege on Windows.
#ifndef _WIN32
    ASSERT_EQ(symlink("nowhere", "KALDIX.CFG"), 0);
    // The name is now found but its target is missing, so the message must also carry the system's
    // reason.
    r = run_to_exit(load_cfg_file);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "ERROR: Cannot open KALDIX.CFG!\nNo such file or directory\n\n")
        << "a link that leads nowhere";
#endif
}

}  // namespace
