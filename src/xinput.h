// How the library's X thread looks for input, and when the program's
// drawing reaches the X server.
#ifndef XINPUT_H
#define XINPUT_H

// Once the screen is set up under X (it is acquired for a moment): the
// library's thread then reads the X connection without a round trip to the
// server and handles input only when some has arrived, so that an idle
// program does not wake the X server.
void read_x_input_on_arrival();

// Sends what the library has queued for the X server now; nothing without X.
// Called after each frame: the library leaves its requests in Xlib's buffer,
// which its thread flushes only when it next looks for input (every 10 ms).
void send_x_output();

#endif
