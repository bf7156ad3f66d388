// KALDIX: a full-screen viewer and editor for the raw 8-bit picture data of
// GTA's style files.
//
// The entry: start-up, then the main loop, then shut-down. The loop, its
// pass and everything the pass calls live in pass.cpp and the feature units.

#include "pass.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byteview.h"
#include "cmdline.h"
#include "config.h"
#include "frame.h"
#include "help.h"
#include "pace.h"
#include "platform.h"
#include "pngcmd.h"
#include "recovery.h"
#include "resources.h"
#include "shell.h"
#include "state.h"
#include "stylefile.h"
#include "undo.h"
#include "window.h"
#include "xinput.h"
#include "xshm.h"

static void on_close_box() { close_requested = 1; }

int main(int argc, char **argv)
{
    // A write past the file size limit (ulimit -f) is then a failed write,
    // reported like any other, instead of a kill in the middle of a save.
    signal(SIGXFSZ, SIG_IGN);
    reset_state();

    // The PNG commands work on files alone: they need neither a display nor,
    // unless the interface palette is asked for, the datafile.
    if (argc > 1 && is_png_command(argv[1]))
        return png_command(argc, argv);
    end_at_once_on_stops();
    argc = take_options(argc, argv);

    // Without a display the library cannot start its X system driver. The
    // text phase (setup dialogue, usage text) still runs on the bare library;
    // the graphics phase then reports why it cannot begin.
    char no_display[ALLEGRO_ERROR_SIZE] = "";
    const bool have_display = start_library() == 0;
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

    if (argc > 1 &&
        (strcmp(argv[1], "?") == 0 || strcmp(argv[1], "/?") == 0 || strcmp(argv[1], "-?") == 0))
        about();

    if (!have_display) {
        quit_format("ERROR: Cannot enter the graphics mode!\n%s\n\n", no_display);
    }
    watch_for_stops();
    if (install_keyboard() != 0)
        quit_error("ERROR: No Keyboard Found!\n\n");
    if (install_mouse() == -1)
        quit_error("ERROR: No Mouse Found!\nLoad mouse driver and restart KALDIX\n\n");
    set_mouse_speed(mouse_speed, mouse_speed);

    const std::string datafile_name = find_datafile();
    const char *refused;
    datafil = load_datafile_guarded(datafile_name.c_str(), &refused);
    if (refused)
        quit_error(refused);
    if (!datafil)
        quit_error(
            "ERROR: Cannot load datafile!\nMake sure you have 'kaldix.dat' in this directory\n\n");
    if (const char *damaged = check_datafile(datafil))
        quit_error(damaged);

    open_window();
    // The timer comes after the graphics mode: with it running, the mode
    // switch waits for the next tick of the library's emulated retrace (up
    // to 14 ms) before its palette.
    if (install_timer() != 0)
        quit_error("ERROR: Cannot start the timer!\n\n");
    watch_display();
    free_shared_screen_with_the_program();
    read_x_input_on_arrival();
    set_close_button_callback(on_close_box);
    start_frame_clock();
    clear_window();

    scr = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    scr2 = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    zoomscr = create_bitmap(45, 45);
    if (!scr || !scr2 || !zoomscr)
        quit_error("ERROR: Cannot create the off-screen bitmaps!\n\n");
    clear(scr);
    clear(scr2);
    clear(zoomscr);

    show_palette(RES_PALETTE(INTERFACE_PAL));
    predraw_background();

    show_palette(RES_PALETTE(TITLE_PAL));
    blit(RES_BITMAP(TITLE_PICTURE), shown, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    show_area(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (argc > 1) {
        load_file_gry(argv[1]);
        tell_of_recovery_files();
    }
    clear_window();
    frame_drawn_whole();
    get_files_palette();
    make_buttons();
    update_all();

    main_loop();

    // The user quit: what was not saved is given up, and a display lost
    // from here on has nothing to keep.
    begin_buffer_work();
    file_edited = 0;
    free(mem);
    mem = nullptr;
    history_reset();
    end_buffer_work();
    unload_datafile(datafil);
    remove_mouse();
    remove_keyboard();
    allegro_exit();
    return 0;
}
