// The library's X thread runs every 10 ms and each time syncs with the X
// server before it looks at the events queued: a round trip, a hundred a
// second, that keeps the server busy while nothing happens on screen. The
// library lets a program put its own handler in that place. This one sends
// what is buffered and reads what has arrived without waiting for a reply,
// and hands over to the library's own handling (sync included) only when
// events are there, so input, exposure and a lost display get the library's
// own handling as soon as the server has sent them.
#include "xinput.h"

#include <allegro.h>
#include <xalleg.h>

static void handle_arrived_input()
{
    // While the library moves the X pointer itself (mouse mickeys), its
    // handler must run each time to end that mode on schedule.
    if (_xwin.mouse_warped || XEventsQueued(_xwin.display, QueuedAfterFlush) > 0)
        _xwin_private_handle_input();
}

void read_x_input_on_arrival()
{
    // Acquiring the screen takes the library's X lock, under which its
    // thread reads the handler. A driver that brings a handler of its own
    // keeps it.
    acquire_screen();
    if (_xwin.display && !_xwin_input_handler)
        _xwin_input_handler = handle_arrived_input;
    release_screen();
}

void send_x_output()
{
    if (!_xwin.display)
        return;
    XLOCK();
    XFlush(_xwin.display);
    XUNLOCK();
}
