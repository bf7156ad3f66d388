// The edit history. It holds only what each step changed: per area its
// offset and size and its old and new bytes, so a painted pixel costs a few
// dozen bytes and a pasted block a little over 8 KiB, and there is no limit on
// the number of steps but memory.

#include "undo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fileformat.h"
#include "state.h"

void *(*history_realloc)(void *block, size_t bytes) = realloc;

static void update_flag() { file_edited = history.done != history.saved; }

void history_reset()
{
    history_free();
    history.saved = 0;
    update_flag();
}

// Room for `needed` entries in `block`. It grows by an eighth at a time, so
// that what it holds stays within an eighth of what it uses, while the copies
// that growing makes still add up to no more than about nine times its size.
template <class T>
static bool make_room(T *&block, int64_t &room, int64_t needed)
{
    if (needed <= room)
        return true;
    int64_t want = room + room / 8;
    if (want < needed)
        want = needed;
    if (want < 256)
        want = 256;
    if ((uint64_t)want > SIZE_MAX / sizeof(T))
        return false;
    void *grown = history_realloc(block, (size_t)want * sizeof(T));
    if (!grown)
        return false;
    block = (T *)grown;
    room = want;
    return true;
}

// Where a step's areas and bytes end: where the next step's begin.
static int64_t areas_end(int64_t step)
{
    return step + 1 < history.step_count ? history.steps[step + 1].first_area : history.area_count;
}

static int64_t bytes_end(int64_t step)
{
    return step + 1 < history.step_count ? history.steps[step + 1].first_byte : history.byte_count;
}

// Drops the steps that an undo took back: a new edit replaces them.
static void drop_undone()
{
    if (history.done == history.step_count)
        return;
    history.area_count = history.steps[history.done].first_area;
    history.byte_count = history.steps[history.done].first_byte;
    history.step_count = history.done;
    // The state the file on disk holds can no longer be reached.
    if (history.saved > history.done)
        history.saved = -1;
}

static bool last_area_is_pixel(int64_t offset)
{
    const edit_area &last = history.areas[history.area_count - 1];
    return last.offset == offset && last.width == 1 && last.rows == 1;
}

static bool changes_a_byte(int64_t offset, int width, int rows, const unsigned char *new_bytes)
{
    for (int r = 0; r < rows; r++)
        if (memcmp(mem + offset + (int64_t)ROW_BYTES * r, new_bytes + (int64_t)width * r,
                   (size_t)width) != 0)
            return true;
    return false;
}

void history_record(int64_t offset, int width, int rows, const unsigned char *new_bytes,
                    bool stroke)
{
    // Not a step: it would neither drop the steps ahead nor count as a change,
    // and a key held over it would fill memory pass by pass.
    // Most edits change their first byte: a painted pixel always does.
    if (mem[offset] == new_bytes[0] && !changes_a_byte(offset, width, rows, new_bytes))
        return;
    drop_undone();
    const bool join = stroke && history.stroke_open;
    // The pointer resting on a pixel paints it in every pass: that pixel's
    // new byte is all that changes.
    if (join && width == 1 && rows == 1 && last_area_is_pixel(offset)) {
        history.bytes[history.byte_count - 1] = new_bytes[0];
        return;
    }

    const int64_t size = (int64_t)width * rows;
    if (!make_room(history.steps, history.step_room, history.step_count + (join ? 0 : 1)) ||
        !make_room(history.areas, history.area_room, history.area_count + 1) ||
        !make_room(history.bytes, history.byte_room, history.byte_count + 2 * size)) {
        history_free();
        history.saved = -1;
        update_flag();
        return;
    }

    if (!join) {
        history.steps[history.step_count++] = {history.area_count, history.byte_count};
        history.done = history.step_count;
    }
    history.areas[history.area_count++] = {offset, width, rows};
    unsigned char *old_bytes = history.bytes + history.byte_count;
    for (int r = 0; r < rows; r++)
        memcpy(old_bytes + (int64_t)width * r, mem + offset + (int64_t)ROW_BYTES * r,
               (size_t)width);
    memcpy(old_bytes + size, new_bytes, (size_t)size);
    history.byte_count += 2 * size;
    history.stroke_open = stroke;
    update_flag();
}

void history_end_stroke() { history.stroke_open = 0; }

// Writes one side of an area's bytes into mem: its old bytes, or its new ones.
static void put_area(const edit_area &area, const unsigned char *bytes, int64_t *first,
                     int64_t *last)
{
    for (int r = 0; r < area.rows; r++)
        memcpy(mem + area.offset + (int64_t)ROW_BYTES * r, bytes + (int64_t)area.width * r,
               (size_t)area.width);
    const int64_t end = area.offset + (int64_t)ROW_BYTES * (area.rows - 1) + area.width - 1;
    if (area.offset < *first)
        *first = area.offset;
    if (end > *last)
        *last = end;
}

int history_undo(int64_t *first, int64_t *last)
{
    history.stroke_open = 0;
    if (history.done == 0)
        return 0;
    const int64_t step = --history.done;
    *first = INT64_MAX;
    *last = -1;
    // Backwards, so that a pixel painted twice in a stroke gets its first old byte.
    int64_t at = bytes_end(step);
    for (int64_t i = areas_end(step) - 1; i >= history.steps[step].first_area; i--) {
        const edit_area &area = history.areas[i];
        at -= 2 * (int64_t)area.width * area.rows;
        put_area(area, history.bytes + at, first, last);
    }
    update_flag();
    return 1;
}

int history_redo(int64_t *first, int64_t *last)
{
    history.stroke_open = 0;
    if (history.done == history.step_count)
        return 0;
    const int64_t step = history.done++;
    *first = INT64_MAX;
    *last = -1;
    int64_t at = history.steps[step].first_byte;
    for (int64_t i = history.steps[step].first_area; i < areas_end(step); i++) {
        const edit_area &area = history.areas[i];
        const int64_t size = (int64_t)area.width * area.rows;
        put_area(area, history.bytes + at + size, first, last);
        at += 2 * size;
    }
    update_flag();
    return 1;
}

void history_mark_saved()
{
    history.stroke_open = 0;
    history.saved = history.done;
    update_flag();
}

void history_mark_none_saved()
{
    history.saved = -1;
    update_flag();
}
