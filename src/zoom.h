// The zoom window: the square around the pointer magnified over the chart.
#ifndef ZOOM_H
#define ZOOM_H

// Each pass with the pointer over the byte view: the window while Z is held
// without Control or the zoom mode is on (growing from rest), else its growth
// starts over.
void zoom_window(char &constant_zoom);
// When the Zoom button is pressed: the mode flips, then the left button's
// release is waited for.
void zoom_toggle(char &constant_zoom);

#endif
