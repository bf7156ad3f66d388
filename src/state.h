// KALDIX: every piece of global state, declared in one place.
//
// The program is a set of free functions over this state. Each variable is
// defined in state.cpp, where reset_state gives it its initial value;
// the comment says what it means and which unit writes it.
#ifndef STATE_H
#define STATE_H

#include <allegro.h>

#include <csignal>
#include <cstdint>

#define KALDIX_VERSION "0.6i"

// ---- the loaded style file (stylefile.cpp) --------------------------------

// The loaded file as it stood on disk, to tell whether someone else wrote it since.
struct disk_identity {
    long long size;               // length in bytes
    long long mtime_ns;           // modification time in nanoseconds since the epoch
    unsigned long long dev, ino;  // the device and inode that hold it
};

struct gry_record {
    int real;     // version word of the last style header read; 325 when valid
    int blocks;   // 4096-byte blocks in the three block areas of the header
    int bit;      // length of the stretch between the block areas and the palette
    char loaded;  // 0 until the first successful load, then 1 for the rest of the run
    int64_t len;  // length of the loaded file in bytes, which is also the size of mem
    char name
        [256];  // file name as it stands in the data folder, which the save writes (never converted)
    disk_identity disk;  // the file on disk at the load, or after the latest own save over it
};

extern gry_record GRY;
extern unsigned char *mem;  // the whole loaded file, GRY.len bytes; file offset n is mem[n]
extern signed char GFXSET;  // style number read from the last city file
extern PALETTE tp;          // the palette taken from the loaded style file

// ---- saving (safewrite.cpp) ------------------------------------------------

enum save_fault_kind {
    SAVE_FILE_UNCHANGED,  // a step of the save failed; the file is as it was
    SAVE_READ_ONLY,       // the file may not be written, or has no write bit; nothing was tried
    SAVE_NOT_A_FILE,      // something other than a plain file stands under the name
    SAVE_PARTLY_WRITTEN,  // the file was partly written in place; its old bytes are in save_kept_copy
};
extern save_fault_kind save_fault;  // why the latest write_file_safely returned 0
extern char save_kept_copy[4096];   // after SAVE_PARTLY_WRITTEN, the file that holds the old bytes

// ---- configuration (config.cpp) -------------------------------------------

extern char gamepath[256];  // game directory with a trailing separator, from KALDIX.CFG

// ---- the window (set from the command line, then by window.cpp) ----------

extern int
    window_scale;  // whole factor each frame pixel is shown at; 0 lets start-up choose (--scale N: 1..8), which then sets the factor in effect
extern char
    window_fullscreen;  // --fullscreen: the scaled frame centred on the whole screen, black around it

// ---- input snapshot (shell.cpp: interuptions) ------------------------

extern int mx, my, mb;  // pointer position and buttons (bit 0 left, bit 1 right) for this pass
extern int64_t
    snapshots;  // snapshots taken since start-up, so that a pass can tell the one before it

// Input held from a sub-loop (the chooser, the help screen, a question, a
// message box): held as it began or as it handed the pass back, so meant for
// what came before. None of it is a click or a command until it is released.
extern int held_buttons;         // the mouse buttons, bits as in mb
extern char held_keys[KEY_MAX];  // non-zero for each such key, by scan code

// ---- byte view (byteview.cpp) ---------------------------------------------

extern int64_t scrpos;       // file offset shown at the view's top-left pixel
extern int scrmove;          // scroll velocity in view rows per pass; negative moves up
extern char update_display;  // a refresh of the dirty region is pending
extern int update_x1, update_y1, update_x2, update_y2;  // dirty region, end bounds exclusive
extern int poo;  // grid phase: (scrpos div 256) mod 64, as the block grid step left it
extern int boxx,
    boxy;  // block grid cell under the pointer (boxy counted from the grid line above the view)

// ---- editing (editing.cpp) ------------------------------------------------

extern unsigned char current_colour;  // the colour the left button paints
extern char file_edited;              // the buffer holds changes not yet saved over the original

struct block_copy {
    int64_t srcpos;   // file offset of the marked block, -1 when none is marked
    int64_t destpos;  // file offset of the latest paste, -1 before the first
};
extern block_copy blkcpy;

// The pixel the latest paint was at, where the next pass's paint draws its
// line from.
struct paint_point {
    int64_t snapshot;  // the input snapshot of that pass (snapshots); -1 before the first paint
    int x, y;          // its place in the view then
    int64_t scrpos;    // the view's offset then, to follow a scroll since
};
extern paint_point last_paint;

// ---- edit history (undo.cpp) ----------------------------------------------

// An area a step changed: `rows` rows of `width` bytes, 256 bytes apart.
struct edit_area {
    int64_t offset;  // file offset of the area's first byte
    int width, rows;
};

struct edit_step {
    int64_t first_area;  // index in history.areas of the step's first area
    int64_t first_byte;  // index in history.bytes of that area's old bytes
};

// The steps in the order they were made, each with its areas, each area with
// its bytes: its old bytes, then its new bytes, row after row. Of each table,
// `_count` entries are in use and `_room` allocated.
struct edit_history {
    edit_step *steps;
    int64_t step_count, step_room;
    edit_area *areas;
    int64_t area_count, area_room;
    unsigned char *bytes;
    int64_t byte_count, byte_room;
    int64_t done;      // steps in effect: steps[0] to steps[done - 1] are applied in mem
    int64_t saved;     // the value of done at which mem equals the file on disk; -1 when none does
    char stroke_open;  // the last step is a paint stroke that the left button still paints
};
extern edit_history history;  // every paint stroke and paste since the load, for undo and redo
// Frees what the history holds and leaves it empty, its present state the
// saved one. Defined beside the state, so that the state's reset and the
// history's own (undo.cpp) empty it the same way.
void history_free();

// ---- zoom window (zoom.cpp) -----------------------------------------------

extern int
    zoom_start;  // inset of the magnified image from its full size; 127 at rest, 0 when grown

// ---- main loop (pass.cpp) --------------------------------------------

extern signed char mouse_speed;  // 1..20; larger makes the pointer slower

// ---- status panel and title banner (status.cpp) ---------------------------

extern unsigned char copyright_colour;   // the banner's cycling colour, 128..138
extern signed char copyright_direction;  // +1 or -1: the next step of the cycle
extern int frames;                       // banner calls since the last colour step

// ---- screenshots (screenshot.cpp) -----------------------------------------

extern int shotno;  // number of the snapshot name being tried

// ---- buttons (ids and sets filled by make_buttons in pass.cpp) -------

extern signed char MAINSCREEN_SET, HELPSCREEN_SET;
extern signed char QUIT_BUT, HELP_BUT, LOAD_BUT, SAVE_BUT, COPYRIGHT_BUT, ZOOM_BUT, HELP1_BUT;

// ---- stops from outside (recovery.cpp) -----------------------------------

#define STOP_DISPLAY_LOST (-1)
// 0 while nobody asked the program to end; else the signal that did, or
// STOP_DISPLAY_LOST once the X display went away. Set by the signal handler
// and the X library's I/O error handler, acted on by the next wait.
extern volatile sig_atomic_t stop_request;

// ---- bitmaps and resources, alive from start-up to shut-down --------------

extern DATAFILE *datafil;  // the resource datafile kaldix.dat; objects by index (resources.h)
extern BITMAP *scr;        // the frame being composed, 640x480
extern BITMAP *scr2;       // the background: byte view, colour chart and divider, 640x480
extern BITMAP *zoomscr;    // 45x45 source square of the zoom window
// What the window shows, at the frame's 640x480: the frames sent and the
// message boxes drawn over them. The send compares frames with it; the
// window (window.cpp) puts each area drawn on it onto the screen, scaled.
extern BITMAP *shown;
// Above factor 1, `shown` at the window's factor (640N x 480N), where each
// area is scaled on its way to the screen; null at factor 1.
extern BITMAP *shown_scaled;

// ---- drawing (text.cpp, frame.cpp) -----------------------------------------

// 0 in the program. 1 draws every text with the library's textout, composes
// every frame whole and sends every frame that differs to the screen whole,
// the way the library alone draws: the tests compare the frames of both ways.
extern char plain_drawing;

// Columns of each of the frame's 480 rows, the view part (x below 256) and
// the panel part apart: row y of part p holds [lo[p][y], hi[p][y]), empty
// when lo >= hi.
struct frame_rows {
    char all;  // every pixel counts, whatever the rows hold
    short lo[2][480], hi[2][480];
};
// Where scr, scr2 or `shown` were drawn on since the latest compose.
extern frame_rows frame_drawn_rows;
// What the composes since the latest frame sent copied from scr2 into scr.
extern frame_rows frame_composed_rows;

// ---- scratch shared by every unit; each user sets them before use ---------

extern char tmpstr[256], tmpstr2[256];
extern int a;

// Puts every variable above back to its initial value, the file buffer freed:
// the state of a program that has started but not yet loaded a file. The game
// directory, the datafile and the bitmaps are left as they are: start-up
// gives them once for the whole run.
void reset_state();

#endif
