// PLACEHOLDER
#include "editing.h"
void block_mark() {}
void block_paste() {}
void paint() {}
void colour_pick() {}
void save_original() {}
void temp_save() {}
