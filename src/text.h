// Text with a transparent background. The library's own 8x8 font is drawn
// from a table of its glyph rows, eight pixels of a row in one operation,
// on 8-bit memory bitmaps; everything else is handed to the library.
#ifndef TEXT_H
#define TEXT_H

#include <allegro.h>

// The same pixels as textout_ex(bmp, f, s, x, y, colour, -1), clipping included.
void draw_text(BITMAP *bmp, FONT *f, const char *s, int x, int y, int colour);

// The same pixels as textout_centre_ex(bmp, f, s, x, y, colour, -1).
void draw_text_centre(BITMAP *bmp, FONT *f, const char *s, int x, int y, int colour);

#endif
