// Magnifying one rectangle of a bitmap onto another, as the zoom window does.
#ifndef MAGNIFY_H
#define MAGNIFY_H

#include <allegro.h>

// The same pixels as stretch_blit with these arguments. Between 8-bit memory
// bitmaps, with the source rectangle inside its bitmap and the destination
// inside the clip rectangle, the library's own pixel mapping is read once
// per size and each source row is drawn once and then copied; anything else
// is the library's.
void magnify(BITMAP *src, BITMAP *dst, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
             int dh);

#endif
