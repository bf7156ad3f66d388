// The status panel and the title banner with its cycling colour.
#ifndef STATUS_H
#define STATUS_H

void shad_textout(const char *t, int x, int y, int c1, int c2);
void show_info();
void copyright_message(int c);

#endif
