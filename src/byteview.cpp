// PLACEHOLDER
#include "byteview.h"
void update_all() {}
void update_bit(int, int, int, int) {}
long block_offset() { return 0; }
void edge_scroll() {}
void scroll_step() {}
void page_down() {}
void page_up() {}
void byte_back() {}
void byte_forward() {}
void velocity_keys() {}
void block_grid() {}
void refresh_view() {}
