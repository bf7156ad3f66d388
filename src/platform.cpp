// PLACEHOLDER: replaced by the platform unit.
#include "platform.h"
#include <allegro.h>
void clrscr() {}
int findfirst(const char *, ffblk *, int) { return -1; }
int findnext(ffblk *) { return -1; }
void findclose(ffblk *) {}
std::string host_path(const char *p) { return p; }
void (*input_feed)() = nullptr;
volatile int close_requested = 0;
void start_frame_clock() {}
void wait_frame() { if (input_feed) input_feed(); else rest(14); }
void wait_input() { if (input_feed) input_feed(); else rest(1); }
