// The byte view: the loaded file's bytes as pixels, 256 to a row, with its
// scrolling, the dirty-region refresh and the block grid.
#ifndef BYTEVIEW_H
#define BYTEVIEW_H

#include <cstdint>

void update_all();
void update_bit(int x1, int y1, int x2, int y2);

// File offset of the block box's top-left pixel, with the grid as the latest
// block grid step left it (so the mark and paste act on the box on screen).
int64_t block_offset();

// Refreshes the rows that hold file offsets first to last; when they are not
// all on view, scrolls by whole rows so that they are, the first of them a
// block row below the top where the view's limits allow.
void show_bytes(int64_t first, int64_t last);

// The view's part of each pass, in the input snapshot of the pass.
void edge_scroll();    // the pointer at the top or bottom edge speeds the scroll that way
void scroll_step();    // the view moves by the scroll velocity, which then decays
void page_down();      // SPACE without CONTROL
void page_up();        // CONTROL+SPACE
void byte_back();      // 6: one byte back, down to the header
void byte_forward();   // 7: one byte on
void velocity_keys();  // UP, DOWN: the scroll velocity
void block_grid();     // the block box under the pointer, drawn over the view
void refresh_view();   // the pending dirty region drawn from the buffer

#endif
