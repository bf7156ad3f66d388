// Style files (.gry) and city files (.cmp) of the game: header checks, the
// whole-file load into mem, the save, and the screen palette from the file.
#ifndef STYLEFILE_H
#define STYLEFILE_H

#include <cstddef>
#include <cstdint>

#include "datafolder.h"

// The room for a composed path and for GRY.name: 255 characters and the terminator.
#define DATA_PATH_SIZE 256

// The name the messages give a data file: dos_data_path of a bare file
// name, into out[size]. It is never opened: the file itself is reached
// through data_folder(). A path that does not fit ends the program with a
// message.
void shown_data_path(char *out, size_t size, const char *filename);

// Reads the style header of the host file `host` into GRY.real, GRY.blocks,
// GRY.bit; 1 when the file holds a whole 52-byte header with the version 325.
// A missing file ends the program with `shown` as its name.
int get_gry_info(const char *shown, const char *host);
// Reads a city header's version and style number (into GFXSET); 1 when the version is 331.
int get_cmp_info(const char *shown, const char *host);

// Checks and loads a style file from the data folder; every failure is fatal.
// GRY.name becomes the name as it stands in the folder.
void load_file_gry(const char *filen, spelling how = spelling::any_case);
// Checks a city file and loads the style file it names.
void load_file_cmp(const char *filen, spelling how = spelling::any_case);

// A buffer of `len` bytes for a whole file about to be read into it, mapped
// ahead in the kernel's large pages where it can be (freed with free); null
// when there is no memory.
unsigned char *fresh_buffer(size_t len);

// Offset of the palette in the loaded file: 52 + 4096 * B + GRY.bit, with B
// the block count rounded up to a multiple of 4, worked out without overflow.
int64_t palette_offset();

// Writes the whole buffer to `filen` in the data directory with
// write_file_safely (safewrite.h). A save over the loaded file records the
// file as it then stands on disk. Returns 1 on success, 0 when the file was
// not saved (save_fault says why).
int save_file(const char *filen);

// 1 when `filen` in the data directory is the loaded file itself: its name,
// or another name of the same file (a link to it).
int names_loaded_file(const char *filen);

// 1 when the loaded file's name in the data directory now holds other bytes
// or another file than at the load or the latest own save over it (size,
// modification time, device or inode differ); 0 when it is the same, or gone.
int loaded_file_changed();

// Sets the screen palette from the loaded file, or the interface palette.
void get_files_palette();

#endif
