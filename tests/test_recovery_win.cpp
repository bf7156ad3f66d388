// The stops of the Windows build: a console's control event reaches the
// program as a stop, which it acts on at its next wait, the unsaved changes
// written whole into the recovery file beside the loaded one; before the
// waits take the stops, one ends the program at once. Each stop is named by
// the event it was.

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <allegro.h>
#define WIN32_LEAN_AND_MEAN
#include <winalleg.h>

#include "harness.h"
#include "pace.h"
#include "recovery.h"

namespace fs = std::filesystem;

namespace {

const input_state idle{{}, 600, 470, 0};

// Each poll of the script gives the control handler's thread a moment to
// hand the stop on; the script is the deadline.
void (*scripted_feed)() = nullptr;
void patient_feed()
{
    Sleep(10);
    scripted_feed();
}

}  // namespace

// The control handler that the program gives Windows (host_win.cpp).
BOOL WINAPI on_console_event(DWORD event);

namespace {

// Hands the control event to the program's handler as Windows does, on a
// thread of its own. (Wine sends no console event to a program without a
// terminal: GenerateConsoleCtrlEvent fails there.)
void send_console_event(DWORD event)
{
    std::thread([event] { on_console_event(event); }).detach();
}

struct event_case {
    DWORD event;
    const char *name;
};
const event_case events[] = {{CTRL_C_EVENT, "Ctrl+C"},
                             {CTRL_BREAK_EVENT, "Ctrl+Break"},
                             {CTRL_CLOSE_EVENT, "the closing of its console"},
                             {CTRL_LOGOFF_EVENT, "the end of the session"},
                             {CTRL_SHUTDOWN_EVENT, "the end of the session"}};

class StopEvent : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        load_test_style(8);
    }

    // The program's waits running when the control event comes, and how the
    // program ends.
    exit_result stopped_by(DWORD event)
    {
        return run_to_exit([&] {
            watch_for_stops();
            script_repeat(idle, 500);
            scripted_feed = input_feed;
            input_feed = patient_feed;
            send_console_event(event);
            run_script();
            printf("the program ran on");
        });
    }
};

TEST_F(StopEvent, ControlEventWritesTheBufferIntoTheRecoveryFile)
{
    script({{{}, 40, 30, 1}, idle});
    run_passes(2);
    ASSERT_EQ(file_edited, 1);
    const std::vector<uint8_t> buffer(mem, mem + GRY.len);
    const std::string recovery = data_dir + "style001.gry.save";
    for (const event_case &c : events) {
        SCOPED_TRACE(c.name);
        exit_result r = stopped_by(c.event);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_EQ(r.output, std::string("KALDIX was stopped by ") + c.name +
                                ".\nThe unsaved changes are in the recovery file " + recovery +
                                "\n");
        EXPECT_EQ(read_host_file(recovery), buffer);
        fs::remove(recovery);
    }
}

TEST_F(StopEvent, ControlEventWithNothingUnsavedEndsTheProgramWithoutAFile)
{
    for (const event_case &c : events) {
        SCOPED_TRACE(c.name);
        exit_result r = stopped_by(c.event);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, std::string("KALDIX was stopped by ") + c.name +
                                ".\nThere were no unsaved changes.\n");
        EXPECT_FALSE(fs::exists(data_dir + "style001.gry.save"));
    }
}

TEST_F(StopEvent, ControlEventBeforeTheWaitsTakeThemEndsTheProgramAtOnce)
{
    for (const event_case &c : events) {
        SCOPED_TRACE(c.name);
        exit_result r = run_to_exit([&] {
            end_at_once_on_stops();
            send_console_event(c.event);
            for (int polls = 0; polls < 500; polls++)
                Sleep(10);
            printf("the program ran on");
        });
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, std::string("KALDIX was stopped by ") + c.name +
                                ".\nThere were no unsaved changes.\n");
    }
}

}  // namespace
