// The status panel and the title banner with its cycling colour.
#ifndef STATUS_H
#define STATUS_H

#include <cstddef>
#include <string>

#include "screen.h"

// Text on scr in the 8x8 font, over its shadow in c2 one pixel down and right.
void shad_textout(const char *t, int x, int y, int c1, int c2);
// The five rows of state from (STATUS_X, STATUS_Y) down on scr.
void show_info();

// Characters of the 8x8 font from the panel's STATUS_X to the screen's right edge.
const size_t STATUS_ROOM = (SCREEN_WIDTH - STATUS_X) / 8;

// The file offset under the pointer as the panel shows it: 0 right of the
// view or with no file, else not limited to the file.
long long mouse_offset();

// The panel's file row "File:<path><name> (<size> bytes)", path and name as
// the screen shows them (text.h: shown_text); when it is longer than
// STATUS_ROOM characters, the path is cut from its start behind "..." (and
// after it the name's start), so that the name's end and the size always show.
std::string file_row(const char *path, const char *name, long long size);
// The name, version and credit line centred on the banner panel in colour c
// (c - 64 while the panel is pressed), then one step of the colour cycle.
void copyright_message(int c);

#endif
