// Under X every blit to the screen is converted by the library to the
// display's depth and sent to the server, a cost that grows with the area:
// a whole frame was most of a pass, and the banner's colour cycle alone made
// one differ several times a second. The screen's own 8-bit rows are what is
// shown, whatever drew them (a frame, a prompt, a busy message), so comparing
// against them finds exactly what has to be sent again.

#include "frame.h"

#include <cstdint>
#include <cstring>

#include "kaldix.h"

namespace {

// Rows that did not change between two changed ones are sent along with
// them up to this many: a blit of its own costs more than a few rows.
const int MAX_GAP = 8;

// The column parts compared apart: the byte view and the panel beside it.
const int VIEW_WIDTH = 256;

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

// The changed rows of one column part, sent in bands.
void send_part(BITMAP *frame, BITMAP *dest, int from, int to)
{
    int top = -1, bottom = 0, left = 0, right = 0;
    auto send = [&] {
        if (top >= 0)
            blit(frame, dest, left, top, left, top, right - left, bottom - top);
        top = -1;
    };
    for (int y = 0; y < frame->h; y++) {
        const unsigned char *a = frame->line[y], *b = dest->line[y];
        if (memcmp(a + from, b + from, (size_t)(to - from)) == 0) {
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
            left = l < left ? l : left;
            right = r > right ? r : right;
        }
        bottom = y + 1;
    }
    send();
}

}  // namespace

void send_frame(BITMAP *frame, BITMAP *dest)
{
    const bool comparable = is_linear_bitmap(dest) && bitmap_color_depth(dest) == 8 &&
                            bitmap_color_depth(frame) == 8 && dest->w == frame->w &&
                            dest->h == frame->h;
    if (!comparable) {
        blit(frame, dest, 0, 0, 0, 0, frame->w, frame->h);
        return;
    }
    if (plain_drawing) {
        int y = 0;
        while (y < frame->h && memcmp(dest->line[y], frame->line[y], (size_t)frame->w) == 0)
            y++;
        if (y < frame->h)
            blit(frame, dest, 0, 0, 0, 0, frame->w, frame->h);
        return;
    }
    const int split = frame->w < VIEW_WIDTH ? frame->w : VIEW_WIDTH;
    send_part(frame, dest, 0, split);
    if (split < frame->w)
        send_part(frame, dest, split, frame->w);
}
