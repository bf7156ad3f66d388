// F11: the frame just shown, written as snapN.pcx in the current directory
// under the lowest number that is free, in the interface palette.

#include "screenshot.h"

#include <cstdio>
#include <string>

#include "kaldix.h"
#include "main_shell.h"
#include "platform.h"
#include "resources.h"

void screen_shot()
{
    char name[32];
    std::string path;
    // Searched from 0 on every shot, so a number freed by deleting a picture
    // is taken again before higher ones.
    shotno = 0;
    do {
        snprintf(name, sizeof name, "snap%d.pcx", shotno);
        shotno++;
        path = host_path(name);
    } while (exists(path.c_str()));

    busy_message("Saving", name);

    // The picture is taken from scr, not screen, so the busy message is never
    // part of it; the interface palette is used whatever is on the display.
    if (save_pcx(path.c_str(), scr, RES_PALETTE(INTERFACE_PAL)) != 0) {
        // A half-written picture would hold the number of a good one.
        remove(path.c_str());
        report_failure("ERROR: SCREENSHOT NOT SAVED!", "PRESS A KEY TO GO ON");
    }
}
