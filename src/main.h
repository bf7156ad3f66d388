// The unit main: the entry and start-up (main.cpp), the main loop's pass
// with its commands and the background and buttons it sets up (main_pass.cpp),
// the global state (main_state.cpp), the shell's shared pieces (main_shell.h)
// and the fatal exit (main_fatal.cpp). This header is the pass's.
#ifndef MAIN_H
#define MAIN_H

#include "main_shell.h"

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
