// What the window asks of the X desktop it opens on: the room there is for
// it, its class and icon, and its title (desktop_win.cpp is the Windows
// sibling).
//
// Asked for any mode, the library would take the whole screen with a
// small picture in its middle on a large display. The window is sized for
// the screen instead: the largest factor whose window fits the work area
// (what the window manager leaves free of its panels, else the whole root
// window) with room to spare for borders and a title bar, whose size no
// client can know before it is mapped.

#include "desktop.h"

#include <X11/Xatom.h>
#include <allegro.h>
#include <xalleg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources.h"
#include "screen.h"
#include "state.h"

namespace {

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

}  // namespace

void room_for_window(int &width, int &height)
{
    work_area(width, height);
    width -= ROOM_ACROSS;
    height -= ROOM_DOWN;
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

void show_title(const std::string &title)
{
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
