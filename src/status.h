// The status panel and the title banner with its cycling colour.
#ifndef STATUS_H
#define STATUS_H

// Text on scr in the 8x8 font, over its shadow in c2 one pixel down and right.
void shad_textout(const char *t, int x, int y, int c1, int c2);
// The five rows of state at x 260, y 400..432 on scr; leaves the file offset
// under the pointer (0 right of the view or with no file) in `a`.
void show_info();
// The name, version and credit line centred on the banner panel in colour c
// (c - 64 while the panel is pressed), then one step of the colour cycle.
void copyright_message(int c);

#endif
