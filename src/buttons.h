// Bevelled buttons drawn straight onto a bitmap every frame; the same call
// that draws a set works out which of its buttons is pressed.
#ifndef BUTTONS_H
#define BUTTONS_H

#include <allegro.h>

struct booton {
    signed char set;          // button set (screen) the button belongs to
    signed char on;           // slot in use
    int x, y;                 // top-left corner
    signed char tbut;         // text button: its box follows its caption
    char text[256];           // caption; empty for a text-less button
    FONT *font;               // caption font (not owned)
    signed char text_col;     // caption colour
    signed char text_selcol;  // caption colour under the pointer when hover is set
    int width, height;        // text-less button: right edge at x + width, bottom at y + height
    signed char col;          // fill colour
    signed char topcol;       // top and left edges when raised
    signed char botcol;       // bottom and right edges when raised
    signed char greyed;       // caption drawn in grey_col
    signed char grey_col;
    signed char pressable;  // the button can become pressed
    signed char pressed;    // set by the last draw_buttons of this button's set
    signed char stuck;      // drawn sunken whatever the pointer does
    signed char hover;      // caption changes colour under the pointer
};

#define MAX_BUTTONS 50
extern booton button[MAX_BUTTONS];

// Takes the first free slot; returns its id, or 0 when all 50 are in use,
// which is also the first slot's id: the program makes seven buttons on the
// empty table, so that case does not arise.
int mk_button(signed char s, int x, int y, const char *text, int w, int h, signed char tcol,
              signed char tscol, signed char bcol, FONT *fnt, signed char pressable,
              signed char hover);

// Draws every button of `set` on `bmp` and computes their pressed flags from
// the input snapshot mx, my, mb.
void draw_buttons(BITMAP *bmp, int set);

#endif
