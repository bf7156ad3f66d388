// The byte view: the loaded file's bytes as pixels, 256 to a row, in the left
// part of the background bitmap. Holds the view position and its scrolling
// (velocity with acceleration and decay, paging, single-byte steps), the
// dirty region that the refresh copies from the file buffer, and the 64x64
// block grid under the pointer that the block copy works on.

#include "byteview.h"

#include <algorithm>
#include <cstring>

#include "frame.h"
#include "resources.h"
#include "screen.h"
#include "shell.h"
#include "state.h"
#include "text.h"

// One row of 64 picture blocks: what paging moves by.
static const int64_t PAGE_BYTES = 64 * (int64_t)ROW_BYTES;

void update_all()
{
    update_x1 = 0;
    update_y1 = 0;
    update_x2 = VIEW_COLUMNS;
    update_y2 = VIEW_ROWS;
    update_display = 1;
}

void update_bit(int x1, int y1, int x2, int y2)
{
    // Only the sides that a paint near the view's edges can push out are
    // clamped; anything else inverted is left for the refresh to stop on.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, VIEW_COLUMNS);
    y2 = std::min(y2, VIEW_ROWS);
    // A change made earlier in the pass (a paste, then a paint under the
    // held button) is still to be shown: the region grows to hold both.
    if (update_display && update_x1 < update_x2 && update_y1 < update_y2 && x1 <= x2 && y1 <= y2) {
        x1 = std::min(x1, update_x1);
        y1 = std::min(y1, update_y1);
        x2 = std::max(x2, update_x2);
        y2 = std::max(y2, update_y2);
    }
    update_x1 = x1;
    update_y1 = y1;
    update_x2 = x2;
    update_y2 = y2;
    update_display = 1;
}

int64_t block_offset() { return scrpos + (int64_t)ROW_BYTES * (boxy - poo) + boxx; }

void show_bytes(int64_t first, int64_t last)
{
    const int64_t view_end = scrpos + (int64_t)ROW_BYTES * VIEW_ROWS;
    if (first >= scrpos && last < view_end) {
        update_bit(0, (int)((first - scrpos) / ROW_BYTES), VIEW_COLUMNS,
                   (int)((last - scrpos) / ROW_BYTES) + 1);
        return;
    }
    // Floored, so that a change above the view moves it by whole rows too.
    int64_t rows = (first - scrpos) / ROW_BYTES;
    if (first < scrpos && (first - scrpos) % ROW_BYTES != 0)
        rows--;
    int64_t pos = scrpos + ROW_BYTES * (rows - 64);
    // Below 52 only as far as the header byte that changed, as the byte steps go.
    const int64_t lowest = std::min<int64_t>(first, 52);
    if (pos < lowest)
        pos = lowest;
    scrpos = pos;
    scrmove = 0;
    update_all();
}

void edge_scroll()
{
    if (my <= 0)
        scrmove--;
    if (my > VIEW_BOTTOM)
        scrmove++;
}

void scroll_step()
{
    // The second half tests what the first half left, so an odd velocity
    // ends up moving one row up and one down in every pass, and the decay
    // after a clamp makes the view rebound two rows.
    if (scrmove < 0) {
        scrpos += (int64_t)ROW_BYTES * scrmove;
        if (scrpos <= 51) {
            scrpos = VIEW_HOME;
            scrmove = 0;
        }
        if (my > 0)
            scrmove += 2;
        update_all();
    }
    if (scrmove > 0) {
        scrpos += (int64_t)ROW_BYTES * scrmove;
        if (scrpos > GRY.len) {
            scrpos = GRY.len;
            scrmove = 0;
        }
        if (my <= VIEW_BOTTOM)
            scrmove -= 2;
        update_all();
    }
}

// One press moves once; with LEFT SHIFT the move repeats in every pass.
static void wait_release_unless_shift(int scancode)
{
    if (!key[KEY_LSHIFT])
        wait_release(scancode);
}

void page_down()
{
    scrpos += PAGE_BYTES;
    if (scrpos > GRY.len)
        scrpos = GRY.len;
    wait_release_unless_shift(KEY_SPACE);
    update_all();
    scrmove = 0;
}

void page_up()
{
    scrpos -= PAGE_BYTES;
    if (scrpos <= 51)
        scrpos = VIEW_HOME;
    wait_release_unless_shift(KEY_SPACE);
    update_all();
    scrmove = 0;
}

void byte_back()
{
    // Down to 0, below the 52 of the other clamps, so the header can be seen.
    if (scrpos > 0)
        scrpos--;
    wait_release_unless_shift(KEY_6);
    update_all();
    scrmove = 0;
}

void byte_forward()
{
    if (scrpos < GRY.len)
        scrpos++;
    wait_release_unless_shift(KEY_7);
    update_all();
    scrmove = 0;
}

void velocity_keys()
{
    if (command_key(KEY_UP))
        scrmove -= 3;
    if (command_key(KEY_DOWN))
        scrmove += 3;
}

void block_grid()
{
    // The grid is fixed to the file's 256-byte rows, not to the screen.
    // scrpos, mx and my are never negative, so plain division floors.
    poo = (int)((scrpos / ROW_BYTES) % 64);
    boxx = 64 * (mx / 64);
    boxy = 64 * ((my + poo) / 64);
    if (mx <= VIEW_RIGHT && my <= VIEW_BOTTOM) {
        rect(scr, boxx, boxy - poo, boxx + 63, boxy - poo + 63, MARK_COLOUR);
        frame_drawn(boxx, boxy - poo, 64, 64);
    }
}

void refresh_view()
{
    if (!update_display)
        return;

    if (!GRY.loaded) {
        // Left pending, so the texts follow the banner's colour cycle.
        const int colour = copyright_colour + EMPTY_VIEW_TEXT;
        draw_text_centre(scr2, font, "No file loaded!", VIEW_CENTRE_X, EMPTY_VIEW_Y, colour);
        draw_text_centre(scr2, font, "Click Load or press L", VIEW_CENTRE_X, EMPTY_VIEW_Y + 10,
                         colour);
        frame_drawn(0, EMPTY_VIEW_Y, VIEW_COLUMNS, 18);
        return;
    }

    if (update_y2 < update_y1 || update_x2 < update_x1)
        quit_error("Trying to update incorrectly!");

    const int64_t width = update_x2 - update_x1;
    for (int r = update_y1; r < update_y2; r++) {
        const int64_t o = scrpos + (int64_t)ROW_BYTES * r + update_x1;
        // No byte stands behind a pixel past the end: it shows colour 0, not
        // what an earlier position or file left there.
        const int64_t n = o < GRY.len ? std::min(width, GRY.len - o) : 0;
        if (n > 0)
            memcpy(scr2->line[r] + update_x1, mem + o, (size_t)n);
        memset(scr2->line[r] + update_x1 + n, 0, (size_t)(width - n));
    }
    frame_drawn(update_x1, update_y1, (int)width, update_y2 - update_y1);
    update_display = 0;
}
