// The help screen, a full-screen page of the keyboard and mouse commands, and
// the usage text printed on the console.

#include "help.h"

#include <cstdio>
#include <cstdlib>

#include "buttons.h"
#include "frame.h"
#include "pace.h"
#include "platform.h"
#include "resources.h"
#include "shell.h"
#include "state.h"
#include "status.h"
#include "window.h"

namespace {

struct help_line {
    int y;
    const char *text;
};

// Key names right-aligned in 18 characters, so the dashes line up at x 152.
// Only commands the program really has are listed.
const help_line help_lines[] = {
    {48, "               F11 - Screenshot"},
    {62, "                 6 - Move back 1 byte in file"},
    {70, "            Shft+6 - Move back 1 byte in file (fast)"},
    {78, "                 7 - Move along 1 byte in file"},
    {86, "            Shft+7 - Move along 1 byte in file (fast)"},
    {110, "                 L - Load file"},
    {118, "                 S - Save current file (Caution)"},
    {134, "                 Z - Quick Zoom at cursor position"},
    {142, "            Shft+Z - Turn on Zooming"},
    {158, "               SPC - Scroll down the textures/sprites"},
    {166, "          Shft+SPC - Scroll down the textures/sprites (not stop)"},
    {174, "          Ctrl+SPC - Scroll up the textures/sprites"},
    {182, "     Ctrl+Shft+SPC - Scroll up the textures/sprites (not stop)"},
    {198, "            Ctrl+Z - Undo the last paint or paste"},
    {206, "            Ctrl+Y - Redo"},
    {222, "                 < - Slow mouse down"},
    {230, "                 > - Speed mouse up"},
    {246, "    Mouse Button 1 - Draw with selected colour"},
    {254, "    Mouse Button 2 - Get Colour under mouse"},
    {270, "               ESC - Quit"},
};

// The lines cross from the black page onto the help panel's light fill, where
// a pale colour alone would hardly read: a black shadow outlines each glyph
// there and vanishes on the black.
void draw_page(const char *title)
{
    textout_ex(scr, RES_FONT(HEADING_FONT), title, 1, 1, 0, -1);
    textout_ex(scr, RES_FONT(HEADING_FONT), title, 0, 0, TEXT_COLOUR, -1);
    for (const help_line &l : help_lines)
        shad_textout(l.text, 0, l.y, 2, 0);
}

}  // namespace

void help_screen()
{
    char done = 0;

    // The page's colours are the interface palette's: under a style file's
    // own palette, index 2 may be any colour, even the black behind it.
    PALETTE on_screen;
    get_palette(on_screen);
    show_palette(RES_PALETTE(INTERFACE_PAL));

    // The click on the Help button may still be down: only a new one closes the page.
    hold_input();
    clear(scr);
    frame_drawn_whole();
    snprintf(tmpstr, sizeof tmpstr, "KALDIX v%s - by the KALDIX developers", KALDIX_VERSION);
    while (!done) {
        wait_frame();
        interuptions();
        if (key[KEY_ESC] || (mb & 1))
            done = 1;
        // The help panel is drawn first so that it is the page's backdrop
        // rather than a plate over the right half of every line.
        draw_buttons(scr, HELPSCREEN_SET);
        draw_page(tmpstr);
        show_frame();
    }
    // Whatever closed the page must be up again before the main loop looks:
    // a held ESC would quit it, a held button would paint or press.
    while (key[KEY_ESC])
        wait_input();
    while (mouse_b & 1)
        wait_input();
    clear_window();
    frame_drawn_whole();
    show_palette(on_screen);
    hold_input();
}

void print_title()
{
    printf("KALDIX v%s: A program to view/edit GTA graphics files\n"
           "Written by the KALDIX developers\n",
           KALDIX_VERSION);
}

// The ten lines of the usage text below the title.
static const char usage_text[] = "\n"
                                 "Syntax:\n"
                                 "  KALDIX [filename] [-c]\n"
                                 "  where 'filename' is the name of the gfx file\n"
                                 "        '-c' reconfigures the cfg file\n"
                                 "\n"
                                 "Example:\n"
                                 "  KALDIX style001.gry <enter>    or\n"
                                 "  KALDIX <enter>\n"
                                 "\n";

void about()
{
    clrscr();
    print_title();
    fputs(usage_text, stdout);
    exit(0);
}

void options_help()
{
    print_title();
    fputs(usage_text, stdout);
    printf("Options, before or after the file name (of the other words only the first counts):\n"
           "  --scale N      the window N times as large, N a whole number from 1 to 8\n"
           "  --fullscreen   the whole screen, the picture centred on black\n"
           "  --version      prints the version\n"
           "  -h, --help     prints this text\n"
           "  --             no word after it is an option\n"
           "\n"
           "PNG commands, without a window (only as the first word):\n"
           "  kaldix --export STYLE PNG [--offset OFFSET] [--rows ROWS]\n"
           "        writes the picture data of the style file as an 8-bit indexed PNG\n"
           "  kaldix --import STYLE PNG [--offset OFFSET]\n"
           "        writes the PNG's pixels back into the style file\n");
    exit(0);
}
