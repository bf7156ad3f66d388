// PLACEHOLDER
#include "help.h"
#include <cstdlib>
void help_screen() {}
void about() { exit(0); }
