// The byte view: the loaded file's bytes as pixels, 256 to a row, with its
// scrolling, the dirty-region refresh and the block grid.
#ifndef BYTEVIEW_H
#define BYTEVIEW_H

void update_all();
void update_bit(int x1, int y1, int x2, int y2);

// File offset of the block box's top-left pixel, with the grid as the latest
// block grid step left it (so the mark and paste act on the box on screen).
long block_offset();

// Refreshes the rows that hold file offsets first to last; when they are not
// all on view, scrolls by whole rows so that they are, the first of them a
// block row below the top where the view's limits allow.
void show_bytes(long first, long last);

void edge_scroll();    // step 8
void scroll_step();    // step 9
void page_down();      // step 11 (SPACE without CONTROL)
void page_up();        // step 12 (CONTROL+SPACE)
void byte_back();      // step 13 (6)
void byte_forward();   // step 14 (7)
void velocity_keys();  // step 17 (UP, DOWN)
void block_grid();     // step 19
void refresh_view();   // step 31

#endif
