// Editing the loaded file: painting single pixels, picking the drawing
// colour, marking and pasting 64x64 blocks, and the two saves (over the
// original after a question, and to temp.gry at once).
//
// Every paint and paste keeps to the file buffer, offsets 0 to GRY.len - 1:
// the block grid can place the box partly past the end of the file, and an
// offset taken before a load can lie outside the next file.

#include "editing.h"

#include <cstdio>
#include <cstring>

#include "byteview.h"
#include "kaldix.h"
#include "main_shell.h"
#include "resources.h"
#include "stylefile.h"

// Block geometry: 64 rows of 64 bytes, rows one view row apart.
static const long BLOCK_ROWS = 64;
static const long BLOCK_WIDTH = 64;

// Whether the whole block whose top-left byte is at `offset` lies in the buffer.
static bool block_inside(long offset)
{
    const long last = offset + ROW_BYTES * (BLOCK_ROWS - 1) + BLOCK_WIDTH - 1;
    return offset >= 0 && last < GRY.len;
}

void block_mark()
{
    blkcpy.srcpos = block_offset();
}

void block_paste()
{
    const long dest = block_offset();
    const long src = blkcpy.srcpos;
    // Used up even when the paste is dropped: P held would otherwise paste
    // later, unasked, as soon as the box came to lie inside the file.
    blkcpy.srcpos = -1;

    // A paste that would reach outside the file is dropped whole rather than
    // cut down, so that a block is never left half copied.
    if (!block_inside(src) || !block_inside(dest))
        return;

    blkcpy.destpos = dest;
    // A move by fewer than 64 bytes overlaps within a row: memmove copies
    // each row as if through a temporary. Rows go from the top down.
    for (long row = 0; row < BLOCK_ROWS; row++)
        memmove(mem + dest + ROW_BYTES * row, mem + src + ROW_BYTES * row, BLOCK_WIDTH);
    file_edited = 1;
    update_all();
}

void paint()
{
    const long offset = scrpos + ROW_BYTES * my + mx;
    // Near the end of the file the view shows pixels that no byte stands behind.
    if (offset < 0 || offset >= GRY.len)
        return;
    mem[offset] = current_colour;
    file_edited = 1;
    update_bit(mx - 2, my - 2, mx + 2, my + 2);
}

void colour_pick()
{
    current_colour = (unsigned char)getpixel(scr2, mx, my);
}

void save_original()
{
    if (ask_yn("ARE YOU SURE YOU WANT TO SAVE", "OVER ORIGINAL FILE? (Y/N)", KEY_S)) {
        busy_message("Saving", GRY.name);
        if (save_file(GRY.name))
            file_edited = 0;
        else
            report_failure("ERROR: FILE NOT SAVED!", "PRESS A KEY TO GO ON");
    }
    scrmove = 0;
}

void temp_save()
{
    busy_message("Saving", "temp.gry");
    if (!save_file("temp.gry"))
        report_failure("ERROR: TEMP.GRY NOT SAVED!", "PRESS A KEY TO GO ON");
    wait_release(KEY_F2);
    scrmove = 0;
}
