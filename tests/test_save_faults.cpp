// Saves that fail, driven through the main loop as a user meets them: paint,
// S and Y (or F2), and one of the save's system calls fails. Whatever step
// fails, the file on disk stays as it was, no temporary file is left behind,
// the message box says that nothing was saved and waits for a key, the change
// still counts as unsaved, and the program runs on.

#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "harness.h"
#include "main.h"
#include "platform.h"
#include "resources.h"
#include "stylefile.h"

namespace fs = std::filesystem;

namespace {

// Whether `screen` shows the message box with these two lines: drawing it
// once more over what is on view changes nothing in the box.
bool screen_shows_box(const char *line1, const char *line2)
{
    BITMAP *box = RES_BITMAP(MESSAGE_BOX);
    BITMAP *shown = screen;
    BITMAP *again = create_bitmap(shown->w, shown->h);
    blit(shown, again, 0, 0, 0, 0, shown->w, shown->h);
    screen = again;
    message_box(line1, line2);
    screen = shown;
    bool same = true;
    for (int y = 95; y < 95 + box->h && same; y++)
        same = memcmp(again->line[y] + 295, shown->line[y] + 295, box->w) == 0;
    destroy_bitmap(again);
    return same;
}

// Polls that found the failure on screen while the program waited.
const char *watched_line1 = nullptr;
const char *watched_line2 = nullptr;
int polls_showing = 0;
void (*scripted_feed)() = nullptr;

void watching_feed()
{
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
        save_calls = real_save_calls;
        failing_step = save_step::none;
        watched_line1 = watched_line2 = nullptr;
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

std::string step_name(const ::testing::TestParamInfo<save_step> &i)
{
    static const char *const names[] = {"none", "create", "write", "sync", "close", "rename"};
    return names[(int)i.param];
}

INSTANTIATE_TEST_SUITE_P(EachStep, SaveFaults,
                         ::testing::Values(save_step::create, save_step::write, save_step::sync, save_step::close,
                                           save_step::rename),
                         step_name);

}  // namespace
