// The zoom window: the square around the pointer magnified over the chart.
#ifndef ZOOM_H
#define ZOOM_H

void zoom_window(char &constant_zoom);  // step 15
void zoom_toggle(char &constant_zoom);  // step 18 (the Zoom button)

#endif
