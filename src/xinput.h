// How the library's X thread looks for input.
#ifndef XINPUT_H
#define XINPUT_H

// Once the screen is set up under X (it is acquired for a moment): the
// library's thread then reads the X connection without a round trip to the
// server and handles input only when some has arrived, so that an idle
// program no longer wakes the X server.
void read_x_input_on_arrival();

#endif
