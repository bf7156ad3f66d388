// The frame pace and the waits: the one place where every loop that shows
// frames or spins for input waits, polls the input and acts on a stop.
#ifndef PACE_H
#define PACE_H

// Starts the steady 70 Hz frame pace from now.
void start_frame_clock();

// Waits for the next tick of the frame clock; called once per pass by every
// loop that shows frames. The first two calls after the clock is started
// return at once, so that the first frames show as soon as they are ready.
// Before the clock is started it gives up the processor once and returns,
// so that nothing waits forever.
void wait_frame();

// Gives up the processor once; called each time through a spin that waits for
// the keyboard or the mouse. Both waits end the program through
// stop_handler when a stop was asked for.
void wait_input();

// What the waits call once stop_request is set; never returns. The stop
// handling sets it when it is installed (recovery.h), so that the waits,
// which everything goes through, depend on nothing above them.
extern void (*stop_handler)();

// Tests replace the real input with a scripted one: when set, wait_frame and
// wait_input call this instead of waiting, and it sets key[], mouse_x,
// mouse_y and mouse_b to the next scripted state.
extern void (*input_feed)();

// Set by the window's close box; the main loop treats it as the quit command.
extern volatile int close_requested;

#endif
