// Bevelled buttons, drawn and polled in the same call every frame.

#include "buttons.h"

#include <cstring>

#include "frame.h"
#include "state.h"
#include "text.h"

// Keeps a fixed table of buttons that mk_button fills and draw_buttons both paints and polls. A
// slot is free while its on flag is 0, and a button's id is its index here. The pressed flags of a
// set are as old as its last drawing.
booton button[MAX_BUTTONS];

int mk_button(signed char s, int x, int y, const char *text, int w, int h, signed char tcol,
              signed char tscol, signed char bcol, FONT *fnt, signed char pressable,
              signed char hover)
{
    int id = 0;
    while (id < MAX_BUTTONS && button[id].on)
        id++;
    if (id == MAX_BUTTONS)
        return 0;

    booton &b = button[id];
    b.set = s;
    b.on = 1;
    b.x = x;
    b.y = y;
    // A captioned button leaves width and height alone, as its box is measured from the caption at
    // each drawing.
    if (text[0]) {
        b.tbut = 1;
        strncpy(b.text, text, sizeof b.text - 1);
        b.text[sizeof b.text - 1] = 0;
    } else {
        b.tbut = 0;
        b.text[0] = 0;
        b.width = w;
        b.height = h;
    }
    b.text_col = tcol;
    b.text_selcol = tscol;
    b.greyed = 0;
    b.grey_col = 23;
    b.col = bcol;
    b.topcol = 31;
    b.botcol = 17;
    b.font = fnt;
    b.pressable = pressable;
    b.stuck = 0;
    b.pressed = 0;
    b.hover = hover;
    return id;
}

void draw_buttons(BITMAP *bmp, int set)
{
    // The counter is not a local, so a caller cannot keep a value of its own in it across this
    // call.
    for (a = 0; a < MAX_BUTTONS; a++) {
        booton &b = button[a];
        if (!b.on || b.set != set)
            continue;

        int x1 = b.x, y1 = b.y, x2, y2;
        if (b.tbut) {
            x2 = b.x + text_length(b.font, b.text) + 2;
            y2 = b.y + text_height(b.font) + 2;
        } else {
            x2 = b.x + b.width;
            y2 = b.y + b.height;
        }

        // The edges do not count: a box from 10 to 30 is hit from 11 to 29.
        const bool over = x1 < mx && mx < x2 && y1 < my && my < y2;
        b.pressed = (over && (mb & 1) && b.pressable) ? 1 : 0;

        const bool sunken = (b.pressed && b.pressable) || b.stuck;
        rect(bmp, x1, y1, x2, y2, sunken ? b.botcol : b.topcol);
        // Starts one pixel further in but shares the right and bottom sides, so it repaints those
        // two and leaves the first colour at the left and top. The fill then covers its inner
        // lines.
        rect(bmp, x1 + 1, y1 + 1, x2, y2, sunken ? b.topcol : b.botcol);
        rectfill(bmp, x1 + 1, y1 + 1, x2 - 1, y2 - 1, b.col);
        frame_drawn(x1, y1, x2 - x1 + 1, y2 - y1 + 1);

        if (b.tbut) {
            // Colours above 127 are negative in a signed char; the cast turns -56 back into 200.
            int colour = (unsigned char)(b.greyed            ? b.grey_col
                                         : (over && b.hover) ? b.text_selcol
                                                             : b.text_col);
            draw_text(bmp, b.font, b.text, x1 + 2, y1 + 2, colour);
        }
    }
}
