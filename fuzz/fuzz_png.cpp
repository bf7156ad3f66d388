// Arbitrary bytes as the PNG of an import into a fixed style file, whose
// palette holds 256 different colours so that pictures of every kind (RGB,
// grey, reordered palettes) also come in by colour. Either the import is
// refused and the style file is as it was, or the bytes declare a picture 256
// wide that fits the file, and nothing changed outside one stretch of its
// rows' size.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "gry_writer.h"
#include "kaldix.h"
#include "pngio.h"

// Two blocks, a stretch and sprite graphics that end inside a row: 69 rows of
// 256 bytes from offset 52. The seed maker writes pictures of the same file.
static std::vector<uint8_t> fixed_style()
{
    style_sections s;
    s.side_blocks = 1;
    s.lid_blocks = 1;
    s.anim_size = 40;
    s.sprite_graphics_size = 256 + 77;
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

static uint32_t big_endian(const uint8_t *d)
{
    return (uint32_t)d[0] << 24 | (uint32_t)d[1] << 16 | (uint32_t)d[2] << 8 | d[3];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_start();
    static const std::vector<uint8_t> style = fixed_style();
    static FILE *nowhere = fopen("/dev/null", "w");
    fuzz_write("style001.gry", style.data(), style.size());
    fuzz_write("in.png", data, size, false);
    const std::string style_path = std::string(gamepath) + "GTADATA/style001.gry";

    png_job job;
    job.style = style_path.c_str();
    job.png = "in.png";
    int status = 1;
    try {
        status = import_png(job, nowhere, nowhere);
    } catch (const fatal_exit &e) {
        fuzz_fail("the import ended the program", e.message);
    }

    FILE *f = fopen(style_path.c_str(), "rb");
    std::vector<uint8_t> after(style.size() + 1);
    size_t got = f ? fread(after.data(), 1, after.size(), f) : 0;
    if (f)
        fclose(f);
    after.resize(got);
    if (status != 0) {
        if (after != style)
            fuzz_fail("a refused import changed the style file");
        return 0;
    }

    // The IHDR comes first in every PNG; read here without the library.
    if (size < 33 || memcmp(data + 12, "IHDR", 4) != 0)
        fuzz_fail("an import was taken from bytes without a header");
    const uint32_t width = big_endian(data + 16), height = big_endian(data + 20);
    if (width != 256)
        fuzz_fail("an import was taken from a picture that is not 256 wide");
    const size_t rows = (style.size() + 255) / 256;
    if (height == 0 || height > rows)
        fuzz_fail("an import was taken from a picture with more rows than the file");
    if (after.size() != style.size())
        fuzz_fail("the import changed the length of the style file");
    // The rows go to one offset (the default, the given or the recorded one).
    size_t first = after.size(), last = 0;
    for (size_t n = 0; n < after.size(); n++)
        if (after[n] != style[n]) {
            first = std::min(first, n);
            last = n;
        }
    if (first < after.size() && last - first >= (size_t)height * 256)
        fuzz_fail("the import changed bytes further apart than the picture's rows",
                  std::to_string(first) + ".." + std::to_string(last));
    return 0;
}
