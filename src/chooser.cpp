// The file chooser: a full-screen list of the city files and then the style
// files of the game's data directory; the entry under the pointer is taken
// with the left button or ENTER and loaded, ESC leaves without loading.

#include "chooser.h"

#include <cstdio>
#include <cstring>

#include "byteview.h"
#include "kaldix.h"
#include "main_shell.h"
#include "platform.h"
#include "resources.h"
#include "stylefile.h"
#include "text.h"

namespace {

// With 45 entries the count line stands at y 470, the last that keeps its
// eight rows on the 480-line screen.
const int MAX_LISTED = 45;

// Characters of the 8x8 font between x 10 and the frame's right edge at 106.
const size_t ENTRY_ROOM = 12;

struct chooser_file {
    char name[256];  // the whole name as the search found it: it is loaded by this
    char gry;        // 0 city file, 1 style file
};

// Appends the matches of one pattern; matches beyond the list's room are
// only counted.
void list_matches(const char *wildcard, char gry, chooser_file *files, int &numfiles,
                  int &left_out)
{
    char pattern[512];
    snprintf(pattern, sizeof pattern, "%sgtadata\\%s", gamepath, wildcard);
    ffblk found;
    for (int done = findfirst(pattern, &found, FA_NORMAL_FILES); done == 0;
         done = findnext(&found)) {
        if (numfiles == MAX_LISTED) {
            left_out++;
            continue;
        }
        snprintf(files[numfiles].name, sizeof files[numfiles].name, "%s", found.ff_name);
        files[numfiles].gry = gry;
        numfiles++;
    }
}

}  // namespace

void load_dialog()
{
    chooser_file files[MAX_LISTED];
    int numfiles = 0;
    int left_out = 0;
    int selfile;
    char shown[32];

    clear(screen);
    clear(scr);
    list_matches("*.cmp", 0, files, numfiles, left_out);
    list_matches("*.gry", 1, files, numfiles, left_out);

    for (;;) {
        wait_frame();
        interuptions();
        // The mouse itself stays put: the shift lasts while the key is held.
        if (key[KEY_UP])
            my--;
        if (key[KEY_DOWN])
            my++;

        if (key[KEY_ESC]) {
            wait_release(KEY_ESC);
            update_all();
            return;
        }

        textout_centre_ex(scr, RES_FONT(HEADING_FONT), "Choose a city to load", SCREEN_WIDTH / 2,
                          10, MARK_COLOUR, -1);
        selfile = -1;
        rect(scr, 7, 97, 106, 8 * numfiles + 101, TEXT_COLOUR);
        for (int i = 0; i < numfiles; i++) {
            int y = 100 + 8 * i;
            int colour = 40 + 3 * files[i].gry;
            if (y < my && my < y + 8) {
                colour = 32;
                selfile = i;
            }
            cut_name(shown, sizeof shown, files[i].name, ENTRY_ROOM);
            draw_text(scr, font, shown, 10, y, colour);
        }

        if (selfile != -1 && ((mb & 1) || key[KEY_ENTER])) {
            // The last frame stays up under the box while the file loads.
            busy_message("Loading", files[selfile].name);
            if (files[selfile].gry)
                load_file_gry(files[selfile].name);
            else
                load_file_cmp(files[selfile].name);
            update_all();
            return;
        }

        if (left_out)
            snprintf(tmpstr, sizeof tmpstr, "%d files listed, %d more not listed", numfiles,
                     left_out);
        else
            snprintf(tmpstr, sizeof tmpstr, "%d files listed", numfiles);
        draw_text(scr, font, tmpstr, 10, 8 * numfiles + 110, TEXT_COLOUR);
        draw_sprite(scr, RES_BITMAP(POINTER_SPRITE), mx - 9, my - 9);
        show_frame();
        clear(scr);
    }
}
