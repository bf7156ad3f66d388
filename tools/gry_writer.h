// Writes style files (.gry) and city files (.cmp) laid out as the game lays
// them out. Used by the demo-data tool and by the tests.
#ifndef GRY_WRITER_H
#define GRY_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fileformat.h"

struct style_sections {
    int side_blocks = 4;  // 64x64 blocks in each of the three block areas
    int lid_blocks = 4;
    int aux_blocks = 0;
    uint32_t anim_size = 0;   // bytes of animation data after the blocks
    uint32_t remap_size = 0;  // the sections after the palette, in order
    uint32_t remap_index_size = 0;
    uint32_t object_info_size = 0;
    uint32_t car_info_size = 0;
    uint32_t sprite_info_size = 0;
    uint32_t sprite_graphics_size = 0;  // pages 256 bytes wide
    uint32_t sprite_numbers_size = 0;
};

inline void put_word(std::vector<uint8_t> &out, size_t at, int32_t v)
{
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++)
        out[at + i] = (uint8_t)(u >> (8 * i));
}

// Offset of the block areas, the palette and the sprite graphics in a style
// file with these sections.
inline size_t style_blocks_offset() { return STYLE_HEADER_SIZE; }
inline size_t style_padded_blocks(const style_sections &s)
{
    size_t b = (size_t)s.side_blocks + s.lid_blocks + s.aux_blocks;
    return (b + 3) / 4 * 4;
}
inline size_t style_palette_offset(const style_sections &s)
{
    return STYLE_HEADER_SIZE + 4096 * style_padded_blocks(s) + s.anim_size;
}
inline size_t style_sprite_offset(const style_sections &s)
{
    return style_palette_offset(s) + 768 + s.remap_size + s.remap_index_size + s.object_info_size +
           s.car_info_size + s.sprite_info_size;
}
inline size_t style_file_size(const style_sections &s)
{
    return style_sprite_offset(s) + s.sprite_graphics_size + s.sprite_numbers_size;
}

// A zero-filled style file with a complete header and a grey-ramp palette
// (entries 0..63, the range the screen palette takes). Fill in the blocks,
// the palette and the sections at the offsets above.
inline std::vector<uint8_t> make_style_file(const style_sections &s)
{
    std::vector<uint8_t> f(style_file_size(s), 0);
    put_word(f, 0, STYLE_VERSION);
    put_word(f, 4, s.side_blocks * 4096);
    put_word(f, 8, s.lid_blocks * 4096);
    put_word(f, 12, s.aux_blocks * 4096);
    put_word(f, 16, (int32_t)s.anim_size);
    put_word(f, 20, 768);
    put_word(f, 24, (int32_t)s.remap_size);
    put_word(f, 28, (int32_t)s.remap_index_size);
    put_word(f, 32, (int32_t)s.object_info_size);
    put_word(f, 36, (int32_t)s.car_info_size);
    put_word(f, 40, (int32_t)s.sprite_info_size);
    put_word(f, 44, (int32_t)s.sprite_graphics_size);
    put_word(f, 48, (int32_t)s.sprite_numbers_size);
    size_t p = style_palette_offset(s);
    for (size_t n = 0; n < 256; n++)
        f[p + 3 * n] = f[p + 3 * n + 1] = f[p + 3 * n + 2] = (uint8_t)(n / 4);
    return f;
}

// A city file: version 331, the signed style number, then `map_bytes` of map data.
inline std::vector<uint8_t> make_city_file(int style_number, size_t map_bytes = 64)
{
    std::vector<uint8_t> f(5 + map_bytes, 0);
    put_word(f, 0, CITY_VERSION);
    f[4] = (uint8_t)(int8_t)style_number;
    return f;
}

// The sections of a style file of exactly `total` bytes (at least 52 + 768):
// as many rows of four side blocks as fit, the rest as remap data after the
// palette. Used for the large files of the benchmarks.
inline style_sections sections_for_size(size_t total)
{
    style_sections s;
    size_t rows = (total - 52 - 768) / ((size_t)4 * 4096);
    s.side_blocks = (int)(rows * 4);
    s.lid_blocks = 0;
    s.aux_blocks = 0;
    s.remap_size = (uint32_t)(total - 52 - 768 - rows * 4 * 4096);
    return s;
}

inline bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector may have no data pointer, which fwrite must not be given.
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

#endif
