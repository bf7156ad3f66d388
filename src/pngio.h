// The picture data of a style file out to an 8-bit indexed PNG and back, from
// the command line and without a display: the PNG's pixels are the file's
// bytes from offset 52 on, 256 to a row, and its palette is the one the view
// shows them in, so that a paint program can edit them index for index.
#ifndef PNGIO_H
#define PNGIO_H

#include <cstdint>
#include <cstdio>

#include <allegro.h>
#include <png.h>

// True for the first arguments that start a PNG command: "--export" and "--import".
bool is_png_command(const char *arg);

// Runs "kaldix --export|--import STYLE PNG [--offset OFFSET] [--rows ROWS]"
// and returns the exit status: 0 after one line on standard output saying
// what was done, 1 after a message on standard error (nothing written then).
int png_command(int argc, char **argv);

// One command with its names resolved: `style` and `png` are host paths.
struct png_job {
    const char *style;
    const char *png;
    int64_t offset = 52;   // file offset of the picture's first pixel
    int64_t rows = 0;      // rows of 256 bytes to export; 0 for all up to the end of the file
};

// Both return 0 after a line on `out`, or 1 after a message on `err`;
// warnings go to `err` too. The library must be started (its null system
// driver will do) for the interface palette's datafile.
int export_png(const png_job &job, FILE *out, FILE *err);
int import_png(const png_job &job, FILE *out, FILE *err);

// The colour a 24-bit X display shows for a palette entry of the 8-bit screen:
// each component widened from 0..63 to 0..255 through the library's own table;
// the bits of a component above 63 carry into the next component up, as the
// library's colour conversion packs them.
png_color screen_colour(const RGB &c);

#endif
