// The window and its scale. The frame stays 640x480 in every unit above
// this one; here each area of it that changes is blown up by the whole
// factor on its way to the screen, every pixel an N x N square, so that
// what any unit drew or compared is exactly what the window shows. The
// window takes the largest factor that fits the room the desktop gives it;
// what that room is, and how the window is named, is desktop.cpp's (X) and
// desktop_win.cpp's (Windows).

#include "window.h"

#include <allegro.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop.h"
#include "platform.h"
#include "screen.h"
#include "shell.h"
#include "state.h"

namespace {

const int MAX_FACTOR = 8;

// Row `from`, columns [x, x + w), as N copies of each pixel from column
// x * N of `to`.
template <int N>
void widen_row(const unsigned char *from, unsigned char *to, int x, int w)
{
    to += (size_t)x * N;
    for (int i = x; i < x + w; i++, to += N)
        memset(to, from[i], N);
}

// Factor 2, the common one, four pixels at a time: each byte moved to its
// own 16 bits, then copied into the byte above it.
template <>
void widen_row<2>(const unsigned char *from, unsigned char *to, int x, int w)
{
    to += (size_t)x * 2;
    int i = x;
    for (; i + 4 <= x + w; i += 4, to += 8) {
        uint32_t four;
        memcpy(&four, from + i, 4);
        uint64_t v = four;
        v = (v | v << 16) & 0x0000FFFF0000FFFFULL;
        v = (v | v << 8) & 0x00FF00FF00FF00FFULL;
        v |= v << 8;
        memcpy(to, &v, 8);
    }
    for (; i < x + w; i++, to += 2)
        to[0] = to[1] = from[i];
}

using widener = void (*)(const unsigned char *, unsigned char *, int, int);
const widener WIDEN[MAX_FACTOR + 1] = {nullptr,      widen_row<1>, widen_row<2>,
                                       widen_row<3>, widen_row<4>, widen_row<5>,
                                       widen_row<6>, widen_row<7>, widen_row<8>};

}  // namespace

int fitting_factor(int width, int height)
{
    int n = MAX_FACTOR;
    while (n > 1 && (SCREEN_WIDTH * n > width || SCREEN_HEIGHT * n > height))
        n--;
    return n;
}

void open_window()
{
    int width, height;
    if (window_fullscreen) {
        if (get_desktop_resolution(&width, &height) != 0)
            width = SCREEN_WIDTH, height = SCREEN_HEIGHT;
    } else {
        room_for_window(width, height);
    }
    const int fits = fitting_factor(width, height);
    // A factor asked for is the window's even when it runs off the screen;
    // the whole screen can only take what fits in it.
    if (!window_scale)
        window_scale = fits;
    else if (window_fullscreen)
        window_scale = std::min(window_scale, fits);

    set_color_depth(8);
    const int w = SCREEN_WIDTH * window_scale, h = SCREEN_HEIGHT * window_scale;
    if (set_gfx_mode(window_fullscreen ? GFX_AUTODETECT_FULLSCREEN : GFX_AUTODETECT_WINDOWED, w, h,
                     w, h) != 0) {
        char message[ALLEGRO_ERROR_SIZE + 64];
        snprintf(message, sizeof message, "ERROR: Cannot enter the graphics mode!\n%s\n\n",
                 allegro_error);
        quit_error(message);
    }
    if (!make_window_bitmaps())
        quit_error("ERROR: Cannot create the off-screen bitmaps!\n\n");
    name_windows();
    title_with_file(nullptr);
}

bool make_window_bitmaps()
{
    if (shown)
        destroy_bitmap(shown);
    if (shown_scaled)
        destroy_bitmap(shown_scaled);
    shown = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    shown_scaled = window_scale > 1
                       ? create_bitmap(SCREEN_WIDTH * window_scale, SCREEN_HEIGHT * window_scale)
                       : nullptr;
    if (!shown || (window_scale > 1 && !shown_scaled))
        return false;
    clear(shown);
    return true;
}

void show_area(int x, int y, int w, int h)
{
    // A call into the X library after the display is gone could only block.
    if (stop_request == STOP_DISPLAY_LOST)
        return;
    const int x1 = std::max(x, 0), x2 = std::min(x + w, SCREEN_WIDTH);
    const int y1 = std::max(y, 0), y2 = std::min(y + h, SCREEN_HEIGHT);
    if (x1 >= x2 || y1 >= y2)
        return;
    const int n = window_scale;
    if (n <= 1) {
        blit(shown, screen, x1, y1, x1, y1, x2 - x1, y2 - y1);
        return;
    }
    // One blit for the whole area: the library converts and sends each
    // blit (under X to the X server) as one image.
    for (int r = y1; r < y2; r++) {
        unsigned char *first = shown_scaled->line[(size_t)r * n];
        WIDEN[n](shown->line[r], first, x1, x2 - x1);
        for (int k = 1; k < n; k++)
            memcpy(shown_scaled->line[(size_t)r * n + k] + (size_t)x1 * n, first + (size_t)x1 * n,
                   (size_t)(x2 - x1) * n);
    }
    blit(shown_scaled, screen, x1 * n, y1 * n, x1 * n, y1 * n, (x2 - x1) * n, (y2 - y1) * n);
}

void clear_window()
{
    clear(shown);
    if (stop_request != STOP_DISPLAY_LOST)
        clear(screen);
}

void title_with_file(const char *name)
{
    if (stop_request == STOP_DISPLAY_LOST)
        return;
    const std::string title = name ? "KALDIX - " + printable(name) : std::string("KALDIX");
    show_title(title);
}
