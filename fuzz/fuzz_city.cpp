// Arbitrary bytes as a city file: its check and the style file it names.
// Style files for the numbers 0 to 3 and -1 exist; any other number must end
// in the program's message for a missing file, naming "style00%d.gry".
#include <cstdio>
#include <cstring>
#include <vector>

#include "fileformat.h"
#include "fuzz_support.h"
#include "gry_writer.h"
#include "state.h"
#include "stylefile.h"

static const int present[] = {0, 1, 2, 3, -1};

static bool is_present(int n)
{
    for (int p : present)
        if (p == n)
            return true;
    return false;
}

static std::vector<uint8_t> style_bytes(int n)
{
    style_sections s;
    s.side_blocks = 1;
    s.lid_blocks = 0;
    std::vector<uint8_t> f = make_style_file(s);
    f[STYLE_HEADER_SIZE] = (uint8_t)n;  // tells the files apart
    return f;
}

static void write_styles()
{
    static bool written = false;
    if (written)
        return;
    written = true;
    for (int n : present) {
        char name[32];
        snprintf(name, sizeof name, "style00%d.gry", n);
        std::vector<uint8_t> f = style_bytes(n);
        fuzz_write(name, f.data(), f.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_start();
    write_styles();
    reset_state();
    GFXSET = 1;  // as left by an earlier city file: the number must come from this one
    fuzz_write("city.cmp", data, size);

    const bool real = size >= 5 && le_word(data, 0) == CITY_VERSION;
    const int number = size >= 5 ? (int8_t)data[4] : 0;
    char style[32];
    snprintf(style, sizeof style, "style00%d.gry", number);

    try {
        load_file_cmp("city.cmp");
    } catch (const fatal_exit &e) {
        if (e.message ==
            "ERROR: " + fuzz_shown_data_path("city.cmp") + " is not a real .CMP file!\n") {
            if (real)
                fuzz_fail("a real city file was refused", e.message);
            return 0;
        }
        if (e.message == "ERROR: " + fuzz_shown_data_path(style) + " NOT FOUND!!!\n") {
            if (!real || is_present(number))
                fuzz_fail("the wrong file was missing", e.message);
            return 0;
        }
        fuzz_fail("unexpected fatal message", e.message);
    }

    if (!real)
        fuzz_fail("a file that is not a real city file led to a load");
    if (GFXSET != number || strcmp(GRY.name, style) != 0)
        fuzz_fail("the style file is not the one the city file names", GRY.name);
    std::vector<uint8_t> expected = style_bytes(number);
    if (!GRY.loaded || GRY.len != (long)expected.size() ||
        memcmp(mem, expected.data(), expected.size()) != 0)
        fuzz_fail("the buffer is not the named style file");
    return 0;
}
