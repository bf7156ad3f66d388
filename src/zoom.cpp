// The zoom window: the 41x41 pixels around the pointer magnified over the
// colour chart, growing to full size over its first passes, and the zoom mode
// that keeps it up without the Z key.

#include "zoom.h"

#include "buttons.h"
#include "frame.h"
#include "magnify.h"
#include "pace.h"
#include "resources.h"
#include "screen.h"
#include "shell.h"
#include "state.h"
#include "status.h"

static void set_zoom_mode(char &constant_zoom, char on)
{
    constant_zoom = on;
    button[ZOOM_BUT].stuck = on;
}

void zoom_window(char &constant_zoom)
{
    // Control+Z is the undo command, not a zoom.
    const bool z = command_key(KEY_Z) && !control_held();
    if (!z && !constant_zoom) {
        zoom_start = 127;
        return;
    }
    rect(scr, mx - ZOOM_REACH, my - ZOOM_REACH, mx + ZOOM_REACH, my + ZOOM_REACH,
         copyright_colour - ZOOM_SQUARE);
    frame_drawn(mx - ZOOM_REACH, my - ZOOM_REACH, ZOOM_SOURCE, ZOOM_SOURCE);
    // blit cuts the square to the background and moves the destination by
    // what it cuts at the left and top, so each pixel keeps its place in the
    // window and the part beyond the screen's edge stays colour 0.
    clear(zoomscr);
    blit(scr2, zoomscr, mx - ZOOM_REACH, my - ZOOM_REACH, 0, 0, ZOOM_SOURCE, ZOOM_SOURCE);
    // The window's frame holds the picture, its pointer and its caption.
    rect(scr, ZOOM_FRAME_X, ZOOM_FRAME_Y, ZOOM_FRAME_X + ZOOM_FRAME_SIZE - 1,
         ZOOM_FRAME_Y + ZOOM_FRAME_SIZE - 1, TEXT_COLOUR);
    frame_drawn(ZOOM_FRAME_X, ZOOM_FRAME_Y, ZOOM_FRAME_SIZE, ZOOM_FRAME_SIZE);
    const int size = ZOOM_IMAGE_SIZE - 2 * zoom_start;
    magnify(zoomscr, scr, 0, 0, ZOOM_SOURCE, ZOOM_SOURCE, ZOOM_IMAGE_X + zoom_start,
            ZOOM_IMAGE_Y + zoom_start, size, size);
    draw_sprite(scr, RES_BITMAP(POINTER_SPRITE), ZOOM_CENTRE_X - POINTER_HOT_SPOT,
                ZOOM_CENTRE_Y - POINTER_HOT_SPOT);
    shad_textout(constant_zoom ? "Zooming, Z to deactivate.." : "Quick Zoom..", ZOOM_CAPTION_X,
                 ZOOM_CAPTION_Y, TEXT_COLOUR, 0);

    if (zoom_start > 0) {
        zoom_start -= 25;
        if (zoom_start < 0)
            zoom_start = 0;
    }

    // Z alone ends the zoom mode; with the left Shift it turns it (back) on,
    // so Shift+Z while the mode is on leaves it on.
    if (z)
        set_zoom_mode(constant_zoom, 0);
    if (key[KEY_LSHIFT])
        set_zoom_mode(constant_zoom, 1);
}

void zoom_toggle(char &constant_zoom)
{
    set_zoom_mode(constant_zoom, button[ZOOM_BUT].stuck ? 0 : 1);
    // One click toggles once: the button stays pressed until it is let go.
    for (;;) {
        interuptions();
        if (!(mb & 1))
            break;
        wait_input();
    }
}
