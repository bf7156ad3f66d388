// The PNG codec of the PNG commands (pngcmd.h), without a display: a style
// file's picture data out to an 8-bit indexed PNG and back. The PNG's pixels
// are the file's bytes from an offset on (52 unless told otherwise), 256 to a
// row, its palette is the one the view shows them in, and a record chunk says
// where they came from. A PNG whose palette a paint program changed, or one
// it saved in RGB, comes back by the pixels' colours.
#ifndef PNGIO_H
#define PNGIO_H

#include <cstdint>
#include <cstdio>

#include <allegro.h>
#include <png.h>

// The record an export leaves in its PNG (a tEXt chunk of this keyword), so
// that the import puts the pixels back where they came from.
#define PNG_RECORD_KEYWORD "KALDIX"

// One command with its names resolved: `style` and `png` are host paths.
struct png_job {
    const char *style;
    const char *png;            // the PNG's path, or what to call `stream` in messages
    int stream = -1;            // when 0 or more, the PNG is written to / read from this descriptor
    int64_t offset = 52;        // file offset of the picture's first pixel
    bool offset_given = false;  // the offset was asked for (--offset)
    int64_t rows = 0;           // rows of 256 bytes to export; 0 for all up to the end of the file
    bool ignore_record = false;  // the import takes no notice of the export's record
};

// Both return the command's exit status: 0 after one line saying what was
// done, 1 after a refusal or a failure, 128 + the signal's number after a
// stop signal noted in stop_request; a write that has begun when the stop
// comes is finished first. The report line goes to `out` (to `err` when the
// PNG goes to the same file as `out`) and every other message to `err`. The
// library must be started (its null system driver will do) for the interface
// palette's datafile.
int export_png(const png_job &job, FILE *out, FILE *err);
int import_png(const png_job &job, FILE *out, FILE *err);

// The colour a 24-bit X display shows for a palette entry of the 8-bit screen:
// each component widened from 0..63 to 0..255 through the library's own table;
// the bits of a component above 63 carry into the next component up, as the
// library's colour conversion packs them.
png_color screen_colour(const RGB &c);

#endif
