// What the window asks of the Windows desktop it opens on (the sibling of
// desktop.cpp): the room there is for it and its title. The window is sized
// for the screen: the largest factor whose window, with the frame and title
// bar Windows gives it, fits the work area (the desktop without the task
// bar).

#include "desktop.h"

#include <allegro.h>
#define WIN32_LEAN_AND_MEAN
#include <winalleg.h>

#include <algorithm>
#include <string>

#include "screen.h"

namespace {

// The room the frame of a window with a title bar takes, as Windows draws it.
void window_frame(int &across, int &down)
{
    RECT r = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    AdjustWindowRectEx(&r, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE, 0);
    across = (int)(r.right - r.left) - SCREEN_WIDTH;
    down = (int)(r.bottom - r.top) - SCREEN_HEIGHT;
}

// The size of the work area of the primary screen, or the whole screen.
void work_area(int &width, int &height)
{
    RECT r;
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) {
        width = (int)(r.right - r.left);
        height = (int)(r.bottom - r.top);
    } else if (get_desktop_resolution(&width, &height) != 0) {
        width = SCREEN_WIDTH;
        height = SCREEN_HEIGHT;
    }
}

}  // namespace

void room_for_window(int &width, int &height)
{
    int across, down;
    work_area(width, height);
    window_frame(across, down);
    width -= across;
    height -= down;
}

// The window's class and icon are the library's, the icon from the program's
// resources (packaging/windows/kaldix.rc).
void name_windows() {}

void show_title(const std::string &title)
{
    // The library's title is in the ANSI code page; Windows takes the UTF-8
    // name whole as UTF-16.
    const int n = MultiByteToWideChar(CP_UTF8, 0, title.c_str(), -1, nullptr, 0);
    std::wstring wide((size_t)std::max(n, 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, title.c_str(), -1, &wide[0], n);
    SetWindowTextW(win_get_window(), wide.c_str());
}
