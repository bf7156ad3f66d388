// The help screen and the usage text.
#ifndef HELP_H
#define HELP_H

// Shows the help page until ESC or the left button, and returns once both are
// up again, with the window cleared and the page left in scr.
void help_screen();
// Prints the program's two title lines, its name and version, on the console.
void print_title();
// Prints the usage text on the console and ends the program with status 0.
[[noreturn]] void about();
// Prints the usage text and the lines of the options (kaldix --help) without
// clearing the screen, and ends the program with status 0.
[[noreturn]] void options_help();

#endif
