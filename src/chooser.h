// The file chooser: city and style files of the data directory, one taken by
// the pointer and loaded.
#ifndef CHOOSER_H
#define CHOOSER_H

void load_dialog();

#endif
