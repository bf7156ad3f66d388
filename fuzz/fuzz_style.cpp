// Arbitrary bytes as a style file: the header check, the load into the file
// buffer and the palette step. A load either ends with one of the program's
// fatal messages or leaves the buffer equal to the file; the screen palette is
// the file's own only when all of its 768 bytes lie inside the file.
#include <cstring>

#include "fileformat.h"
#include "fuzz_support.h"
#include "resources.h"
#include "state.h"
#include "stylefile.h"

static void check_refusal(const fatal_exit &e, const uint8_t *data, size_t size)
{
    const std::string path = fuzz_shown_data_path("style001.gry");
    const bool real_header = size >= STYLE_HEADER_SIZE && le_word(data, 0) == STYLE_VERSION;
    if (e.message == "ERROR: " + path + " is not a real .GRY file!\n") {
        if (real_header)
            fuzz_fail("a file with a whole header and version 325 was refused", e.message);
        return;
    }
    // Anything else must at least be a message of the program's own making.
    if (e.message.compare(0, 7, "ERROR: ") != 0 && e.message != "Not enough memory! HA ;)\n")
        fuzz_fail("unexpected fatal message", e.message);
    if (!real_header)
        fuzz_fail("a file without a real header was refused for another reason", e.message);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_start();
    reset_state();
    // As after an earlier file that passed: the check must read the version
    // from this file, not find the last one's.
    GRY.real = STYLE_VERSION;
    set_palette(black_palette);
    fuzz_write("style001.gry", data, size);

    try {
        load_file_gry("style001.gry");
    } catch (const fatal_exit &e) {
        check_refusal(e, data, size);
        return 0;
    }

    if (size < STYLE_HEADER_SIZE || le_word(data, 0) != STYLE_VERSION)
        fuzz_fail("a file without a real header was loaded");
    if (!GRY.loaded || GRY.len != (long)size || (size && !mem) || memcmp(mem, data, size) != 0)
        fuzz_fail("the buffer is not the file");
    if (strcmp(GRY.name, "style001.gry") != 0 || scrpos != VIEW_HOME || file_edited != 0)
        fuzz_fail("the load did not reset the file state");

    // The same offsets the program reads, worked out in 64 bits.
    int64_t blocks =
        (int64_t)(le_word(data, 4) >> 12) + (le_word(data, 8) >> 12) + (le_word(data, 12) >> 12);
    if (GRY.blocks != blocks || GRY.bit != le_word(data, 16) || GRY.real != STYLE_VERSION)
        fuzz_fail("the header fields are not the file's");
    int64_t rounded = blocks >= 0 ? (blocks + 3) / 4 * 4 : -((-blocks) / 4 * 4);
    int64_t p = (int64_t)STYLE_HEADER_SIZE + 4096 * rounded + le_word(data, 16);

    get_files_palette();
    PALETTE shown;
    get_palette(shown);
    const bool inside = p >= 0 && p + 768 <= (int64_t)size;
    for (int n = 0; n < 256; n++) {
        const RGB &c = shown[n];
        if (inside) {
            if (c.r != data[p + 3 * n] || c.g != data[p + 3 * n + 1] || c.b != data[p + 3 * n + 2])
                fuzz_fail("the palette is not the file's", std::to_string(n));
        } else {
            const RGB &i = fuzz_interface_palette[n];
            if (c.r != i.r || c.g != i.g || c.b != i.b)
                fuzz_fail("a palette outside the file was not replaced by the interface palette",
                          std::to_string(n));
        }
    }
    return 0;
}
