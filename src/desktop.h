// What the window asks of the desktop it opens on: the room there is for it,
// its class and icon, and its title. desktop.cpp speaks X, its sibling
// desktop_win.cpp Windows; the window itself and its scale are window.cpp's.
#ifndef DESKTOP_H
#define DESKTOP_H

#include <string>

// The size that a window's picture may take: the work area of the screen
// (what the panels or the task bar leave free, else the whole screen) less
// the frame and title bar around a window.
void room_for_window(int &width, int &height);

// After set_gfx_mode: gives the program's windows their class and icon where
// the library does not.
void name_windows();

// Shows `title`, UTF-8 as printable leaves it, as the window's title.
void show_title(const std::string &title);

#endif
