// The objects of the resource datafile kaldix.dat, by their fixed index.
#ifndef RESOURCES_H
#define RESOURCES_H

#include <allegro.h>

enum {
    POINTER_SPRITE = 0,  // BITMAP: the pointer; its pointing pixel is (9, 9)
    HEADING_FONT = 1,    // FONT: the chooser's heading and the help screen's title
    INTERFACE_PAL = 2,   // PALETTE: screen furniture, and every screenshot
    TITLE_PICTURE = 3,   // BITMAP 640x480, shown at start-up
    TITLE_PAL = 4,       // PALETTE of the title picture
    COLOUR_CHART = 5,    // BITMAP 164x164: every index 0..255 can be picked
    MESSAGE_BOX = 6,     // BITMAP drawn as a sprite behind two lines of 29 characters
    RESOURCE_COUNT = 7
};

// Checks that objects 0..6 exist with the types and sizes the program relies
// on. Returns null when they do, else a message (with its line ends) for quit_error.
const char *check_datafile(DATAFILE *d);

// Loads the datafile once in a child process that dies with the program;
// returns a message for quit_error when the library's loader crashes on it or
// when `path` is a folder, a pipe or a device, else null (also when nothing
// is there: the load that follows says so).
const char *trial_load_datafile(const char *path);

#define RES_BITMAP(i) ((BITMAP *)datafil[i].dat)
#define RES_FONT(i) ((FONT *)datafil[i].dat)
#define RES_PALETTE(i) ((RGB *)datafil[i].dat)

#endif
