// Arbitrary bytes as KALDIX.CFG. The reader either ends with a message of the
// program's own or leaves a game directory that is the file's first line (at
// most 255 characters) without its line end.
#include <cstring>
#include <string>

#include "config.h"
#include "fuzz_support.h"
#include "state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_start();
    fuzz_write("KALDIX.CFG", data, size, false);
    memset(gamepath, 'x', sizeof gamepath);  // a reader that forgets its terminator shows

    try {
        load_cfg_file();
    } catch (const fatal_exit &e) {
        if (e.message.compare(0, 7, "ERROR: ") != 0)
            fuzz_fail("unexpected fatal message", e.message);
        return 0;
    }

    const size_t len = strnlen(gamepath, sizeof gamepath);
    if (len == sizeof gamepath)
        fuzz_fail("the game directory has no terminator");
    if (len > size || memcmp(gamepath, data, len) != 0)
        fuzz_fail("the game directory is not the start of the file", gamepath);
    if (memchr(gamepath, '\n', len))
        fuzz_fail("the game directory holds a line end", gamepath);

    // What a line read with a limit of 256 gives, its line end taken off.
    std::string first;
    for (size_t i = 0; i < size && i < 255; i++) {
        first += (char)data[i];
        if (data[i] == '\n')
            break;
    }
    first = first.c_str();
    if (!first.empty() && first.back() == '\n')
        first.pop_back();
    if (!first.empty() && first.back() == '\r')
        first.pop_back();
    // Without a stray carriage return inside, that line is the game directory whole.
    if (first.find('\r') == std::string::npos && first != gamepath)
        fuzz_fail("the first line was not taken whole", gamepath);
    return 0;
}
