// The status panel (file, colours, view position, offset under the pointer,
// mouse speed, block cell) and the title banner with its cycling colour.

#include "status.h"

#include <cstdio>

#include "buttons.h"
#include "kaldix.h"
#include "resources.h"
#include "text.h"

void shad_textout(const char *t, int x, int y, int c1, int c2)
{
    draw_text(scr, font, t, x + 1, y + 1, c2);
    draw_text(scr, font, t, x, y, c1);
}

void show_info()
{
    // A row longer than tmpstr (a very long game directory) is cut at the
    // buffer's end, which is what the compiler would warn about.
    if (GRY.loaded) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
        snprintf(tmpstr, sizeof tmpstr, "File:%s%s (%ld bytes)", gamepath, GRY.name, GRY.len);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    } else
        snprintf(tmpstr, sizeof tmpstr, "File: n/a");
    shad_textout(tmpstr, 260, 400, TEXT_COLOUR, SHADOW_COLOUR);

    snprintf(tmpstr, sizeof tmpstr, "Colour:    Over:%d", getpixel(scr, mx, my));
    shad_textout(tmpstr, 260, 408, TEXT_COLOUR, SHADOW_COLOUR);
    // Laid into the gap after "Colour:", in the very colour it names.
    snprintf(tmpstr, sizeof tmpstr, "       %d", current_colour);
    shad_textout(tmpstr, 260, 408, current_colour, SHADOW_COLOUR);

    if (GRY.loaded)
        snprintf(tmpstr, sizeof tmpstr, "ScreenPos:%ld", scrpos);
    else
        snprintf(tmpstr, sizeof tmpstr, "ScreenPos: n/a");
    shad_textout(tmpstr, 260, 416, TEXT_COLOUR, SHADOW_COLOUR);

    // The file offset of the byte under the pointer; not limited to the file.
    a = (GRY.loaded && mx < ROW_BYTES) ? (int)(my * (long)ROW_BYTES + scrpos + mx) : 0;
    snprintf(tmpstr, sizeof tmpstr, "MousePos:%d  MouseSpeed:%d", a, mouse_speed);
    shad_textout(tmpstr, 260, 424, TEXT_COLOUR, SHADOW_COLOUR);

    snprintf(tmpstr, sizeof tmpstr, "boxx:%d boxy:%d", boxx, boxy);
    shad_textout(tmpstr, 260, 432, TEXT_COLOUR, SHADOW_COLOUR);
}

void copyright_message(int c)
{
    snprintf(tmpstr, sizeof tmpstr, "KALDIX v%s", KALDIX_VERSION);
    const int colour = button[COPYRIGHT_BUT].pressed ? c - BANNER_PRESSED : c;
    draw_text_centre(scr, font, tmpstr, 448, 2, colour);
    draw_text_centre(scr, font, "by the KALDIX developers", 448, 10, colour);

    // The colour rests on each value for 8 calls, running through the band and back.
    frames++;
    if (frames > 7) {
        frames = 0;
        copyright_colour += copyright_direction;
        if (copyright_colour > BANNER_LAST - 1)
            copyright_direction = -1;
        if (copyright_colour <= BANNER_FIRST)
            copyright_direction = 1;
    }
}
