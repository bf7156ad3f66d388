// Stops from outside: the signals that ask the program to end (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT) and the loss of the X display. Unsaved changes are
// then kept in a recovery file, `<name>.save` (or `.save.1`, `.save.2`, ...)
// beside the loaded file, and the program ends with a message on the terminal.
//
// Exit status of a stop: 0 after a signal with nothing unsaved, 1 after the
// loss of the display with nothing unsaved, 2 when the unsaved changes are in
// a recovery file, 3 when no recovery file could be written.
#ifndef RECOVERY_H
#define RECOVERY_H

#include <string>

// Before install_keyboard: turns off the library's exit on Ctrl+Alt+End and
// makes the stop signals set stop_request.
void watch_for_stops();

// After set_gfx_mode: a broken connection to the X server ends the program
// through display_lost instead of the X library's exit.
void watch_display();

// Called by every wait once stop_request is set: keeps the unsaved changes,
// leaves the library (while the display is there) and ends the program.
[[noreturn]] void end_stopped();

// The X server is gone; called on whichever thread found it. The main thread
// ends the program at its next wait; should it not get there in a second (it
// may be stuck in a call into the X library), this thread does it.
[[noreturn]] void display_lost();

// Around work that replaces the buffer or reads it at length (the swap of a
// load, a save), which must not draw on the screen: a stop waits for it to end.
void begin_buffer_work();
void end_buffer_work();

// Writes the whole buffer to a newly created recovery file of the loaded
// file: beside it, else in the current folder; never over anything that
// exists. Returns the absolute path written, or "" (errno says why).
std::string write_recovery();

// After a load: when a recovery file lies beside the loaded file, says so in
// the message box until a key is pressed. The recovery file is left alone.
void tell_of_recovery_files();

#endif
