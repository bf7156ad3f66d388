// The frame pace against the monotonic clock, and the waits that poll the
// input and act on a stop.

#include "pace.h"

#include <allegro.h>

#include <chrono>

#include "platform.h"
#include "state.h"

void (*input_feed)() = nullptr;
volatile int close_requested = 0;

// The pace is kept against the monotonic clock and each pass sleeps, with
// the library's rest, for the time left until its tick: a counter polled
// with rest(1) would wake the program a thousand times a second.
using pace_clock = std::chrono::steady_clock;
static const pace_clock::duration frame_period =
    std::chrono::duration_cast<pace_clock::duration>(std::chrono::duration<double>(1.0 / 70));
static pace_clock::time_point next_frame;
static bool clock_running = false;
// The first pass shows the panel and the second the whole main screen:
// neither waits for a tick, and the pace counts from the second on.
static int unpaced_frames = 0;

void start_frame_clock()
{
    next_frame = pace_clock::now();
    clock_running = true;
    unpaced_frames = 2;
    start_fine_timer();
}

static void pace()
{
    if (input_feed) {
        input_feed();
        return;
    }
    if (!clock_running) {
        rest(1);
        return;
    }
    if (unpaced_frames > 0) {
        unpaced_frames--;
        next_frame = pace_clock::now();
        return;
    }
    next_frame += frame_period;
    pace_clock::time_point now = pace_clock::now();
    if (next_frame < now - frame_period) {
        // Far behind (the program was stopped, or a save took long): start
        // the pace again from here rather than racing to catch up.
        next_frame = now;
        return;
    }
    if (next_frame > now) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(next_frame - now);
        rest((unsigned int)((left.count() + 999) / 1000));
    }
}

void (*stop_handler)() = nullptr;

// Every wait ends by looking at the stop request, so that a stop is acted on
// within a frame wherever the program waits.
void wait_frame()
{
    pace();
    if (stop_request && stop_handler)
        stop_handler();
}

void wait_input()
{
    if (input_feed)
        input_feed();
    else
        rest(1);
    if (stop_request && stop_handler)
        stop_handler();
}
