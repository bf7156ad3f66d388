// The status panel (file, colours, view position, offset under the pointer,
// mouse speed, block cell) and the title banner with its cycling colour.

#include "status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "buttons.h"
#include "frame.h"
#include "state.h"
#include "resources.h"
#include "text.h"

void shad_textout(const char *t, int x, int y, int c1, int c2)
{
    draw_text(scr, font, t, x + 1, y + 1, c2);
    draw_text(scr, font, t, x, y, c1);
}

long long mouse_offset()
{
    // Every term in 64 bits: a file may be larger than 2 GiB.
    if (!GRY.loaded || mx > 255)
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
    snprintf(tmpstr, sizeof tmpstr, "MousePos:%lld  MouseSpeed:%d", mouse_offset(), mouse_speed);
    shad_textout(tmpstr, 260, 424, TEXT_COLOUR, SHADOW_COLOUR);

    snprintf(tmpstr, sizeof tmpstr, "boxx:%d boxy:%d", boxx, boxy);
    shad_textout(tmpstr, 260, 432, TEXT_COLOUR, SHADOW_COLOUR);
    // Six rows of text with their shadows, as wide as the screen lets them be.
    frame_drawn(260, 400, SCREEN_WIDTH - 260, 42);
}

void copyright_message(int c)
{
    snprintf(tmpstr, sizeof tmpstr, "KALDIX v%s", KALDIX_VERSION);
    const int colour = button[COPYRIGHT_BUT].pressed ? c - BANNER_PRESSED : c;
    const char *credit = "by the KALDIX developers";
    draw_text_centre(scr, font, tmpstr, 448, 2, colour);
    draw_text_centre(scr, font, credit, 448, 10, colour);
    const int width = std::max(text_length(font, tmpstr), text_length(font, credit));
    frame_drawn(448 - width / 2 - 1, 2, width + 2, 16);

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
