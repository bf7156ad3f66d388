// The objects of the resource datafile kaldix.dat, by their fixed index.
#ifndef RESOURCES_H
#define RESOURCES_H

#include <allegro.h>

#include <string>

#include "fileformat.h"
#include "screen.h"

enum {
    POINTER_SPRITE = 0,  // BITMAP: the pointer, pointing with POINTER_HOT_SPOT
    HEADING_FONT = 1,    // FONT: the chooser's heading and the help screen's title
    INTERFACE_PAL = 2,   // PALETTE: screen furniture, and every screenshot
    TITLE_PICTURE = 3,   // BITMAP 640x480, shown at start-up
    TITLE_PAL = 4,       // PALETTE of the title picture
    COLOUR_CHART = 5,    // BITMAP 164x164: every index 0..255 can be picked
    MESSAGE_BOX = 6,     // BITMAP drawn as a sprite behind two lines of 29 characters
    RESOURCE_COUNT = 7
};

// The pointer sprite's pointing pixel: this far right of and below its top-left corner.
constexpr int POINTER_HOT_SPOT = 9;

// ---- the screen the objects are drawn on -----------------------------------

// The view's home: the first byte after a style file's header.
constexpr int64_t VIEW_HOME = (int64_t)STYLE_HEADER_SIZE;
// The characters of the 8x8 font that each of the message box's two lines holds.
constexpr int MESSAGE_CHARS = 29;

// Colours of the interface palette that the furniture is drawn in.
constexpr int TEXT_COLOUR = 40;   // texts, frames and the divider line
constexpr int MARK_COLOUR = 32;   // the grid's cell, the chart label, the chooser's heading
constexpr int SHADOW_COLOUR = 5;  // the status panel's text shadow

// The title banner cycles through one band of the palette; pressed, it is
// drawn from the band BANNER_PRESSED below. The zoom window's square follows
// the cycle in the band ZOOM_SQUARE below, the empty view's texts in the band
// EMPTY_VIEW_TEXT above.
constexpr int BANNER_FIRST = 128, BANNER_LAST = 138;
constexpr int BANNER_PRESSED = 64;
constexpr int ZOOM_SQUARE = 28;
constexpr int EMPTY_VIEW_TEXT = 16;

// Where to load kaldix.dat from: the current folder's, where the error of a
// missing datafile tells the user to put it; when there is none there, the
// one an installation puts in share/kaldix beside the executable's bin
// folder, then one lying beside the executable itself (a build folder). The
// current folder's name when none of them exists, so that the failure names
// the folder the user is in.
std::string find_datafile();

// Checks that objects 0..6 exist with the types and sizes the program relies
// on. Returns null when they do, else a message (with its line ends) for quit_error.
const char *check_datafile(DATAFILE *d);

// Loads the datafile at `path` as load_datafile does, without the risk of
// its crash: a file that crashes the library's loader ends the program with
// quit_error's message for it (status 1). Null, with *refused set, when
// `path` is a folder, a pipe or a device (the message for quit_error); null
// with *refused null when the load fails (nothing there, unreadable, no
// datafile).
DATAFILE *load_datafile_guarded(const char *path, const char **refused);

#define RES_BITMAP(i) ((BITMAP *)datafil[i].dat)
#define RES_FONT(i) ((FONT *)datafil[i].dat)
#define RES_PALETTE(i) ((RGB *)datafil[i].dat)

#endif
