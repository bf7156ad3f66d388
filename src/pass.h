// The main loop's pass: its steps in their order, the commands it runs, and
// the background and buttons it sets up before the first pass.
#ifndef PASS_H
#define PASS_H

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
