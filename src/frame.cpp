// Under X every blit to the screen is converted by the library to the
// display's depth and sent to the server, a cost that grows with the area
// (and with the square of the window's factor): a whole frame was most of a
// pass, and the banner's colour cycle alone made one differ several times a
// second. `shown` holds what the window shows at the frame's size, whatever
// drew it (a frame, a prompt, a busy message), so comparing against its rows
// finds exactly what has to be sent again.
//
// Composing the whole frame and comparing all of it with the screen moved
// some 900 KB through the caches every pass, most of an idle pass and more
// than the view itself when it changed whole. So whatever draws says where:
// the compose copies the background back only there, and the send compares
// only there and where the composes since the last send copied.

#include "frame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "resources.h"
#include "state.h"
#include "window.h"

namespace {

// Rows that did not change between two changed ones are sent along with
// them up to this many: a blit of its own costs more than a few rows.
const int MAX_GAP = 8;

// The column parts kept apart: the byte view and the panel beside it.
const int PART_FROM[2] = {0, ROW_BYTES}, PART_TO[2] = {ROW_BYTES, SCREEN_WIDTH};
static_assert(sizeof frame_drawn_rows.lo[0] / sizeof frame_drawn_rows.lo[0][0] == SCREEN_HEIGHT,
              "the kept rows are the frame's rows");

void widen(frame_rows &rows, int part, int y, int from, int to)
{
    short &lo = rows.lo[part][y], &hi = rows.hi[part][y];
    if (lo >= hi) {
        lo = (short)from;
        hi = (short)to;
    } else {
        lo = (short)std::min((int)lo, from);
        hi = (short)std::max((int)hi, to);
    }
}

void forget(frame_rows &rows) { rows = frame_rows{}; }

// The columns of row y in `part` that either set holds, as [from, to).
void span_of(int part, int y, int &from, int &to)
{
    if (frame_drawn_rows.all || frame_composed_rows.all) {
        from = PART_FROM[part];
        to = PART_TO[part];
        return;
    }
    from = SCREEN_WIDTH;
    to = 0;
    for (const frame_rows *rows : {&frame_drawn_rows, &frame_composed_rows}) {
        const int lo = rows->lo[part][y], hi = rows->hi[part][y];
        if (lo < hi) {
            from = std::min(from, lo);
            to = std::max(to, hi);
        }
    }
}

// Whether a bitmap is screen-sized 8-bit rows that can be read and written
// directly, as the kept rows assume.
bool screen_rows(BITMAP *b)
{
    return is_linear_bitmap(b) && bitmap_color_depth(b) == 8 && b->w == SCREEN_WIDTH &&
           b->h == SCREEN_HEIGHT;
}

int first_difference(const unsigned char *a, const unsigned char *b, int from, int to)
{
    int x = from;
    for (; x + 8 <= to; x += 8) {
        uint64_t u, v;
        memcpy(&u, a + x, 8);
        memcpy(&v, b + x, 8);
        if (u != v)
            return x + __builtin_ctzll(u ^ v) / 8;
    }
    for (; x < to; x++)
        if (a[x] != b[x])
            return x;
    return to;
}

int last_difference(const unsigned char *a, const unsigned char *b, int from, int to)
{
    int x = to;
    for (; x - 8 >= from; x -= 8) {
        uint64_t u, v;
        memcpy(&u, a + x - 8, 8);
        memcpy(&v, b + x - 8, 8);
        if (u != v)
            return x - 1 - __builtin_clzll(u ^ v) / 8;
    }
    for (; x > from; x--)
        if (a[x - 1] != b[x - 1])
            return x - 1;
    return from - 1;
}

// Copies an area of the frame into `shown` and puts it on the screen.
void send_area(BITMAP *frame, int x, int y, int w, int h)
{
    blit(frame, shown, x, y, x, y, w, h);
    show_area(x, y, w, h);
}

// The changed rows of one column part, sent in bands.
void send_part(BITMAP *frame, int part)
{
    int top = -1, bottom = 0, left = 0, right = 0;
    auto send = [&] {
        if (top >= 0)
            send_area(frame, left, top, right - left, bottom - top);
        top = -1;
    };
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        int from, to;
        span_of(part, y, from, to);
        const unsigned char *a = frame->line[y], *b = shown->line[y];
        if (from >= to || memcmp(a + from, b + from, (size_t)(to - from)) == 0) {
            if (top >= 0 && y - bottom >= MAX_GAP)
                send();
            continue;
        }
        const int l = first_difference(a, b, from, to);
        const int r = last_difference(a, b, l, to) + 1;
        if (top < 0) {
            top = y;
            left = l;
            right = r;
        } else {
            left = std::min(left, l);
            right = std::max(right, r);
        }
        bottom = y + 1;
    }
    send();
}

}  // namespace

void frame_drawn(int x, int y, int w, int h)
{
    const int x1 = std::max(x, 0), x2 = std::min(x + w, SCREEN_WIDTH);
    const int y1 = std::max(y, 0), y2 = std::min(y + h, SCREEN_HEIGHT);
    for (int part = 0; part < 2; part++) {
        const int from = std::max(x1, PART_FROM[part]), to = std::min(x2, PART_TO[part]);
        if (from >= to)
            continue;
        for (int r = y1; r < y2; r++)
            widen(frame_drawn_rows, part, r, from, to);
    }
}

void frame_drawn_whole() { frame_drawn_rows.all = 1; }

void compose_frame()
{
    if (plain_drawing || frame_drawn_rows.all || !screen_rows(scr) || !screen_rows(scr2)) {
        blit(scr2, scr, 0, 0, 0, 0, scr2->w, scr2->h);
        frame_composed_rows.all = 1;
    } else {
        for (int part = 0; part < 2; part++)
            for (int y = 0; y < SCREEN_HEIGHT; y++) {
                const int lo = frame_drawn_rows.lo[part][y], hi = frame_drawn_rows.hi[part][y];
                if (lo >= hi)
                    continue;
                memcpy(scr->line[y] + lo, scr2->line[y] + lo, (size_t)(hi - lo));
                widen(frame_composed_rows, part, y, lo, hi);
            }
    }
    forget(frame_drawn_rows);
}

void send_frame(BITMAP *frame)
{
    if (!screen_rows(frame)) {
        send_area(frame, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    } else if (plain_drawing) {
        int y = 0;
        while (y < frame->h && memcmp(shown->line[y], frame->line[y], (size_t)frame->w) == 0)
            y++;
        if (y < frame->h)
            send_area(frame, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    } else {
        send_part(frame, 0);
        send_part(frame, 1);
    }
    forget(frame_composed_rows);
}
