// Style files (.gry) and city files (.cmp) of the game: header checks, the
// whole-file load into mem, the save, and the screen palette from the file.
#ifndef STYLEFILE_H
#define STYLEFILE_H

#include <cstddef>

// "%sGTADATA\%s" with gamepath and a bare file name, into out[size].
void data_path(char *out, size_t size, const char *filename);

// Reads a style header into GRY.real, GRY.blocks, GRY.bit; 1 when the version is 325.
int get_gry_info(const char *filename);
// Reads a city header's version and style number (into GFXSET); 1 when the version is 331.
int get_cmp_info(const char *filename);

// Checks and loads a style file from the data directory; every failure is fatal.
void load_file_gry(const char *filen);
// Checks a city file and loads the style file it names.
void load_file_cmp(const char *filen);

// Writes the whole buffer to `filen` in the data directory through a new file
// renamed over the target, so that the old file stays whole when anything
// fails. Returns 1 on success, 0 when the file was not saved.
int save_file(const char *filen);

// Sets the screen palette from the loaded file, or the interface palette.
void get_files_palette();

#endif
