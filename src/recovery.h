// Stops from outside: the signals that ask the program to end (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT) and the loss of the X display. Unsaved changes are
// then kept in a recovery file, `<name>.save` (or `.save.1`, `.save.2`, ...)
// beside the loaded file, and the program ends with a message on the terminal.
//
// Exit status of a stop: 0 after a signal with nothing unsaved, 1 after the
// loss of the display with nothing unsaved, 2 when the unsaved changes are in
// a recovery file, 3 when no recovery file could be written.
//
// start_library and watch_display speak to the system: they are stops.cpp's
// (POSIX and X) and stops_win.cpp's (Windows); the rest is recovery.cpp's.
#ifndef RECOVERY_H
#define RECOVERY_H

#include <string>

// The first step of start-up: until watch_for_stops, a stop signal ends the
// program at once with status 0 and its message, since nothing can be
// unsaved yet and the library does not hold the screen.
void end_at_once_on_stops();

// allegro_init, during which the library puts handlers of its own in the
// place of the program's for SIGTERM, SIGINT and SIGQUIT (taking the
// half-started library down from inside the signal): the stop signals are
// held back until the program's handling is in place again, and the threads
// the library starts never take them. Returns what allegro_init returned.
int start_library();

// Before install_keyboard: turns off the library's exit on Ctrl+Alt+End and
// makes the stop signals set stop_request, for the waits to act on.
void watch_for_stops();

// After set_gfx_mode: a broken connection to the X server ends the program
// through display_lost instead of the X library's exit.
void watch_display();

// Called by every wait once stop_request is set: keeps the unsaved changes,
// leaves the library (while the display is there) and ends the program.
[[noreturn]] void end_stopped();

// Ends the program with the stop's outcome from a thread that must not take
// the library down (the X display is gone, or the main thread may be waiting
// on this one): the recovery file written where there are unsaved changes,
// the message said, and _exit with the stop's status.
[[noreturn]] void end_stopped_at_once();

// The X server is gone; called on whichever thread found it. The main thread
// ends the program at its next wait; should it not get there in a second (it
// may be stuck in a call into the X library), this thread does it.
[[noreturn]] void display_lost();

// Around work that replaces the buffer or reads it at length (the swap of a
// load, a save), which must not draw on the screen: a stop waits for it to end.
void begin_buffer_work();
void end_buffer_work();

// Writes the whole buffer to a new recovery file of the loaded file: beside
// it, else in the current folder; never over anything that exists, and never
// under its name before it is whole and flushed. It has the file's group and
// is no more open than the file. Returns the absolute path written, or ""
// (errno says why).
std::string write_recovery();

// After a load that the user asked for (at start-up, in the chooser): when a
// recovery file lies beside the loaded file, says so in the message box until
// a key is pressed. The recovery file is left alone.
void tell_of_recovery_files();

#endif
