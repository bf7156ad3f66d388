// The shell's shared pieces: the input snapshot, the message box and what
// is shown in it, the release waits, and showing a frame or a palette.

#include "shell.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frame.h"
#include "pace.h"
#include "resources.h"
#include "screen.h"
#include "state.h"
#include "text.h"
#include "window.h"
#include "xinput.h"

[[noreturn]] void quit_format(const char *format, ...)
{
    // Room for any message that carries a composed path (at most 255
    // characters) or a name as long as the user typed it.
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    quit_error(message);
}

void interuptions()
{
    held_buttons &= mouse_b;
    for (int k = 0; k < KEY_MAX; k++)
        if (!key[k])
            held_keys[k] = 0;
    // The library counts in screen pixels: every command counts in the frame's.
    mx = mouse_x / window_scale;
    my = mouse_y / window_scale;
    mb = mouse_b & ~held_buttons;
    snapshots++;
}

void hold_input()
{
    held_buttons = mouse_b;
    for (int k = 0; k < KEY_MAX; k++)
        held_keys[k] = key[k] ? 1 : 0;
    mb = 0;
}

int command_key(int scancode) { return key[scancode] && !held_keys[scancode]; }

void message_box(const char *line1, const char *line2)
{
    if (stop_request == STOP_DISPLAY_LOST)
        return;
    BITMAP *box = RES_BITMAP(MESSAGE_BOX);
    draw_sprite(shown, box, MESSAGE_X, MESSAGE_Y);
    textout_ex(shown, font, line1, MESSAGE_X + 5, MESSAGE_Y + 5, TEXT_COLOUR, -1);
    if (line2)
        textout_ex(shown, font, line2, MESSAGE_X + 5, MESSAGE_Y + 13, TEXT_COLOUR, -1);
    // A line longer than the box runs out of it.
    const int lines = std::max(text_length(font, line1), line2 ? text_length(font, line2) : 0);
    const int w = std::max(box->w, 5 + lines), h = std::max(box->h, 21);
    frame_drawn(MESSAGE_X, MESSAGE_Y, w, h);
    show_area(MESSAGE_X, MESSAGE_Y, w, h);
}

void cut_name(char *out, size_t size, const char *name, size_t room)
{
    const std::string whole = shown_text(name);
    const bool cut = shown_width(whole) > room;
    // Whole characters only, also where `out` holds fewer bytes than they take.
    std::string shown;
    for (size_t kept = cut && room > 0 ? room - 1 : room;; kept--) {
        shown = shown_start(whole, kept) + (cut ? "~" : "");
        if (shown.size() < size || kept == 0)
            break;
    }
    snprintf(out, size, "%s", shown.c_str());
}

void busy_message(const char *verb, const char *name)
{
    // The verb, a blank and the quotes take their share of the box's line.
    char shown[4 * MESSAGE_CHARS + 1];
    cut_name(shown, sizeof shown, name, MESSAGE_CHARS - strlen(verb) - 3);
    snprintf(tmpstr, sizeof tmpstr, "%s '%s'", verb, shown);
    message_box(tmpstr, nullptr);
}

int control_held() { return key[KEY_LCONTROL] || key[KEY_RCONTROL]; }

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
        // The answer's key may still be down as the pass goes on: Y held
        // with Control would otherwise be read as a redo.
        if (key[KEY_Y]) {
            hold_input();
            return 1;
        }
        if (key[KEY_N] || key[KEY_ESC]) {
            wait_release(KEY_ESC);
            hold_input();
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

void message_until_key(const char *line1, const char *line2)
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
    hold_input();
}

void show_palette(const RGB *pal)
{
    // set_palette first waits for the display's retrace, which the X driver
    // emulates with a wait of a frame or two: start-up sets three palettes.
    set_palette_range(pal, 0, PAL_SIZE - 1, FALSE);
}

void show_frame()
{
    // A call into the X library after the display is gone could only block.
    if (stop_request == STOP_DISPLAY_LOST)
        return;
    send_frame(scr);
    send_x_output();
}
