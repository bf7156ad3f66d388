// KALDIX: a full-screen viewer and editor for the raw 8-bit picture data of
// GTA's style files.
//
// This unit holds the program's global state, the start-up and shut-down,
// the main loop's pass (the table of its 32 steps) and the small pieces of
// the shell that every feature uses: the fatal exit, the input snapshot, the
// message box and the Y/N prompt.

#include "main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buttons.h"
#include "byteview.h"
#include "chooser.h"
#include "config.h"
#include "editing.h"
#include "help.h"
#include "kaldix.h"
#include "platform.h"
#include "resources.h"
#include "screenshot.h"
#include "status.h"
#include "stylefile.h"
#include "zoom.h"

// ============================================================================
// Global state (meanings in kaldix.h)
// ============================================================================

gry_record GRY;
unsigned char *mem = nullptr;
signed char GFXSET = 0;
PALETTE tp;

char gamepath[256];

int mx = 0, my = 0, mb = 0;

long scrpos = 52;
int scrmove = 0;
char update_display = 1;
int update_x1 = 0, update_y1 = 0, update_x2 = 0, update_y2 = 0;
int poo = 0;
int boxx = 0, boxy = 0;

unsigned char current_colour = 32;
char file_edited = 0;
block_copy blkcpy;

int zoom_start = 127;

signed char mouse_speed = 6;

unsigned char copyright_colour = 128;
signed char copyright_direction = 1;
int frames = 0;

int shotno = 0;

signed char MAINSCREEN_SET = 0, HELPSCREEN_SET = 1;
signed char QUIT_BUT = -1, HELP_BUT = -1, LOAD_BUT = -1, SAVE_BUT = -1,
            COPYRIGHT_BUT = -1, ZOOM_BUT = -1, HELP1_BUT = -1;

DATAFILE *datafil = nullptr;
BITMAP *scr = nullptr;
BITMAP *scr2 = nullptr;
BITMAP *zoomscr = nullptr;

char tmpstr[256], tmpstr2[256];
int a = 0;

// ============================================================================
// Shared pieces of the shell
// ============================================================================

void quit_error(const char *error)
{
    remove_keyboard();
    remove_mouse();
    allegro_exit();
    printf("%s", error);
    fflush(stdout);
    exit(1);
}

void interuptions()
{
    mx = mouse_x;
    my = mouse_y;
    mb = mouse_b;
}

void message_box(const char *line1, const char *line2)
{
    draw_sprite(screen, RES_BITMAP(MESSAGE_BOX), 295, 95);
    textout_ex(screen, font, line1, 300, 100, 40, -1);
    if (line2)
        textout_ex(screen, font, line2, 300, 108, 40, -1);
}

void cut_name(char *out, size_t size, const char *name, size_t room)
{
    if (strlen(name) <= room)
        snprintf(out, size, "%s", name);
    else
        snprintf(out, size, "%.*s~", (int)(room - 1), name);
}

void busy_message(const char *verb, const char *name)
{
    // The box holds 29 characters of the 8x8 font; the verb, a blank and the
    // quotes take the rest.
    char shown[32];
    cut_name(shown, sizeof shown, name, 29 - strlen(verb) - 3);
    snprintf(tmpstr, sizeof tmpstr, "%s '%s'", verb, shown);
    message_box(tmpstr, nullptr);
}

void wait_release(int scancode)
{
    while (key[scancode])
        wait_input();
}

int ask_yn(const char *line1, const char *line2, int opening_key)
{
    message_box(line1, line2);
    wait_release(opening_key);
    for (;;) {
        if (key[KEY_Y])
            return 1;
        if (key[KEY_N] || key[KEY_ESC]) {
            wait_release(KEY_ESC);
            return 0;
        }
        wait_input();
    }
}

static int any_key_held()
{
    for (int k = 1; k < KEY_MAX; k++)
        if (key[k])
            return 1;
    return 0;
}

void report_failure(const char *line1, const char *line2)
{
    message_box(line1, line2);
    // The key that started the failed command may still be down: only a new
    // press may take the message away.
    while (any_key_held())
        wait_input();
    while (!any_key_held())
        wait_input();
    while (any_key_held())
        wait_input();
}

void show_palette(const RGB *pal)
{
    // set_palette first waits for the display's retrace, which the X driver
    // emulates with a wait of a frame or two: start-up sets three palettes.
    set_palette_range(pal, 0, PAL_SIZE - 1, FALSE);
}

void predraw_background()
{
    blit(RES_BITMAP(COLOUR_CHART), scr2, 0, 0, 366, 158, 164, 164);
    textout_ex(scr2, font, "RMB to choose", 366, 149, 32, -1);
    vline(scr2, 257, 0, 480, 40);
}

void make_buttons()
{
    QUIT_BUT = mk_button(MAINSCREEN_SET, 260, 0, "Quit", -1, -1, 0, 64, 24, font, 1, 1);
    HELP_BUT = mk_button(MAINSCREEN_SET, 260, 12, "Help", -1, -1, 0, 64, 24, font, 1, 1);
    LOAD_BUT = mk_button(MAINSCREEN_SET, 260, 24, "Load", -1, -1, 0, 64, 24, font, 1, 1);
    SAVE_BUT = mk_button(MAINSCREEN_SET, 260, 36, "Save", -1, -1, 0, 64, 24, font, 1, 1);
    COPYRIGHT_BUT = mk_button(MAINSCREEN_SET, 330, 0, "", 235, 19, 0, 64, 24, font, 1, 1);
    HELP1_BUT = mk_button(HELPSCREEN_SET, 260, 0, "", 540, 380, 0, 64, 24, font, 1, 1);
    ZOOM_BUT = mk_button(MAINSCREEN_SET, 260, 48, "Zoom", -1, -1, 0, 64, 24, font, 1, 1);
}

// ============================================================================
// The main loop
// ============================================================================

static void quit_command(char &quit)
{
    if (file_edited) {
        if (ask_yn("DATA CHANGED! ARE YOU SURE", "YOU WANT TO QUIT? (Y/N)", KEY_ESC))
            quit = 1;
    } else {
        quit = 1;
    }
}

static void load_command()
{
    if (file_edited) {
        if (ask_yn("DATA CHANGED! ARE YOU SURE", "YOU WANT TO LOAD? (Y/N)", KEY_L))
            load_dialog();
    } else {
        load_dialog();
    }
    scrmove = 0;
}

static void file_buttons()
{
    signed char usable = GRY.loaded ? 1 : 0;
    button[SAVE_BUT].greyed = !usable;
    button[SAVE_BUT].pressable = usable;
    button[ZOOM_BUT].greyed = !usable;
    button[ZOOM_BUT].pressable = usable;
}

static void mouse_slower()
{
    if (mouse_speed <= 19)
        mouse_speed++;
    set_mouse_speed(mouse_speed, mouse_speed);
    wait_release(KEY_COMMA);
}

static void mouse_faster()
{
    if (mouse_speed > 1)
        mouse_speed--;
    set_mouse_speed(mouse_speed, mouse_speed);
    wait_release(KEY_STOP);
}

// Under X every copy to the screen is converted to the display's colour
// depth and sent to the server, which is most of an idle pass's cost. A frame
// that is already on the screen byte for byte is therefore not sent again;
// whatever else drew on the screen (a prompt, a busy message) makes it differ.
void show_frame()
{
    if (is_linear_bitmap(screen) && bitmap_color_depth(screen) == 8) {
        int y = 0;
        while (y < 480 && memcmp(screen->line[y], scr->line[y], 640) == 0)
            y++;
        if (y == 480)
            return;
    }
    blit(scr, screen, 0, 0, 0, 0, 640, 480);
}

static void help_command()
{
    wait_release(KEY_F1);
    help_screen();
    scrmove = 0;
}

static int control_held()
{
    return key[KEY_LCONTROL] || key[KEY_RCONTROL];
}

void main_pass(char &quit, char &constant_zoom)
{
    /*  1 input snapshot */ interuptions();
    /*  2 instant exit   */ if (key[KEY_F12] && key[KEY_LSHIFT]) quit = 1;
    /*  3 quit           */ if (key[KEY_ESC] || button[QUIT_BUT].pressed || close_requested) {
                                close_requested = 0;
                                quit_command(quit);
                            }
    /*  4 block mark     */ if (key[KEY_C]) block_mark();
    /*  5 block paste    */ if (key[KEY_P] && blkcpy.srcpos != -1) block_paste();
    if (GRY.loaded) {
    /*  6 paint          */ if ((mb & 1) && mx <= 255 && my <= 447) paint();
    /*  7 colour pick    */ if (mb & 2) colour_pick();
    /*  8 edge scroll    */ if (my <= 0 || my > 478) edge_scroll();
    /*  9 scroll step    */ if (scrmove) scroll_step();
    /* 10 save original  */ if (key[KEY_S] || button[SAVE_BUT].pressed) save_original();
    /* 11 page down      */ if (key[KEY_SPACE] && !control_held()) page_down();
    /* 12 page up        */ if (key[KEY_SPACE] && control_held()) page_up();
    /* 13 byte back      */ if (key[KEY_6]) byte_back();
    /* 14 byte forward   */ if (key[KEY_7]) byte_forward();
    /* 15 zoom window    */ if (mx <= 255) zoom_window(constant_zoom);
    /* 16 temporary save */ if (key[KEY_F2]) temp_save();
    /* 17 velocity keys  */ velocity_keys();
    /* 18 zoom toggle    */ if (button[ZOOM_BUT].pressed) zoom_toggle(constant_zoom);
    /* 19 block grid     */ block_grid();
    }
    /* 20 file buttons   */ file_buttons();
    /* 21 mouse slower   */ if (key[KEY_COMMA]) mouse_slower();
    /* 22 mouse faster   */ if (key[KEY_STOP]) mouse_faster();
    /* 23 help           */ if (key[KEY_F1] || button[HELP_BUT].pressed) help_command();
    /* 24 load           */ if (key[KEY_L] || button[LOAD_BUT].pressed) load_command();
    /* 25 status panel   */ show_info();
    /* 26 buttons        */ draw_buttons(scr, MAINSCREEN_SET);
    /* 27 title banner   */ copyright_message(copyright_colour);
    /* 28 pointer        */ draw_sprite(scr, RES_BITMAP(POINTER_SPRITE), mx - 9, my - 9);
    /* 29 show frame     */ show_frame();
    /* 30 screenshot     */ if (key[KEY_F11]) { screen_shot(); scrmove = 0; }
    /* 31 refresh        */ refresh_view();
    /* 32 compose        */ blit(scr2, scr, 0, 0, 0, 0, 640, 480);
}

void main_loop()
{
    char quit = 0;
    char constant_zoom = 0;
    while (!quit) {
        wait_frame();
        main_pass(quit, constant_zoom);
    }
}

// ============================================================================
// Start-up and shut-down
// ============================================================================

#ifndef KALDIX_NO_ENTRY
static void on_close_box()
{
    close_requested = 1;
}

int main(int argc, char **argv)
{
    blkcpy.srcpos = -1;
    blkcpy.destpos = -1;

    // Without a display the library cannot start its X system driver. The
    // text phase (setup dialogue, usage text) still runs on the bare library;
    // the graphics phase then reports why it cannot begin.
    char no_display[ALLEGRO_ERROR_SIZE] = "";
    const bool have_display = allegro_init() == 0;
    if (!have_display) {
        snprintf(no_display, sizeof no_display, "%s",
                 allegro_error[0] ? allegro_error : "No X display could be opened.");
        install_allegro(SYSTEM_NONE, &errno, atexit);
    }

    if (argc > 1 && strcmp(argv[1], "-c") == 0)
        create_config();
    if (exists(host_path("KALDIX.CFG").c_str()))
        load_cfg_file();
    else
        create_config();

    if (argc > 1 && (strcmp(argv[1], "?") == 0 || strcmp(argv[1], "/?") == 0 ||
                     strcmp(argv[1], "-?") == 0))
        about();

    if (!have_display) {
        snprintf(tmpstr, sizeof tmpstr,
                 "ERROR: Cannot enter the graphics mode!\n%s\n\n", no_display);
        quit_error(tmpstr);
    }
    if (install_timer() != 0)
        quit_error("ERROR: Cannot start the timer!\n\n");
    if (install_keyboard() != 0)
        quit_error("ERROR: No Keyboard Found!\n\n");
    if (install_mouse() == -1)
        quit_error("ERROR: No Mouse Found!\nLoad mouse driver and restart KALDIX\n\n");
    set_mouse_speed(mouse_speed, mouse_speed);

    const std::string datafile_name = host_path("kaldix.dat");
    if (const char *refused = trial_load_datafile(datafile_name.c_str()))
        quit_error(refused);
    datafil = load_datafile(datafile_name.c_str());
    if (!datafil)
        quit_error("ERROR: Cannot load datafile!\nMake sure you have 'kaldix.dat' in this directory\n\n");
    if (const char *damaged = check_datafile(datafil))
        quit_error(damaged);

    set_color_depth(8);
    if (set_gfx_mode(GFX_AUTODETECT, 640, 480, 640, 480) != 0) {
        snprintf(tmpstr, sizeof tmpstr,
                 "ERROR: Cannot enter the graphics mode!\n%s\n\n", allegro_error);
        quit_error(tmpstr);
    }
    set_window_title("KALDIX v" KALDIX_VERSION);
    set_close_button_callback(on_close_box);
    start_frame_clock();
    clear(screen);

    scr = create_bitmap(640, 480);
    scr2 = create_bitmap(640, 480);
    zoomscr = create_bitmap(45, 45);
    if (!scr || !scr2 || !zoomscr)
        quit_error("ERROR: Cannot create the off-screen bitmaps!\n\n");
    clear(scr);
    clear(scr2);
    clear(zoomscr);

    show_palette(RES_PALETTE(INTERFACE_PAL));
    // Every text is drawn with a transparent background (textout_ex with -1).
    predraw_background();

    show_palette(RES_PALETTE(TITLE_PAL));
    blit(RES_BITMAP(TITLE_PICTURE), screen, 0, 0, 0, 0, 640, 480);
    if (argc > 1)
        load_file_gry(argv[1]);
    clear(screen);
    get_files_palette();
    make_buttons();
    update_all();

    main_loop();

    free(mem);
    mem = nullptr;
    unload_datafile(datafil);
    remove_mouse();
    remove_keyboard();
    allegro_exit();
    return 0;
}
#endif
