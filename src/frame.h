// The frame: composing it from the background and sending it to the screen,
// both only where something was drawn since.
#ifndef FRAME_H
#define FRAME_H

#include <allegro.h>

// Everything that draws on scr, scr2 or `shown` says where, so that the
// compose and the send can leave the rest alone. The rectangle is clipped
// to the screen; drawing more than was said is the one thing that must
// never happen, saying more than was drawn only costs a little time.
void frame_drawn(int x, int y, int w, int h);

// The whole of scr, scr2 or `shown` was drawn on (a screen of its own,
// a bitmap cleared, a screen bitmap exchanged).
void frame_drawn_whole();

// Makes scr equal to the background scr2 again wherever it was drawn on.
void compose_frame();

// Makes the window show `frame` (in the program scr): only the rows drawn
// on or composed since the last frame are compared with `shown`, the view
// (x below 256) and the panel apart, and only bands of changed rows, each
// cut to the columns that changed, are copied into `shown` and put on the
// screen; a frame that is not 640x480 8-bit rows is sent whole.
void send_frame(BITMAP *frame);

#endif
