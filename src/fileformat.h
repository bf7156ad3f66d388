// The fixed facts of the game's file layouts that the program, its tools and
// its fuzz targets all rely on, and the one reader of their words. Free of
// the library, so that the tools can use it too.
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

#endif
