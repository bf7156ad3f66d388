// Sending a composed frame to the screen: only the rectangles in which it
// differs from what the screen holds.
#ifndef FRAME_H
#define FRAME_H

#include <allegro.h>

// Makes `dest` show `frame` (both the same size). On an 8-bit linear
// destination the two are compared row by row, the view (x below 256) and
// the panel apart, and only bands of changed rows, each cut to the columns
// that changed, are blitted; anything else gets the whole frame.
void send_frame(BITMAP *frame, BITMAP *dest);

#endif
