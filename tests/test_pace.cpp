// The waits: each polls the scripted input once, and none waits for good
// before the frame clock is started.

#include "harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "pace.h"

namespace {

int feed_calls = 0;

TEST(Pacing, WaitsPollTheFeedOnceEach)
{
    feed_calls = 0;
    input_feed = [] { feed_calls++; };
    wait_frame();
    EXPECT_EQ(feed_calls, 1);
    wait_input();
    EXPECT_EQ(feed_calls, 2);
    input_feed = nullptr;
}

TEST(Pacing, WaitsWithoutFeedOrClockReturn)
{
    // The library's null system can rest but has no timer, so the frame
    // clock is never started here: a wait must still come back.
    exit_result r = run_to_exit([] {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        input_feed = nullptr;
        wait_frame();
        wait_input();
        printf("returned");
    });
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.output, "returned");
}

}  // namespace
