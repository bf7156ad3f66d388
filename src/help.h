// The help screen and the usage text.
#ifndef HELP_H
#define HELP_H

void help_screen();
[[noreturn]] void about();

#endif
