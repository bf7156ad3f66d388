// Shared ground of the fuzz targets: the library on its null system driver,
// a game directory of its own, and a fatal exit that returns to the target
// instead of ending the process, so that every input gets its own verdict.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <allegro.h>

// What quit_error would have printed before exiting.
struct fatal_exit {
    std::string message;
};

// Starts the library once, makes the game directory (gamepath points at it)
// and moves into a fresh current directory. Safe to call on every input.
void fuzz_start();

// Writes bytes as a file of the game's data directory, or of the current
// directory for a name without a folder when `in_data_dir` is false.
void fuzz_write(const std::string &name, const uint8_t *data, size_t size, bool in_data_dir = true);

// "%sGTADATA\%s" with gamepath, as the program names a data file in its messages.
std::string fuzz_shown_data_path(const std::string &name);

// The interface palette of the stand-in datafile: every entry differs from
// anything a style file can be mistaken for (filler included).
extern PALETTE fuzz_interface_palette;

// Ends the run with a message on stderr; libFuzzer saves the input.
[[noreturn]] void fuzz_fail(const char *what, const std::string &detail = "");

#endif
