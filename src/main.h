// The application shell: start-up, the main loop's pass and the pieces of it
// that every feature leans on (the fatal exit, the input snapshot, the Y/N
// prompt and the message box).
#ifndef MAIN_H
#define MAIN_H

#include <allegro.h>

#include <cstddef>

// Ends the program: input handlers removed, graphics mode left, `error`
// printed unchanged on standard output, exit status 1.
[[noreturn]] void quit_error(const char *error);

// Copies the library's mouse state into mx, my, mb.
void interuptions();

// Draws the message box (datafile object 6) straight onto `screen` at
// (295, 95) with one or two lines of text; `line2` may be null. Neither this
// nor show_frame draws once the X display is lost.
void message_box(const char *line1, const char *line2);

// Writes `name` into out[size], cut to `room` characters: a name that does
// not fit keeps its start and ends in '~', so a cut name never passes for a
// whole one.
void cut_name(char *out, size_t size, const char *name, size_t room);

// The busy message "<verb> '<name>'" in the message box, the name cut to
// what the box holds.
void busy_message(const char *verb, const char *name);

// Whether either Control key is held.
int control_held();

// Spins until the key with this scan code is no longer held.
void wait_release(int scancode);

// The Y/N prompt: message box with both lines, wait for `opening_key` to be
// released, then the answer. Returns 1 for Y; 0 for N or ESC (after ESC is released).
int ask_yn(const char *line1, const char *line2, int opening_key);

// Shows a failure in the message box and keeps it up until a key is pressed
// and released, so that the user cannot miss it.
void report_failure(const char *line1, const char *line2);

// Makes the screen show scr, sending only what differs from what it holds;
// nothing once the X display is lost.
void show_frame();

// Makes `pal` the screen palette at once, without waiting for a retrace.
void show_palette(const RGB *pal);

// Draws the fixed parts of the background into scr2: colour chart, its label
// and the divider line.
void predraw_background();

// Creates the program's seven buttons and stores their ids.
void make_buttons();

// One pass of the main loop: its steps in their order. `quit` and
// `constant_zoom` are the loop's own state.
void main_pass(char &quit, char &constant_zoom);

// Runs passes, each after the next frame tick, until the user quits.
void main_loop();

#endif
