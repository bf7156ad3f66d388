// Text with a transparent background. The library's own 8x8 font is drawn
// from a table of its glyph rows, eight pixels of a row in one operation,
// on 8-bit memory bitmaps; everything else is handed to the library.
#ifndef TEXT_H
#define TEXT_H

#include <allegro.h>

#include <cstddef>
#include <string>

// The same pixels as textout_ex(bmp, f, s, x, y, colour, -1), clipping included.
void draw_text(BITMAP *bmp, FONT *f, const char *s, int x, int y, int colour);

// The same pixels as textout_centre_ex(bmp, f, s, x, y, colour, -1).
void draw_text_centre(BITMAP *bmp, FONT *f, const char *s, int x, int y, int colour);

// `text` as the screen shows it: each character that the 8x8 font draws
// unlike any character below it as itself; anything else as a visible escape
// in ASCII, "\xNN" for a control character or a byte outside well-formed
// UTF-8, "\uNNNN" (or "\UNNNNNNNN") for a character the font lacks or draws
// like another one. A backslash that would read as the start of an escape is
// doubled, so no two texts show alike.
std::string shown_text(const char *text);

// The characters a shown_text takes on the screen.
size_t shown_width(const std::string &shown);

// The most characters of a shown_text from its start, or up to its end, that
// take at most `room` characters: a character or an escape is never cut.
std::string shown_start(const std::string &shown, size_t room);
std::string shown_end(const std::string &shown, size_t room);

#endif
