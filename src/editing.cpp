// Editing the loaded file: painting single pixels, picking the drawing
// colour, marking and pasting 64x64 blocks, taking edits back and doing them
// again, and the two saves (over the original after a question, and to
// temp.gry at once).
//
// Every paint and paste keeps to the file buffer, offsets 0 to GRY.len - 1:
// the block grid can place the box partly past the end of the file, and an
// offset taken before a load can lie outside the next file.

#include "editing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "byteview.h"
#include "recovery.h"
#include "resources.h"
#include "screen.h"
#include "shell.h"
#include "state.h"
#include "stylefile.h"
#include "undo.h"

// Block geometry: 64 rows of 64 bytes, rows one view row apart.
static const int64_t BLOCK_ROWS = 64;
static const int64_t BLOCK_WIDTH = 64;

// Whether the whole block whose top-left byte is at `offset` lies in the buffer.
static bool block_inside(int64_t offset)
{
    const int64_t last = offset + ROW_BYTES * (BLOCK_ROWS - 1) + BLOCK_WIDTH - 1;
    return offset >= 0 && last < GRY.len;
}

void block_mark() { blkcpy.srcpos = block_offset(); }

void block_paste()
{
    const int64_t dest = block_offset();
    const int64_t src = blkcpy.srcpos;
    // Used up even when the paste is dropped: P held would otherwise paste
    // later, unasked, as soon as the box came to lie inside the file.
    blkcpy.srcpos = -1;

    // A paste that would reach outside the file is dropped whole rather than
    // cut down, so that a block is never left half copied.
    if (!block_inside(src) || !block_inside(dest))
        return;

    blkcpy.destpos = dest;
    // The block is taken whole before any of it is written: the destination
    // may overlap the source across rows, and a row written first would then
    // be read back in place of what was marked.
    unsigned char block[BLOCK_ROWS * BLOCK_WIDTH];
    for (int64_t row = 0; row < BLOCK_ROWS; row++)
        memcpy(block + BLOCK_WIDTH * row, mem + src + ROW_BYTES * row, BLOCK_WIDTH);
    history_record(dest, BLOCK_WIDTH, BLOCK_ROWS, block, false);
    for (int64_t row = 0; row < BLOCK_ROWS; row++)
        memcpy(mem + dest + ROW_BYTES * row, block + BLOCK_WIDTH * row, BLOCK_WIDTH);
    update_all();
}

// a / b rounded down, for b > 0.
static long long floor_div(long long a, long long b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// a / b rounded to the nearest whole number (halves up), for b > 0.
static long long nearest(long long a, long long b) { return floor_div(2 * a + b, 2 * b); }

struct view_point {
    int x, y;
};

// The pixels of the straight line from (ax, ay) to another place (bx, by)
// that lie in the paint area, without the first: one for each step
// along the line's longer axis, those of one row from left to right. `out`
// has room for every row of the area.
static int line_in_area(long long ax, long long ay, long long bx, long long by, view_point *out)
{
    const bool across = (bx > ax ? bx - ax : ax - bx) >= (by > ay ? by - ay : ay - by);
    // Along the longer axis u, from the end with the lower u; v follows.
    long long u0 = across ? ax : ay, v0 = across ? ay : ax;
    long long u1 = across ? bx : by, v1 = across ? by : bx;
    if (u1 < u0) {
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    const long long u_last = across ? PAINT_RIGHT : PAINT_BOTTOM;
    const long long v_last = across ? PAINT_BOTTOM : PAINT_RIGHT;
    const long long first = across ? ax : ay;
    int n = 0;
    for (long long u = std::max(u0, 0LL); u <= std::min(u1, u_last); u++) {
        if (u == first)
            continue;
        const long long v = v0 + nearest((u - u0) * (v1 - v0), u1 - u0);
        if (v >= 0 && v <= v_last)
            out[n++] = across ? view_point{(int)u, (int)v} : view_point{(int)v, (int)u};
    }
    return n;
}

// `length` bytes from `offset` on become the drawing colour, as an area of the stroke.
static void paint_bytes(int64_t offset, int64_t length)
{
    unsigned char colours[ROW_BYTES];
    memset(colours, current_colour, (size_t)length);
    history_record(offset, (int)length, 1, colours, true);
    memset(mem + offset, current_colour, (size_t)length);
}

// The line from (from_x, from_y), the previous pass's pixel, to the
// pointer's: neighbouring bytes that change are recorded as one area.
static void paint_line(long long from_x, long long from_y)
{
    view_point line[PAINT_BOTTOM + 1];
    const int n = line_in_area(from_x, from_y, mx, my, line);
    int x1 = PAINT_RIGHT + 1, y1 = PAINT_BOTTOM + 1, x2 = -1, y2 = -1;
    int64_t run = 0, run_length = 0;
    for (int i = 0; i < n; i++) {
        const int64_t offset = scrpos + ROW_BYTES * (int64_t)line[i].y + line[i].x;
        if (offset < 0 || offset >= GRY.len)
            continue;
        x1 = std::min(x1, line[i].x);
        y1 = std::min(y1, line[i].y);
        x2 = std::max(x2, line[i].x);
        y2 = std::max(y2, line[i].y);
        if (mem[offset] == current_colour)
            continue;
        if (run_length && offset == run + run_length) {
            run_length++;
            continue;
        }
        if (run_length)
            paint_bytes(run, run_length);
        run = offset;
        run_length = 1;
    }
    if (run_length)
        paint_bytes(run, run_length);
    if (x2 >= 0)
        update_bit(x1 - 2, y1 - 2, x2 + 2, y2 + 2);
}

void paint()
{
    // A pass paints the line from the previous pass's pixel, so that a fast
    // stroke leaves no gaps; that pixel is where the view shows it now,
    // which a scroll or a byte step may have moved.
    long long from_x = mx, from_y = my;
    if (last_paint.snapshot >= 0 && last_paint.snapshot == snapshots - 1) {
        const long long moved = scrpos - last_paint.scrpos;
        const long long rows = floor_div(moved + ROW_BYTES / 2, ROW_BYTES);
        from_x = last_paint.x - (moved - ROW_BYTES * rows);
        from_y = last_paint.y - rows;
    }
    last_paint = {snapshots, mx, my, scrpos};
    if (from_x != mx || from_y != my) {
        paint_line(from_x, from_y);
        return;
    }

    // The pointer resting or a stroke's first pass, by far the most common:
    // the pixel alone, which the paint step keeps to the area.
    const int64_t offset = scrpos + ROW_BYTES * (int64_t)my + mx;
    // Near the end of the file the view shows pixels that no byte stands behind.
    if (offset < 0 || offset >= GRY.len)
        return;
    history_record(offset, 1, 1, &current_colour, true);
    mem[offset] = current_colour;
    update_bit(mx - 2, my - 2, mx + 2, my + 2);
}

void colour_pick() { current_colour = (unsigned char)getpixel(scr2, mx, my); }

// The message box after a failed save, until a key is pressed. `not_saved`
// and `read_only` are the first lines for the file the command writes.
static void report_save_failure(const char *not_saved, const char *read_only)
{
    if (save_fault == SAVE_PARTLY_WRITTEN) {
        // Standard error has the whole path; the box shows what fits.
        char shown[4 * MESSAGE_CHARS + 1];
        cut_name(shown, sizeof shown, save_kept_copy, MESSAGE_CHARS);
        message_until_key("SAVE FAILED! OLD DATA KEPT IN", shown);
    } else {
        message_until_key(save_fault == SAVE_READ_ONLY ? read_only : not_saved,
                          "PRESS A KEY TO GO ON");
    }
}

void save_original()
{
    if (ask_yn("ARE YOU SURE YOU WANT TO SAVE", "OVER ORIGINAL FILE? (Y/N)", KEY_S) &&
        (!loaded_file_changed() ||
         ask_yn("FILE ON DISK HAS CHANGED!", "SAVE OVER IT ANYWAY? (Y/N)", KEY_Y))) {
        busy_message("Saving", GRY.name);
        // A stop waits for the save, which then either counts the changes as
        // saved or leaves them unsaved for the recovery file.
        begin_buffer_work();
        const int saved = save_file(GRY.name);
        if (saved)
            history_mark_saved();
        end_buffer_work();
        if (!saved)
            report_save_failure("ERROR: FILE NOT SAVED!", "ERROR: FILE IS READ-ONLY!");
    }
    scrmove = 0;
}

void temp_save()
{
    // Where temp.gry is the loaded file, F2 saves over the original: like S
    // it asks before writing over someone else's change, and it counts as a
    // save of the original.
    const bool over_loaded = names_loaded_file("temp.gry");
    if (!over_loaded || !loaded_file_changed() ||
        ask_yn("FILE ON DISK HAS CHANGED!", "SAVE OVER IT ANYWAY? (Y/N)", KEY_F2)) {
        busy_message("Saving", "temp.gry");
        begin_buffer_work();
        const int saved = save_file("temp.gry");
        if (saved && over_loaded)
            history_mark_saved();
        end_buffer_work();
        if (!saved)
            report_save_failure("ERROR: TEMP.GRY NOT SAVED!", "ERROR: TEMP.GRY READ-ONLY!");
    }
    wait_release(KEY_F2);
    scrmove = 0;
}

void undo_command()
{
    int64_t first, last;
    if (history_undo(&first, &last))
        show_bytes(first, last);
    wait_release(KEY_Z);
}

void redo_command()
{
    int64_t first, last;
    if (history_redo(&first, &last))
        show_bytes(first, last);
    wait_release(KEY_Y);
}
