// The program's window: its size, the whole factor each frame pixel is shown
// at, its names and icon, and the one way onto the screen for what the
// program shows.
#ifndef WINDOW_H
#define WINDOW_H

// The largest whole factor from 1 to 8 at which the 640x480 frame fits into
// width x height pixels; 1 when not even that fits.
int fitting_factor(int width, int height);

// Enters the graphics mode: a window, or with window_fullscreen the whole
// screen with the picture centred and black around it, at the factor
// window_scale, which it chooses first when it is 0 (the largest that fits
// the screen's work area, or the whole screen). Names the window, gives it
// its icon and the title "KALDIX", and makes the window bitmaps. Ends the
// program when the mode cannot be entered.
void open_window();

// Makes `shown` (cleared) and, above factor 1, `shown_scaled` for the factor
// window_scale, in place of any made before; false when memory runs short.
bool make_window_bitmaps();

// Puts the area (x, y, w, h) of `shown` on the screen, each pixel a square
// of window_scale screen pixels. Nothing once the X display is lost.
void show_area(int x, int y, int w, int h);

// Makes the whole window black, `shown` with it.
void clear_window();

// The window's title: "KALDIX", and with a file name "KALDIX - <name>".
void title_with_file(const char *name);

#endif
