// Arbitrary bytes as the PNG of an import into a fixed style file, whose
// palette holds 256 different colours (png_style.h). Either the import is
// refused and the style file is as it was, or the bytes declare a picture 256
// wide that fits the file, and nothing changed outside one stretch of its
// rows' size.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "png_style.h"
#include "pngio.h"
#include "state.h"

static uint32_t big_endian(const uint8_t *d)
{
    return (uint32_t)d[0] << 24 | (uint32_t)d[1] << 16 | (uint32_t)d[2] << 8 | d[3];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_start();
    static const std::vector<uint8_t> style = png_style();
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
