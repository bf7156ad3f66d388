// The program's global state: every variable of kaldix.h, and the one place
// that gives them their initial values. The definitions carry none of their
// own, so that start-up, the tests, the fuzz targets and the benchmark all
// begin from the same values.

#include <cstdlib>
#include <cstring>

#include "kaldix.h"
#include "resources.h"

gry_record GRY;
unsigned char *mem;
signed char GFXSET;
PALETTE tp;

char gamepath[256];

int mx, my, mb;

long scrpos;
int scrmove;
char update_display;
int update_x1, update_y1, update_x2, update_y2;
int poo;
int boxx, boxy;

unsigned char current_colour;
char file_edited;
block_copy blkcpy;

int zoom_start;

signed char mouse_speed;

unsigned char copyright_colour;
signed char copyright_direction;
int frames;

int shotno;

signed char MAINSCREEN_SET, HELPSCREEN_SET;
signed char QUIT_BUT, HELP_BUT, LOAD_BUT, SAVE_BUT, COPYRIGHT_BUT, ZOOM_BUT, HELP1_BUT;

DATAFILE *datafil;
BITMAP *scr;
BITMAP *scr2;
BITMAP *zoomscr;

char tmpstr[256], tmpstr2[256];
int a;

void reset_state()
{
    free(mem);
    mem = nullptr;
    GRY = gry_record{};
    GFXSET = 0;
    memset(tp, 0, sizeof tp);
    mx = my = mb = 0;
    scrpos = VIEW_HOME;
    scrmove = 0;
    update_display = 1;
    update_x1 = update_y1 = update_x2 = update_y2 = 0;
    poo = 0;
    boxx = boxy = 0;
    current_colour = 32;
    file_edited = 0;
    blkcpy = {-1, -1};
    zoom_start = 127;
    mouse_speed = 6;
    copyright_colour = BANNER_FIRST;
    copyright_direction = 1;
    frames = 0;
    shotno = 0;
    MAINSCREEN_SET = 0;
    HELPSCREEN_SET = 1;
    QUIT_BUT = HELP_BUT = LOAD_BUT = SAVE_BUT = COPYRIGHT_BUT = ZOOM_BUT = HELP1_BUT = -1;
    tmpstr[0] = tmpstr2[0] = 0;
    a = 0;
}
