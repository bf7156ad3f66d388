// The library's stretch_blit works out every destination pixel on its own,
// which would make the zoom window most of a pass while it is up. Its mapping is
// nearest-neighbour and the same for every row and column of a size, so it is
// read back from the library once per size: then a magnified row is one
// lookup per pixel, and the rows that repeat a source row are plain copies.

#include "magnify.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "state.h"

namespace {

// Which source column (or row) each destination column (or row) shows, as
// the library maps `from` pixels onto `to`.
const std::vector<int> &library_map(int from, int to)
{
    static std::map<std::pair<int, int>, std::vector<int>> known;
    auto found = known.find({from, to});
    if (found != known.end())
        return found->second;
    std::vector<int> map;
    BITMAP *ramp = create_bitmap_ex(8, from, 1);
    BITMAP *out = create_bitmap_ex(8, to, 1);
    if (ramp && out) {
        for (int x = 0; x < from; x++)
            ramp->line[0][x] = (unsigned char)x;
        stretch_blit(ramp, out, 0, 0, from, 1, 0, 0, to, 1);
        for (int x = 0; x < to; x++)
            map.push_back(out->line[0][x]);
    }
    if (ramp)
        destroy_bitmap(ramp);
    if (out)
        destroy_bitmap(out);
    return known[{from, to}] = map;
}

bool by_table(BITMAP *src, BITMAP *dst, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
              int dh)
{
    if (plain_drawing || src == dst)
        return false;
    for (BITMAP *b : {src, dst})
        if (!is_memory_bitmap(b) || bitmap_color_depth(b) != 8)
            return false;
    // The maps are read through one byte per pixel.
    if (sw < 1 || sh < 1 || sw > 256 || sh > 256 || dw < 1 || dh < 1)
        return false;
    if (sx < 0 || sy < 0 || sx + sw > src->w || sy + sh > src->h)
        return false;
    return dst->clip && dx >= dst->cl && dy >= dst->ct && dx + dw <= dst->cr && dy + dh <= dst->cb;
}

}  // namespace

void magnify(BITMAP *src, BITMAP *dst, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
             int dh)
{
    if (!by_table(src, dst, sx, sy, sw, sh, dx, dy, dw, dh)) {
        stretch_blit(src, dst, sx, sy, sw, sh, dx, dy, dw, dh);
        return;
    }
    const std::vector<int> &columns = library_map(sw, dw), &rows = library_map(sh, dh);
    if ((int)columns.size() != dw || (int)rows.size() != dh) {
        stretch_blit(src, dst, sx, sy, sw, sh, dx, dy, dw, dh);
        return;
    }
    for (int y = 0; y < dh; y++) {
        unsigned char *d = dst->line[dy + y] + dx;
        if (y > 0 && rows[y] == rows[y - 1]) {
            memcpy(d, dst->line[dy + y - 1] + dx, (size_t)dw);
            continue;
        }
        const unsigned char *s = src->line[sy + rows[y]] + sx;
        for (int x = 0; x < dw; x++)
            d[x] = s[columns[x]];
    }
}
