// The main loop's pass: the table of its 32 steps and the commands that
// belong to no feature, with the background and the buttons the pass needs.

#include "pass.h"

#include "buttons.h"
#include "byteview.h"
#include "chooser.h"
#include "editing.h"
#include "frame.h"
#include "help.h"
#include "pace.h"
#include "resources.h"
#include "screen.h"
#include "screenshot.h"
#include "shell.h"
#include "state.h"
#include "status.h"
#include "undo.h"
#include "zoom.h"

void predraw_background()
{
    blit(RES_BITMAP(COLOUR_CHART), scr2, 0, 0, CHART_X, CHART_Y, CHART_SIZE, CHART_SIZE);
    textout_ex(scr2, font, "RMB to choose", CHART_X, CHART_LABEL_Y, MARK_COLOUR, -1);
    vline(scr2, DIVIDER_X, 0, SCREEN_HEIGHT, TEXT_COLOUR);
    frame_drawn_whole();
}

static void draw_pointer()
{
    BITMAP *pointer = RES_BITMAP(POINTER_SPRITE);
    draw_sprite(scr, pointer, mx - POINTER_HOT_SPOT, my - POINTER_HOT_SPOT);
    frame_drawn(mx - POINTER_HOT_SPOT, my - POINTER_HOT_SPOT, pointer->w, pointer->h);
}

void make_buttons()
{
    const int pitch = BUTTON_PITCH;
    QUIT_BUT = mk_button(MAINSCREEN_SET, PANEL_X, 0, "Quit", -1, -1, 0, 64, 24, font, 1, 1);
    HELP_BUT = mk_button(MAINSCREEN_SET, PANEL_X, pitch, "Help", -1, -1, 0, 64, 24, font, 1, 1);
    LOAD_BUT = mk_button(MAINSCREEN_SET, PANEL_X, 2 * pitch, "Load", -1, -1, 0, 64, 24, font, 1, 1);
    SAVE_BUT = mk_button(MAINSCREEN_SET, PANEL_X, 3 * pitch, "Save", -1, -1, 0, 64, 24, font, 1, 1);
    COPYRIGHT_BUT = mk_button(MAINSCREEN_SET, BANNER_PANEL_X, 0, "", BANNER_PANEL_WIDTH,
                              BANNER_PANEL_HEIGHT, 0, 64, 24, font, 1, 1);
    HELP1_BUT = mk_button(HELPSCREEN_SET, PANEL_X, 0, "", HELP_PANEL_WIDTH, HELP_PANEL_HEIGHT, 0,
                          64, 24, font, 1, 1);
    ZOOM_BUT = mk_button(MAINSCREEN_SET, PANEL_X, 4 * pitch, "Zoom", -1, -1, 0, 64, 24, font, 1, 1);
}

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

static void help_command()
{
    wait_release(KEY_F1);
    help_screen();
    scrmove = 0;
}

// The table keeps its hand alignment: one step a line, numbered as the pass runs them.
// clang-format off
void main_pass(char &quit, char &constant_zoom)
{
    /*  1 input snapshot */ interuptions();
    /*  2 instant exit   */ if (command_key(KEY_F12) && key[KEY_LSHIFT]) quit = 1;
    /*  3 quit           */ if (command_key(KEY_ESC) || button[QUIT_BUT].pressed || close_requested) {
                                close_requested = 0;
                                quit_command(quit);
                            }
    /*  4 block mark     */ if (command_key(KEY_C)) block_mark();
    /*  5 block paste    */ if (command_key(KEY_P) && blkcpy.srcpos != -1) block_paste();
    if (GRY.loaded) {
    /*  6 paint          */ if ((mb & 1) && mx <= PAINT_RIGHT && my <= PAINT_BOTTOM) paint();
    /*    stroke end     */ if (!(mb & 1)) history_end_stroke();
    /*  7 colour pick    */ if (mb & 2) colour_pick();
    /*    undo           */ if (command_key(KEY_Z) && control_held()) undo_command();
    /*    redo           */ if (command_key(KEY_Y) && control_held()) redo_command();
    /*  8 edge scroll    */ if (my <= 0 || my > VIEW_BOTTOM) edge_scroll();
    /*  9 scroll step    */ if (scrmove) scroll_step();
    /* 10 save original  */ if (command_key(KEY_S) || button[SAVE_BUT].pressed) save_original();
    /* 11 page down      */ if (command_key(KEY_SPACE) && !control_held()) page_down();
    /* 12 page up        */ if (command_key(KEY_SPACE) && control_held()) page_up();
    /* 13 byte back      */ if (command_key(KEY_6)) byte_back();
    /* 14 byte forward   */ if (command_key(KEY_7)) byte_forward();
    /* 15 zoom window    */ if (mx <= VIEW_RIGHT) zoom_window(constant_zoom);
    /* 16 temporary save */ if (command_key(KEY_F2)) temp_save();
    /* 17 velocity keys  */ velocity_keys();
    /* 18 zoom toggle    */ if (button[ZOOM_BUT].pressed) zoom_toggle(constant_zoom);
    /* 19 block grid     */ block_grid();
    }
    /* 20 file buttons   */ file_buttons();
    /* 21 mouse slower   */ if (command_key(KEY_COMMA)) mouse_slower();
    /* 22 mouse faster   */ if (command_key(KEY_STOP)) mouse_faster();
    /* 23 help           */ if (command_key(KEY_F1) || button[HELP_BUT].pressed) help_command();
    /* 24 load           */ if (command_key(KEY_L) || button[LOAD_BUT].pressed) load_command();
    /* 25 status panel   */ show_info();
    /* 26 buttons        */ draw_buttons(scr, MAINSCREEN_SET);
    /* 27 title banner   */ copyright_message(copyright_colour);
    /* 28 pointer        */ draw_pointer();
    /* 29 show frame     */ show_frame();
    /* 30 screenshot     */ if (command_key(KEY_F11)) { screen_shot(); scrmove = 0; }
    /* 31 refresh        */ refresh_view();
    /* 32 compose        */ compose_frame();
}
// clang-format on

void main_loop()
{
    char quit = 0;
    char constant_zoom = 0;
    while (!quit) {
        wait_frame();
        main_pass(quit, constant_zoom);
    }
}
