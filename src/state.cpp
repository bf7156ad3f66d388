// The program's global state: every variable of state.h, and the one place
// that gives them their initial values. The definitions carry none of their
// own, so that start-up, the tests, the fuzz targets and the benchmark all
// begin from the same values.

#include <cstdlib>
#include <cstring>

#include "resources.h"
#include "state.h"

gry_record GRY;
unsigned char *mem;
signed char GFXSET;
PALETTE tp;

save_fault_kind save_fault;
char save_kept_copy[4096];

char gamepath[256];

// Chosen once for the whole run, like the game directory: reset_state leaves them.
int window_scale;
char window_fullscreen;

int mx, my, mb;
int held_buttons;
char held_keys[KEY_MAX];
int64_t snapshots;

int64_t scrpos;
int scrmove;
char update_display;
int update_x1, update_y1, update_x2, update_y2;
int poo;
int boxx, boxy;

unsigned char current_colour;
char file_edited;
block_copy blkcpy;
paint_point last_paint;
edit_history history;

int zoom_start;

signed char mouse_speed;

unsigned char copyright_colour;
signed char copyright_direction;
int frames;

int shotno;

volatile sig_atomic_t stop_request;

signed char MAINSCREEN_SET, HELPSCREEN_SET;
signed char QUIT_BUT, HELP_BUT, LOAD_BUT, SAVE_BUT, COPYRIGHT_BUT, ZOOM_BUT, HELP1_BUT;

DATAFILE *datafil;
BITMAP *scr;
BITMAP *scr2;
BITMAP *zoomscr;
BITMAP *shown;
BITMAP *shown_scaled;

char plain_drawing;
frame_rows frame_drawn_rows;
frame_rows frame_composed_rows;

char tmpstr[256], tmpstr2[256];
int a;

void history_free()
{
    free(history.steps);
    free(history.areas);
    free(history.bytes);
    history = edit_history{};
}

void reset_state()
{
    free(mem);
    mem = nullptr;
    GRY = gry_record{};
    GFXSET = 0;
    memset(tp, 0, sizeof tp);
    save_fault = SAVE_FILE_UNCHANGED;
    save_kept_copy[0] = 0;
    mx = my = mb = 0;
    held_buttons = 0;
    memset(held_keys, 0, sizeof held_keys);
    snapshots = 0;
    scrpos = VIEW_HOME;
    scrmove = 0;
    update_display = 1;
    update_x1 = update_y1 = update_x2 = update_y2 = 0;
    poo = 0;
    boxx = boxy = 0;
    current_colour = 32;
    file_edited = 0;
    blkcpy = {-1, -1};
    last_paint = {-1, 0, 0, 0};
    history_free();
    zoom_start = 127;
    mouse_speed = 6;
    copyright_colour = BANNER_FIRST;
    copyright_direction = 1;
    frames = 0;
    shotno = 0;
    stop_request = 0;
    MAINSCREEN_SET = 0;
    HELPSCREEN_SET = 1;
    QUIT_BUT = HELP_BUT = LOAD_BUT = SAVE_BUT = COPYRIGHT_BUT = ZOOM_BUT = HELP1_BUT = -1;
    plain_drawing = 0;
    // Nothing is known of what the bitmaps and the screen hold yet.
    frame_drawn_rows = frame_rows{};
    frame_drawn_rows.all = 1;
    frame_composed_rows = frame_rows{};
    tmpstr[0] = tmpstr2[0] = 0;
    a = 0;
}
