// Painting, colour picking, block copy, undo and redo, and the two saves.
#ifndef EDITING_H
#define EDITING_H

void block_mark();     // C
void block_paste();    // P
void paint();          // the left button
void colour_pick();    // the right button
void undo_command();   // CONTROL+Z
void redo_command();   // CONTROL+Y
void save_original();  // S or the Save button
void temp_save();      // F2

#endif
