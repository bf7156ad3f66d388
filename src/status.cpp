// PLACEHOLDER
#include "status.h"
void shad_textout(const char *, int, int, int, int) {}
void show_info() {}
void copyright_message(int) {}
