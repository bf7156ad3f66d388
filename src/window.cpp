// The window and its scale. The frame stays 640x480 in every unit above
// this one; here each area of it that changes is blown up by the whole
// factor on its way to the screen, every pixel an N x N square, so that
// what any unit drew or compared is exactly what the window shows.
//
// Asked for any mode, the library would take the whole screen with a
// small picture in its middle on a large display. The window is sized for
// the screen instead: the largest factor whose window fits the work area
// (what the window manager leaves free of its panels, else the whole root
// window) with room to spare for borders and a title bar, whose size no
// client can know before it is mapped.

#include "window.h"

#include <X11/Xatom.h>
#include <allegro.h>
#include <xalleg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "resources.h"
#include "shell.h"
#include "state.h"

namespace {

const int MAX_FACTOR = 8;

// Room left around a window for the window manager's decorations: a
// border each side and a title bar above.
const int ROOM_ACROSS = 16, ROOM_DOWN = 48;

// The pointer sprite as the icon at these factors, for the sizes window
// managers and task bars ask for.
const int ICON_FACTORS[] = {1, 2, 3};

// The size of the work area on the current desktop, or the whole screen
// where no window manager publishes one.
void work_area(int &width, int &height)
{
    if (get_desktop_resolution(&width, &height) != 0) {
        width = SCREEN_WIDTH;
        height = SCREEN_HEIGHT;
    }
    if (!_xwin.display)
        return;
    XLOCK();
    Display *d = _xwin.display;
    const Window root = DefaultRootWindow(d);
    auto cardinals = [&](const char *name, std::vector<long> &out) {
        const Atom property = XInternAtom(d, name, True);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        if (property != None &&
            XGetWindowProperty(d, root, property, 0, 1024, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32)
            out.assign((long *)data, (long *)data + count);
        if (data)
            XFree(data);
    };
    std::vector<long> desktop, areas;
    cardinals("_NET_CURRENT_DESKTOP", desktop);
    cardinals("_NET_WORKAREA", areas);
    XUNLOCK();
    // One x, y, width, height per desktop.
    const long current = desktop.empty() ? 0 : desktop[0];
    if (current < 0 || (size_t)current >= areas.size() / 4)
        return;
    const size_t at = 4 * (size_t)current;
    if (areas[at + 2] > 0 && areas[at + 3] > 0) {
        width = (int)std::min(areas[at + 2], (long)width);
        height = (int)std::min(areas[at + 3], (long)height);
    }
}

// The pointer sprite in the interface palette as _NET_WM_ICON's cardinals:
// for each size its width, its height and its pixels as ARGB, colour 0 (the
// sprite's transparent colour) clear.
std::vector<unsigned long> icon_cardinals()
{
    BITMAP *sprite = RES_BITMAP(POINTER_SPRITE);
    const RGB *palette = RES_PALETTE(INTERFACE_PAL);
    std::vector<unsigned long> out;
    for (int f : ICON_FACTORS) {
        out.push_back((unsigned long)(sprite->w * f));
        out.push_back((unsigned long)(sprite->h * f));
        for (int y = 0; y < sprite->h * f; y++)
            for (int x = 0; x < sprite->w * f; x++) {
                const int c = getpixel(sprite, x / f, y / f);
                const RGB &p = palette[c];
                out.push_back(c == 0 ? 0
                                     : 0xFF000000UL | (unsigned long)_rgb_scale_6[p.r & 63] << 16 |
                                           (unsigned long)_rgb_scale_6[p.g & 63] << 8 |
                                           (unsigned long)_rgb_scale_6[p.b & 63]);
            }
    }
    return out;
}

// The top-level windows the library made: the one the window manager
// manages and, in full-screen mode, the one that covers the screen.
std::vector<Window> top_windows()
{
    std::vector<Window> out;
    for (Window w : {_xwin.wm_window, _xwin.fs_window})
        if (w != None)
            out.push_back(w);
    return out;
}

// The class goes on the top-level windows, where window managers and
// tools look for it; the library's own call names its inner window.
void name_windows()
{
    char name[] = "kaldix", group[] = "KALDIX";
    XClassHint hint = {name, group};
    const std::vector<unsigned long> icon = icon_cardinals();
    XLOCK();
    Display *d = _xwin.display;
    const Atom net_icon = XInternAtom(d, "_NET_WM_ICON", False);
    for (Window w : top_windows()) {
        XSetClassHint(d, w, &hint);
        XChangeProperty(d, w, net_icon, XA_CARDINAL, 32, PropModeReplace,
                        (const unsigned char *)icon.data(), (int)icon.size());
    }
    XFlush(d);
    XUNLOCK();
}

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
        work_area(width, height);
        width -= ROOM_ACROSS;
        height -= ROOM_DOWN;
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
    // blit to the X server as one image.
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
    set_window_title(title.c_str());
    if (!_xwin.display)
        return;
    // The library's title is a Latin-1 string; the window manager's own
    // property carries the name as UTF-8, as printable leaves it.
    XLOCK();
    Display *d = _xwin.display;
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (Window w : top_windows()) {
        if (w != _xwin.wm_window)
            XStoreName(d, w, title.c_str());
        XChangeProperty(d, w, net_name, utf8, 8, PropModeReplace,
                        (const unsigned char *)title.data(), (int)title.size());
    }
    XFlush(d);
    XUNLOCK();
}
