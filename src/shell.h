// The shell's shared pieces, which every feature leans on: the fatal exit,
// the input snapshot, the message box with its busy messages, failure
// reports and Y/N prompt, the release waits, and showing a frame or a
// palette. They sit below every feature and call none of them.
#ifndef SHELL_H
#define SHELL_H

#include <allegro.h>

#include <cstddef>

// Ends the program: input handlers removed, graphics mode left, `error`
// printed unchanged on standard output, exit status 1.
// Defined on its own in fatal.cpp, so that a build that must not end
// the process (the fuzz targets) links its own instead.
[[noreturn]] void quit_error(const char *error);

// quit_error with a message made from a printf format and its arguments.
[[noreturn]] void quit_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Copies the library's mouse state into mx, my, mb, the position divided by
// the window's factor and less the buttons held from a sub-loop, and counts
// it in snapshots; every button and key held from one that is up again is
// let go.
void interuptions();

// The buttons and keys held now become held from a sub-loop (state.h), and
// the rest of this pass sees no button: its snapshot is from before. Every
// sub-loop calls it as it hands the pass back, so that what answered it does
// not also paint, pick, press or command in the main screen; the chooser and
// the help screen also as they begin, so that the click that opened them
// does not answer them.
void hold_input();

// Whether the key with this scan code is held as a command of the main
// screen: a key held from a sub-loop is not, until it has been released.
int command_key(int scancode);

// Draws the message box (datafile object 6) over what the window shows, at
// (MESSAGE_X, MESSAGE_Y) of `shown`, with one or two lines of text, and puts
// it on the screen at once; `line2` may be null.
// Neither this nor show_frame draws once the X display is lost.
void message_box(const char *line1, const char *line2);

// Writes `name` as the screen shows it (text.h: shown_text) into out[size],
// cut to `room` characters: a name that does not fit keeps its start and ends
// in '~', so a cut name never passes for a whole one. A character takes up to
// four bytes of `out`; one that does not fit is left out whole.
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

// Shows a failure or a note in the message box and keeps it up until a key
// is pressed and released, so that the user cannot miss it.
void message_until_key(const char *line1, const char *line2);

// Makes the screen show scr, sending only what differs from what it holds.
void show_frame();

// Makes `pal` the screen palette at once, without waiting for a retrace.
void show_palette(const RGB *pal);

#endif
