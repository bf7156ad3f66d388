// The command line's options, which may stand anywhere on it.
#ifndef CMDLINE_H
#define CMDLINE_H

// Takes the options out of argv wherever they stand (after "--" no word is
// an option) and closes the gap, so that argv[1] is then the word the
// single-argument forms read: "-c", "?", "/?", "-?" or a file name. Sets
// window_scale from "--scale N" and window_fullscreen from "--fullscreen".
// "--help" or "-h" and "--version" print their text and end the program with
// status 0; an option it does not know, or a bad value, ends it with a
// one-line hint on standard error and status 2. Returns the new argc.
int take_options(int argc, char **argv);

#endif
