// The screen on Windows is the library's memory, which Windows frees with the
// program however it ends: nothing is shared with another process.

#include "xshm.h"

void free_shared_screen_with_the_program() {}
