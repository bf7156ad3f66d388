// How the stops reach the program on Windows (the sibling of stops.cpp; what
// follows from a stop is recovery.cpp's). The stops are the console's
// control events (host_win.cpp hands them on as the stop signals: Ctrl+C,
// Ctrl+Break, the closing of the console, the end of the session), taken on
// a thread that Windows starts for each. The window is the program's own:
// there is no display to lose. A program with a window hears of the end of
// the session through the window alone (WM_ENDSESSION, on the library's
// window thread), and Windows ends it as soon as that message is answered.
// The main thread is given a moment to end the program from its next wait;
// it may be held up by this very thread (a blit into the window), so after
// that the window thread ends the program itself, with the outcome the main
// thread would have had, always with _exit.

#include <allegro.h>
#define WIN32_LEAN_AND_MEAN
#include <winalleg.h>

#include <csignal>

#include "recovery.h"
#include "state.h"

namespace {

// How long the end of the session leaves the main thread to notice it at its
// next wait, which comes once a frame.
const DWORD main_thread_grace_ms = 1000;

// The library's window thread calls this with each message of the window
// first; the library handles every message for which it returns nonzero.
int on_window_message(HWND, UINT message, WPARAM ending, LPARAM, int *)
{
    if (message != WM_ENDSESSION || !ending)
        return 1;
    if (!stop_request)
        stop_request = SIGTERM;
    Sleep(main_thread_grace_ms);
    end_stopped_at_once();
}

}  // namespace

int start_library()
{
    // The library's signal handlers on Windows are for crashes alone; the
    // console's stop requests stay the program's.
    return allegro_init();
}

void watch_display() { win_set_msg_pre_proc(on_window_message); }
