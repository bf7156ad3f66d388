// The file chooser: a full-screen list of the city files and then the style
// files of the game's data directory; the entry under the pointer is taken
// with the left button or ENTER and loaded, ESC leaves without loading.

#include "chooser.h"

#include <cstdio>
#include <string>

#include "byteview.h"
#include "datafolder.h"
#include "frame.h"
#include "pace.h"
#include "platform.h"
#include "recovery.h"
#include "resources.h"
#include "screen.h"
#include "shell.h"
#include "state.h"
#include "stylefile.h"
#include "text.h"
#include "window.h"

namespace {

// With 45 entries the count line stands at y 470, the last that keeps its
// eight rows on the 480-line screen.
const int MAX_LISTED = 45;

// Characters of the 8x8 font between x 10 and the frame's right edge: 12
// (the edge at 106) holds every 8.3 name; the frame widens for longer names
// up to 19 characters, which still leaves the screen's right part free.
const size_t NARROW_ROOM = 12;
const size_t WIDE_ROOM = 19;

struct chooser_file {
    char name[256];  // the whole name as the search found it: it is loaded by this
    char gry;        // 0 city file, 1 style file
};

// Appends the matches of one pattern; matches beyond the list's room are
// only counted.
void list_matches(const char *wildcard, char gry, chooser_file *files, int &numfiles, int &left_out)
{
    ffblk found;
    for (int done = findfirst_in(data_folder(), wildcard, &found); done == 0;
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

bool taken_by_another(const std::string &shown, const std::vector<std::string> &names, size_t self)
{
    for (size_t i = 0; i < names.size(); i++)
        if (i != self && names[i] == shown)
            return true;
    return false;
}

}  // namespace

size_t chooser_room(const std::vector<std::string> &names)
{
    size_t room = NARROW_ROOM;
    for (const auto &n : names) {
        const size_t width = shown_width(shown_text(n.c_str()));
        if (width > room)
            room = width < WIDE_ROOM ? width : WIDE_ROOM;
    }
    return room;
}

std::vector<std::string> chooser_names(const std::vector<std::string> &names, size_t room)
{
    std::vector<std::string> whole, shown;
    for (const auto &n : names)
        whole.push_back(shown_text(n.c_str()));
    shown = whole;
    for (size_t i = 0; i < names.size(); i++) {
        const std::string &n = whole[i];
        if (shown_width(n) <= room)
            continue;
        // The start and the end of the name around a '~': the end keeps the
        // extension and whatever number or letter tells a series apart.
        // When that reads like a name shown before, the cut moves until the
        // two differ; only when no cut does, a number after the '~' does.
        // An escape is kept whole, so a cut may leave a character free.
        const int kept = (int)room - 1;
        std::string pick;
        for (int step = 0; step <= 2 * kept && pick.empty(); step++) {
            const int head = kept / 2 + (step % 2 ? (step + 1) / 2 : -(step / 2));
            if (head < 0 || head > kept)
                continue;
            std::string cut =
                shown_start(n, (size_t)head) + "~" + shown_end(n, (size_t)(kept - head));
            if (!taken_by_another(cut, shown, i))
                pick = cut;
        }
        for (int number = 1; pick.empty(); number++) {
            std::string tail = "~" + std::to_string(number);
            std::string cut = shown_start(n, room - tail.size()) + tail;
            if (!taken_by_another(cut, shown, i))
                pick = cut;
        }
        shown[i] = pick;
    }
    return shown;
}

void load_dialog()
{
    chooser_file files[MAX_LISTED];
    int numfiles = 0;
    int left_out = 0;
    int selfile;

    hold_input();
    clear_window();
    clear(scr);
    frame_drawn_whole();
    list_matches("*.cmp", 0, files, numfiles, left_out);
    list_matches("*.gry", 1, files, numfiles, left_out);
    std::vector<std::string> names;
    for (int i = 0; i < numfiles; i++)
        names.push_back(files[i].name);
    const size_t room = chooser_room(names);
    const std::vector<std::string> shown = chooser_names(names, room);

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
            hold_input();
            return;
        }

        textout_centre_ex(scr, RES_FONT(HEADING_FONT), "Choose a city to load", SCREEN_WIDTH / 2,
                          CHOOSER_HEADING_Y, MARK_COLOUR, -1);
        selfile = -1;
        rect(scr, CHOOSER_LIST_X - 3, CHOOSER_LIST_Y - 3, CHOOSER_LIST_X + 8 * (int)room,
             CHOOSER_LIST_Y + 8 * numfiles + 1, TEXT_COLOUR);
        for (int i = 0; i < numfiles; i++) {
            int y = CHOOSER_LIST_Y + 8 * i;
            int colour = 40 + 3 * files[i].gry;
            if (y < my && my < y + 8) {
                colour = 32;
                selfile = i;
            }
            draw_text(scr, font, shown[i].c_str(), CHOOSER_LIST_X, y, colour);
        }

        if (selfile != -1 && ((mb & 1) || key[KEY_ENTER])) {
            // The last frame stays up under the box while the file loads.
            busy_message("Loading", files[selfile].name);
            if (files[selfile].gry)
                load_file_gry(files[selfile].name, spelling::as_listed);
            else
                load_file_cmp(files[selfile].name, spelling::as_listed);
            tell_of_recovery_files();
            get_files_palette();
            update_all();
            hold_input();
            return;
        }

        if (left_out)
            snprintf(tmpstr, sizeof tmpstr, "%d files listed, %d more not listed", numfiles,
                     left_out);
        else
            snprintf(tmpstr, sizeof tmpstr, "%d files listed", numfiles);
        draw_text(scr, font, tmpstr, CHOOSER_LIST_X, CHOOSER_LIST_Y + 8 * numfiles + 10,
                  TEXT_COLOUR);
        draw_sprite(scr, RES_BITMAP(POINTER_SPRITE), mx - POINTER_HOT_SPOT, my - POINTER_HOT_SPOT);
        show_frame();
        clear(scr);
    }
}
