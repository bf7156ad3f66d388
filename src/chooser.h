// The file chooser: city and style files of the data directory, one taken by
// the pointer and loaded.
#ifndef CHOOSER_H
#define CHOOSER_H

// Runs the chooser until a file is taken (and loaded, or the program ends on
// a file that fails its checks) or ESC is released; either way the whole
// byte view is marked for redrawing.
void load_dialog();

#endif
