// The style file the PNG fuzz target imports into, shared with the seed maker
// so that its seeds are pictures of this very file: two blocks, a stretch and
// sprite graphics that end inside a row (69 rows of 256 bytes from offset
// 52), with a palette of 256 different colours so that pictures of every
// kind (RGB, grey, reordered palettes) also come in by colour.
#ifndef PNG_STYLE_H
#define PNG_STYLE_H

#include <cstdint>
#include <vector>

#include "gry_writer.h"

inline style_sections png_style_layout()
{
    style_sections s;
    s.side_blocks = 1;
    s.lid_blocks = 1;
    s.anim_size = 40;
    s.sprite_graphics_size = 256 + 77;
    return s;
}

inline std::vector<uint8_t> png_style()
{
    const style_sections s = png_style_layout();
    std::vector<uint8_t> f = make_style_file(s);
    for (size_t n = 52; n < style_palette_offset(s); n++)
        f[n] = (uint8_t)(n * 7);
    const size_t p = style_palette_offset(s);
    for (int n = 0; n < 256; n++) {
        f[p + 3 * n] = (uint8_t)(n % 64);
        f[p + 3 * n + 1] = (uint8_t)(n / 4);
        f[p + 3 * n + 2] = (uint8_t)((n * 7) % 64);
    }
    return f;
}

#endif
