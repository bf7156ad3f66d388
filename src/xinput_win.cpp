// How input is read and drawing reaches the screen on Windows: the library's
// window thread takes input as Windows delivers it, and a blit reaches the
// window when it is made. Nothing is left to do.

#include "xinput.h"

void read_x_input_on_arrival() {}

void send_x_output() {}
