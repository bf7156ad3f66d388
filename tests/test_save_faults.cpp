// Saves that fail, driven through the main loop as a user meets them: paint,
// S and Y (or F2), and one of the save's system calls fails. Whatever step
// fails, the file on disk stays as it was, no temporary file is left behind,
// the message box says that nothing was saved and waits for a key, the change
// still counts as unsaved, and the program runs on. A file that may not be
// written says so; a write in place that fails half-way says where the old
// bytes are; and a file that someone else changed on disk since the load is
// saved over only after a second question.

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "gry_writer.h"
#include "harness.h"
#include "pace.h"
#include "resources.h"
#include "shell.h"
#include "stylefile.h"
#include "undo.h"

namespace fs = std::filesystem;

namespace {

// Polls that found the failure on screen while the program waited.
const char *watched_line1 = nullptr;
const char *watched_line2 = nullptr;
int polls_showing = 0;
void (*scripted_feed)() = nullptr;
// When set, the second line watched for is the kept copy's path as the box shows it.
bool watch_kept_copy = false;
char kept_copy_shown[32];

void watching_feed()
{
    if (watch_kept_copy) {
        cut_name(kept_copy_shown, sizeof kept_copy_shown, save_kept_copy, 29);
        watched_line2 = kept_copy_shown;
    }
    if (watched_line1 && screen_shows_box(watched_line1, watched_line2))
        polls_showing++;
    scripted_feed();
}

class SaveFaults : public KaldixTest, public ::testing::WithParamInterface<save_step> {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        load_test_style(8);
        original = read_data_file("style001.gry");
        scripted_feed = input_feed;
        input_feed = watching_feed;
        polls_showing = 0;
        watched_line1 = watched_line2 = nullptr;
    }
    void TearDown() override
    {
#ifndef _WIN32  // the POSIX save's calls
        save_calls = real_save_calls;
#endif
        failing_step = save_step::none;
        watched_line1 = watched_line2 = nullptr;
        watch_kept_copy = false;
        KaldixTest::TearDown();
    }

    std::set<std::string> data_dir_names() const
    {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(data_dir))
            names.insert(e.path().filename().string());
        return names;
    }

    // A pixel painted with the left button, away from the buttons.
    void paint_a_pixel()
    {
        script({{{}, 40, 30, 1}, {{}, 600, 470, 0}});
        run_passes(2);
        ASSERT_EQ(file_edited, 1);
        ASSERT_NE(std::vector<uint8_t>(mem, mem + GRY.len), original);
    }

    // One pass with `command` held: the question (when asked) answered Y,
    // then any message taken away with a key press, then quiet passes.
    void run_command(int command, bool asks)
    {
        const input_state rest{{}, 600, 470, 0};
        script({{{command}, 600, 470, 0}, rest});
        if (asks)
            script({{{KEY_Y}, 600, 470, 0}, rest});
        script({{{KEY_ENTER}, 600, 470, 0}});
        script_repeat(rest, 3);
        run_script();
    }

    // ESC with unsaved changes asks first; N keeps the program running.
    void expect_quit_asks()
    {
        const input_state rest{{}, 600, 470, 0};
        script({{{KEY_ESC}, 600, 470, 0}, rest, {{KEY_N}, 600, 470, 0}, rest, rest});
        run_script();
        EXPECT_EQ(quit, 0) << "the quit question was not asked";
    }

    std::vector<uint8_t> original;
};

// The failing steps are calls of the POSIX save (save_ops); the Windows save
// calls Windows itself, and these cases are not built for it.
#ifndef _WIN32
TEST_P(SaveFaults, SaveOverTheOriginalThatFailsKeepsTheFileAndTheChange)
{
    paint_a_pixel();
    const std::vector<uint8_t> edited(mem, mem + GRY.len);
    save_calls = failing_save_calls;
    failing_step = GetParam();
    watched_line1 = "ERROR: FILE NOT SAVED!";
    watched_line2 = "PRESS A KEY TO GO ON";

    run_command(KEY_S, true);

    EXPECT_GT(polls_showing, 0) << "the failure was never on screen";
    EXPECT_EQ(read_data_file("style001.gry"), original);
    EXPECT_EQ(data_dir_names(), std::set<std::string>{"style001.gry"});
    EXPECT_EQ(file_edited, 1);
    EXPECT_EQ(std::vector<uint8_t>(mem, mem + GRY.len), edited);
    expect_quit_asks();

    // Once the fault is gone the same command saves.
    failing_step = save_step::none;
    watched_line1 = nullptr;
    run_command(KEY_S, true);
    EXPECT_EQ(read_data_file("style001.gry"), edited);
    EXPECT_EQ(file_edited, 0);
    EXPECT_EQ(data_dir_names(), std::set<std::string>{"style001.gry"});
}

TEST_P(SaveFaults, TemporarySaveThatFailsLeavesNoFileAndSaysSo)
{
    paint_a_pixel();
    save_calls = failing_save_calls;
    failing_step = GetParam();
    watched_line1 = "ERROR: TEMP.GRY NOT SAVED!";
    watched_line2 = "PRESS A KEY TO GO ON";

    run_command(KEY_F2, false);

    EXPECT_GT(polls_showing, 0) << "the failure was never on screen";
    EXPECT_EQ(data_dir_names(), std::set<std::string>{"style001.gry"});
    EXPECT_EQ(read_data_file("style001.gry"), original);
    EXPECT_EQ(file_edited, 1);
    expect_quit_asks();
}

// A fault-free save through the same driver takes the other way: nothing is
// reported, which shows that the watch above sees what it claims to.
TEST_F(SaveFaults, SaveThatWorksShowsNoFailure)
{
    paint_a_pixel();
    save_calls = failing_save_calls;
    watched_line1 = "ERROR: FILE NOT SAVED!";
    watched_line2 = "PRESS A KEY TO GO ON";
    run_command(KEY_S, true);
    EXPECT_EQ(polls_showing, 0);
    EXPECT_EQ(file_edited, 0);
    EXPECT_EQ(read_data_file("style001.gry"), std::vector<uint8_t>(mem, mem + GRY.len));
}
#endif

TEST_F(SaveFaults, FileThatMayNotBeWrittenSaysItIsReadOnly)
{
    paint_a_pixel();
    const std::string path = data_dir + "style001.gry";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    watched_line1 = "ERROR: FILE IS READ-ONLY!";
    watched_line2 = "PRESS A KEY TO GO ON";
    run_command(KEY_S, true);
    EXPECT_GT(polls_showing, 0) << "the read-only message was never on screen";
    EXPECT_EQ(read_data_file("style001.gry"), original);
    EXPECT_EQ(file_edited, 1);
    expect_quit_asks();

    // A read-only temp.gry is refused the same way, and says which file it is.
    write_data_file("temp.gry", original);
    ASSERT_EQ(chmod((data_dir + "temp.gry").c_str(), 0444), 0);
    polls_showing = 0;
    watched_line1 = "ERROR: TEMP.GRY READ-ONLY!";
    run_command(KEY_F2, false);
    EXPECT_GT(polls_showing, 0) << "the read-only message was never on screen";
    EXPECT_EQ(read_data_file("temp.gry"), original);
}

TEST_F(SaveFaults, WriteInPlaceThatFailsHalfWayShowsWhereTheOldBytesAre)
{
#ifdef _WIN32
    GTEST_SKIP() << "the failing write is a call of the POSIX save (save_ops)";
#else
    // A second name makes the save write the file in place.
    ASSERT_EQ(link((data_dir + "style001.gry").c_str(), (data_dir + "other.gry").c_str()), 0);
    paint_a_pixel();
    const std::vector<uint8_t> edited(mem, mem + GRY.len);
    save_calls = failing_save_calls;
    failing_step = save_step::write_at;
    watched_line1 = "SAVE FAILED! OLD DATA KEPT IN";
    watch_kept_copy = true;
    testing::internal::CaptureStderr();
    run_command(KEY_S, true);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_GT(polls_showing, 0) << "the kept copy was never shown";
    ASSERT_EQ(save_fault, SAVE_PARTLY_WRITTEN);
    EXPECT_EQ(read_host_file(save_kept_copy), original);
    EXPECT_NE(said.find(save_kept_copy), std::string::npos) << said;
    EXPECT_EQ(file_edited, 1);
    EXPECT_EQ(std::vector<uint8_t>(mem, mem + GRY.len), edited);
    // The file on disk is now half of each: no state of the history is what
    // it holds, so taking the paint back leaves the data changed too.
    int64_t first, last;
    ASSERT_EQ(history_undo(&first, &last), 1);
    EXPECT_EQ(file_edited, 1) << "undone to the load while the file on disk is torn";
    ASSERT_EQ(history_redo(&first, &last), 1);

    // The half-written file is this program's own doing: the next save asks
    // nothing more than the save question and writes the file whole.
    failing_step = save_step::none;
    watch_kept_copy = false;
    watched_line1 = nullptr;
    const std::string kept = save_kept_copy;
    run_command(KEY_S, true);
    EXPECT_EQ(read_data_file("style001.gry"), edited);
    EXPECT_EQ(read_data_file("other.gry"), edited);
    EXPECT_EQ(file_edited, 0);
    EXPECT_EQ(data_dir_names(), (std::set<std::string>{"style001.gry", "other.gry",
                                                       fs::path(kept).filename().string()}));
#endif
}

#ifndef _WIN32
// Sets the file's modification time to the recorded one plus `ns`.
void set_mtime(const std::string &path, long long mtime_ns)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = (time_t)(mtime_ns / 1000000000LL);
    times[0].tv_nsec = times[1].tv_nsec = (long)(mtime_ns % 1000000000LL);
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct change_case {
    const char *what;
    // Changes the loaded file on disk as another program would, given its
    // path and the bytes it held.
    void (*change)(const std::string &path, const std::vector<uint8_t> &bytes, long long mtime_ns);
};

const change_case changes[] = {
    {"rewritten in place with the same size, a nanosecond later",
     [](const std::string &path, const std::vector<uint8_t> &bytes, long long mtime_ns) {
         std::vector<uint8_t> other = bytes;
         other[100] ^= 0xff;
         ASSERT_TRUE(write_bytes(path, other));
         set_mtime(path, mtime_ns + 1);
     }},
    {"replaced by another file of the same size and time",
     [](const std::string &path, const std::vector<uint8_t> &bytes, long long mtime_ns) {
         std::vector<uint8_t> other = bytes;
         other[100] ^= 0xff;
         ASSERT_TRUE(write_bytes(path + ".new", other));
         set_mtime(path + ".new", mtime_ns);
         ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
     }},
    {"grown by a byte, the time set back",
     [](const std::string &path, const std::vector<uint8_t> &bytes, long long mtime_ns) {
         std::vector<uint8_t> other = bytes;
         other.push_back(1);
         ASSERT_TRUE(write_bytes(path, other));
         set_mtime(path, mtime_ns);
     }},
};
#endif

// Windows keeps a file's times in steps of 100 ns, and these changes are
// made a nanosecond apart (test_safewrite_win.cpp has Windows' own).
const char *const nanosecond_times = "file times are set to the nanosecond with utimensat";

TEST_F(SaveFaults, FileChangedOnDiskIsSavedOverOnlyAfterASecondQuestion)
{
#ifdef _WIN32
    GTEST_SKIP() << nanosecond_times;
#else
    const std::string path = data_dir + "style001.gry";
    const input_state rest{{}, 600, 470, 0};
    const std::vector<uint8_t> first = original;
    for (const change_case &c : changes) {
        SCOPED_TRACE(c.what);
        write_data_file("style001.gry", first);
        load_file_gry("style001.gry");
        paint_a_pixel();
        const std::vector<uint8_t> edited(mem, mem + GRY.len);
        c.change(path, original, GRY.disk.mtime_ns);
        const std::vector<uint8_t> theirs = read_data_file("style001.gry");

        for (int answer : {KEY_N, KEY_ESC, KEY_Y}) {
            SCOPED_TRACE(answer);
            polls_showing = 0;
            watched_line1 = "FILE ON DISK HAS CHANGED!";
            watched_line2 = "SAVE OVER IT ANYWAY? (Y/N)";
            script({{{KEY_S}, 600, 470, 0},
                    rest,
                    {{KEY_Y}, 600, 470, 0},
                    rest,
                    {{answer}, 600, 470, 0}});
            script_repeat(rest, 3);
            run_script();
            EXPECT_GT(polls_showing, 0) << "the second question was never on screen";
            if (answer != KEY_Y) {
                EXPECT_EQ(read_data_file("style001.gry"), theirs);
                EXPECT_EQ(file_edited, 1);
            }
        }
        EXPECT_EQ(read_data_file("style001.gry"), edited);
        EXPECT_EQ(file_edited, 0);

        // Saved over by this program, the file is its own again: one question.
        watched_line1 = nullptr;
        mem[60] ^= 0x11;
        file_edited = 1;
        run_command(KEY_S, true);
        EXPECT_EQ(file_edited, 0);
        EXPECT_EQ(read_data_file("style001.gry"), std::vector<uint8_t>(mem, mem + GRY.len));
    }
#endif
}

TEST_F(SaveFaults, FileGoneFromDiskIsSavedWithoutAskingAgain)
{
    paint_a_pixel();
    ASSERT_EQ(unlink((data_dir + "style001.gry").c_str()), 0);
    run_command(KEY_S, true);
    EXPECT_EQ(file_edited, 0);
    EXPECT_EQ(read_data_file("style001.gry"), std::vector<uint8_t>(mem, mem + GRY.len));
}

TEST_F(SaveFaults, TemporarySaveOverTheLoadedTempGryCountsAsOwnSave)
{
#ifdef _WIN32
    GTEST_SKIP() << nanosecond_times;
#else
    load_test_style(8, "temp.gry");
    original = read_data_file("temp.gry");
    paint_a_pixel();
    run_command(KEY_F2, false);
    EXPECT_EQ(read_data_file("temp.gry"), std::vector<uint8_t>(mem, mem + GRY.len));
    EXPECT_EQ(loaded_file_changed(), 0);
    // Another program's save after that is seen.
    ASSERT_TRUE(write_bytes(data_dir + "temp.gry", original));
    set_mtime(data_dir + "temp.gry", GRY.disk.mtime_ns + 1);
    EXPECT_EQ(loaded_file_changed(), 1);
#endif
}

#ifndef _WIN32
std::string step_name(const ::testing::TestParamInfo<save_step> &i)
{
    static const char *const names[] = {"none", "create", "write", "sync", "close", "rename"};
    return names[(int)i.param];
}

INSTANTIATE_TEST_SUITE_P(EachStep, SaveFaults,
                         ::testing::Values(save_step::create, save_step::write, save_step::sync,
                                           save_step::close, save_step::rename),
                         step_name);
#endif

}  // namespace
