// PLACEHOLDER
#include "stylefile.h"
#include <cstdio>
#include "kaldix.h"
void data_path(char *out, size_t size, const char *f) { snprintf(out, size, "%sGTADATA\\%s", gamepath, f); }
int get_gry_info(const char *) { return 0; }
int get_cmp_info(const char *) { return 0; }
void load_file_gry(const char *) {}
void load_file_cmp(const char *) {}
int save_file(const char *) { return 0; }
void get_files_palette() {}
