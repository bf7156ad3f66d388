// Painting, colour picking, block copy, undo and redo, and the two saves.
#ifndef EDITING_H
#define EDITING_H

void block_mark();     // step 4 (C)
void block_paste();    // step 5 (P)
void paint();          // step 6 (left button)
void colour_pick();    // step 7 (right button)
void undo_command();   // CONTROL+Z
void redo_command();   // CONTROL+Y
void save_original();  // step 10 (S or the Save button)
void temp_save();      // step 16 (F2)

#endif
