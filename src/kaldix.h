// KALDIX: every piece of global state, declared in one place.
//
// The program is a set of free functions over this state. Each variable is
// defined (with its initial value) in main.cpp; the comment says what it
// means and which unit writes it.
#ifndef KALDIX_H
#define KALDIX_H

#include <allegro.h>

#define KALDIX_VERSION "0.6i"

// ---- the loaded style file (stylefile.cpp) --------------------------------

struct gry_record {
    int real;        // version word of the last style header read; 325 when valid
    int blocks;      // 4096-byte blocks in the three block areas of the header
    int bit;         // length of the stretch between the block areas and the palette
    char loaded;     // 0 until the first successful load, then 1 for the rest of the run
    long len;        // length of the loaded file in bytes, which is also the size of mem
    char name[256];  // file name as it stands in the data folder, which the save writes (never converted)
};

extern gry_record GRY;
extern unsigned char *mem;   // the whole loaded file, GRY.len bytes; file offset n is mem[n]
extern signed char GFXSET;   // style number read from the last city file
extern PALETTE tp;           // the palette taken from the loaded style file

// ---- configuration (config.cpp) -------------------------------------------

extern char gamepath[256];   // game directory with a trailing separator, from KALDIX.CFG

// ---- input snapshot (main.cpp: interuptions) ------------------------------

extern int mx, my, mb;       // pointer position and buttons (bit 0 left, bit 1 right) for this pass

// ---- byte view (byteview.cpp) ---------------------------------------------

extern long scrpos;          // file offset shown at the view's top-left pixel
extern int scrmove;          // scroll velocity in view rows per pass; negative moves up
extern char update_display;  // a refresh of the dirty region is pending
extern int update_x1, update_y1, update_x2, update_y2; // dirty region, end bounds exclusive
extern int poo;              // grid phase: (scrpos div 256) mod 64, as the block grid step left it
extern int boxx, boxy;       // block grid cell under the pointer (boxy counted from the grid line above the view)

// ---- editing (editing.cpp) ------------------------------------------------

extern unsigned char current_colour; // the colour the left button paints
extern char file_edited;             // the buffer holds changes not yet saved over the original

struct block_copy {
    long srcpos;   // file offset of the marked block, -1 when none is marked
    long destpos;  // file offset of the latest paste, -1 before the first
};
extern block_copy blkcpy;

// ---- zoom window (zoom.cpp) -----------------------------------------------

extern int zoom_start;       // inset of the magnified image from its full size; 127 at rest, 0 when grown

// ---- main loop (main.cpp) -------------------------------------------------

extern signed char mouse_speed;  // 1..20; larger makes the pointer slower

// ---- status panel and title banner (status.cpp) ---------------------------

extern unsigned char copyright_colour;  // the banner's cycling colour, 128..138
extern signed char copyright_direction; // +1 or -1: the next step of the cycle
extern int frames;                      // banner calls since the last colour step

// ---- screenshots (screenshot.cpp) -----------------------------------------

extern int shotno;           // number of the snapshot name being tried

// ---- buttons (ids and sets filled by make_buttons in main.cpp) ------------

extern signed char MAINSCREEN_SET, HELPSCREEN_SET;
extern signed char QUIT_BUT, HELP_BUT, LOAD_BUT, SAVE_BUT, COPYRIGHT_BUT, ZOOM_BUT, HELP1_BUT;

// ---- bitmaps and resources, alive from start-up to shut-down --------------

extern DATAFILE *datafil;    // the resource datafile kaldix.dat; objects by index (resources.h)
extern BITMAP *scr;          // the frame being composed, 640x480
extern BITMAP *scr2;         // the background: byte view, colour chart and divider, 640x480
extern BITMAP *zoomscr;      // 45x45 source square of the zoom window

// ---- scratch shared by every unit; each user sets them before use ---------

extern char tmpstr[256], tmpstr2[256];
extern int a;

#endif
