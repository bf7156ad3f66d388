// The file chooser: city and style files of the data directory, one taken by
// the pointer and loaded.
#ifndef CHOOSER_H
#define CHOOSER_H

#include <cstddef>
#include <string>
#include <vector>

// Runs the chooser until a file is taken (and loaded, or the program ends on
// a file that fails its checks) or ESC is released; either way the whole
// byte view is marked for redrawing.
void load_dialog();

// Characters an entry of the listing has: 12 (an 8.3 name's length) unless a
// longer name is listed, then the longest name's length up to 19, each name
// measured as the screen shows it (text.h: shown_text).
size_t chooser_room(const std::vector<std::string> &names);

// The listed names as the chooser shows them in `room` characters, escapes
// and all: whole when they fit, else cut around a '~' so that no two entries
// read the same.
std::vector<std::string> chooser_names(const std::vector<std::string> &names, size_t room);

#endif
