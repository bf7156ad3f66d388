// How the stops reach the program on POSIX systems with X (stops_win.cpp is
// the Windows sibling; what follows from a stop is recovery.cpp's). The
// library's start puts handlers of its own in place of the program's, so it
// runs with the stop signals held back. A lost X display is reported by the
// X library on the thread whose call found it, usually the library's own X
// thread: returning from that report would make the X library call exit(),
// and the library's exit handler would then take the screen down while the
// main thread draws on it. The report therefore never returns.

#include <X11/Xlib.h>
#include <allegro.h>

#include <csignal>
#include <pthread.h>

#include "platform.h"
#include "recovery.h"

namespace {

int on_io_error(Display *) { display_lost(); }

}  // namespace

int start_library()
{
    sigset_t before;
    // Threads the library starts meanwhile keep the signals held back for
    // good, so that they always reach this thread's handling.
    hold_back_stops(before);
    const int started = allegro_init();
    // allegro_exit puts the handlers back that it found here: the program's.
    end_at_once_on_stops();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void watch_display() { XSetIOErrorHandler(on_io_error); }
