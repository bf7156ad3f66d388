// The fixed facts of the game's file layouts that the program, its tools and
// its fuzz targets all rely on, the one reader of their words and the one
// reader of a style file's header. Free of the library and of any I/O, so
// that the tools can use it too.
#ifndef FILEFORMAT_H
#define FILEFORMAT_H

#include <cstddef>
#include <cstdint>

// A style file's header: 52 bytes, its first word the version.
constexpr size_t STYLE_HEADER_SIZE = 52;
constexpr int32_t STYLE_VERSION = 325;
// The picture data lies 256 bytes to a row (four 64x64 blocks abreast), and
// the byte view shows it so, one pixel a byte.
constexpr int ROW_BYTES = 256;
// A city file's first word, followed by its signed style number byte.
constexpr int32_t CITY_VERSION = 331;

// The signed 32-bit little-endian word at d[at..at+3].
inline int32_t le_word(const unsigned char *d, size_t at)
{
    uint32_t u = (uint32_t)d[at] | (uint32_t)d[at + 1] << 8 | (uint32_t)d[at + 2] << 16 |
                 (uint32_t)d[at + 3] << 24;
    return (int32_t)u;
}

// What a style file's header says of where its parts lie. A word that the
// bytes given do not hold whole is 0, so that a short file passes on nothing
// of another file.
struct style_header {
    int32_t version = 0;  // the first word
    int32_t blocks = 0;   // the 4096-byte blocks of the three block areas
    int32_t bit = 0;      // the bytes between the block areas and the palette
};

// What keeps a header from being a style file's, for the caller to word.
enum style_header_fault {
    STYLE_HEADER_OK = 0,
    STYLE_HEADER_SHORT,    // fewer than the header's 52 bytes
    STYLE_HEADER_VERSION,  // the version is not STYLE_VERSION
};

// Reads the header from the first `len` bytes of a file, at `d`; fewer than
// a whole header will do.
inline style_header_fault read_style_header(const unsigned char *d, size_t len, style_header &h)
{
    h.version = len >= 4 ? le_word(d, 0) : 0;
    // The shift is arithmetic, so a negative size counts down by whole blocks
    // rounded towards minus infinity; each size drops its own remainder.
    h.blocks =
        len >= 16 ? (le_word(d, 4) >> 12) + (le_word(d, 8) >> 12) + (le_word(d, 12) >> 12) : 0;
    h.bit = len >= 20 ? le_word(d, 16) : 0;
    if (len < STYLE_HEADER_SIZE)
        return STYLE_HEADER_SHORT;
    return h.version == STYLE_VERSION ? STYLE_HEADER_OK : STYLE_HEADER_VERSION;
}

// The offset of the palette: 52 + 4096 * B + bit, with B the block count
// rounded up to a multiple of 4, worked out without overflow. It may lie
// before the file's start or past its end.
inline int64_t header_palette_offset(const style_header &h)
{
    // The arithmetic shift rounds towards minus infinity, so a negative count
    // is rounded up (towards plus infinity) like a positive one.
    int64_t b = (((int64_t)h.blocks + 3) >> 2) * 4;
    return (int64_t)STYLE_HEADER_SIZE + 4096 * b + (int64_t)h.bit;
}

#endif
