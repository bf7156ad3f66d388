// The status panel (file, colours, view position, offset under the pointer,
// mouse speed, block cell) and the title banner with its cycling colour.

#include "status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "buttons.h"
#include "frame.h"
#include "resources.h"
#include "screen.h"
#include "state.h"
#include "text.h"

void shad_textout(const char *t, int x, int y, int c1, int c2)
{
    draw_text(scr, font, t, x + 1, y + 1, c2);
    draw_text(scr, font, t, x, y, c1);
}

long long mouse_offset()
{
    // Every term in 64 bits: a file may be larger than 2 GiB.
    if (!GRY.loaded || mx > VIEW_RIGHT)
        return 0;
    return (long long)my * ROW_BYTES + (long long)scrpos + mx;
}

std::string file_row(const char *path, const char *name, long long size)
{
    const std::string tail = std::string(name) + " (" + std::to_string(size) + " bytes)";
    const std::string kept = shown_text((std::string(path) + tail).c_str());
    if (strlen("File:") + shown_width(kept) <= STATUS_ROOM)
        return "File:" + kept;
    // The start of the game path goes first, then the name's own start: the
    // file's size and as much of its name as fits always stay in sight.
    const std::string marker = "...";
    return "File:" + marker + shown_end(kept, STATUS_ROOM - strlen("File:") - marker.size());
}

void show_info()
{
    if (GRY.loaded)
        snprintf(tmpstr, sizeof tmpstr, "%s", file_row(gamepath, GRY.name, GRY.len).c_str());
    else
        snprintf(tmpstr, sizeof tmpstr, "File: n/a");
    shad_textout(tmpstr, STATUS_X, STATUS_Y, TEXT_COLOUR, SHADOW_COLOUR);

    snprintf(tmpstr, sizeof tmpstr, "Colour:    Over:%d", getpixel(scr, mx, my));
    shad_textout(tmpstr, STATUS_X, STATUS_Y + STATUS_LINE, TEXT_COLOUR, SHADOW_COLOUR);
    // Laid into the gap after "Colour:", in the very colour it names.
    snprintf(tmpstr, sizeof tmpstr, "       %d", current_colour);
    shad_textout(tmpstr, STATUS_X, STATUS_Y + STATUS_LINE, current_colour, SHADOW_COLOUR);

    if (GRY.loaded)
        snprintf(tmpstr, sizeof tmpstr, "ScreenPos:%lld", (long long)scrpos);
    else
        snprintf(tmpstr, sizeof tmpstr, "ScreenPos: n/a");
    shad_textout(tmpstr, STATUS_X, STATUS_Y + 2 * STATUS_LINE, TEXT_COLOUR, SHADOW_COLOUR);

    // The file offset of the byte under the pointer; not limited to the file.
    snprintf(tmpstr, sizeof tmpstr, "MousePos:%lld  MouseSpeed:%d", mouse_offset(), mouse_speed);
    shad_textout(tmpstr, STATUS_X, STATUS_Y + 3 * STATUS_LINE, TEXT_COLOUR, SHADOW_COLOUR);

    snprintf(tmpstr, sizeof tmpstr, "boxx:%d boxy:%d", boxx, boxy);
    shad_textout(tmpstr, STATUS_X, STATUS_Y + 4 * STATUS_LINE, TEXT_COLOUR, SHADOW_COLOUR);
    // The rows of text with their shadows, as wide as the screen lets them be.
    frame_drawn(STATUS_X, STATUS_Y, SCREEN_WIDTH - STATUS_X, STATUS_HEIGHT);
}

void copyright_message(int c)
{
    snprintf(tmpstr, sizeof tmpstr, "KALDIX v%s", KALDIX_VERSION);
    const int colour = button[COPYRIGHT_BUT].pressed ? c - BANNER_PRESSED : c;
    const char *credit = "by the KALDIX developers";
    draw_text_centre(scr, font, tmpstr, BANNER_X, BANNER_Y, colour);
    draw_text_centre(scr, font, credit, BANNER_X, BANNER_Y + 8, colour);
    const int width = std::max(text_length(font, tmpstr), text_length(font, credit));
    frame_drawn(BANNER_X - width / 2 - 1, BANNER_Y, width + 2, 16);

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
