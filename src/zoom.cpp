// PLACEHOLDER
#include "zoom.h"
void zoom_window(char &) {}
void zoom_toggle(char &) {}
