// The program's fatal exit, alone in its unit: the fuzz targets link their
// own, which returns to the fuzzer instead of ending the process.

#include "shell.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"

void quit_error(const char *error)
{
    remove_keyboard();
    remove_mouse();
    allegro_exit();
    // The messages carry file names, which may hold any byte.
    printf("%s", printable(error, true).c_str());
    fflush(stdout);
    exit(1);
}
