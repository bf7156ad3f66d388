// The edit history: every paint stroke and paste recorded as the bytes it
// changed, taken back and done again in order, and the point that matches the
// file on disk. It changes the file buffer and file_edited, never the screen.
#ifndef UNDO_H
#define UNDO_H

#include <cstddef>
#include <cstdint>

// Records an edit of `rows` rows of `width` bytes from file offset `offset`,
// rows 256 bytes apart, before the caller writes it: the old bytes are read
// from mem, the new ones are `new_bytes` (row after row, `width` to a row).
// A stroke's paints join the stroke still open; anything else is a step of
// its own. Steps that could have been redone are dropped. An edit that
// changes no byte is not recorded at all. When memory runs
// out the whole history is cleared and the edit simply cannot be taken back.
void history_record(int64_t offset, int width, int rows, const unsigned char *new_bytes,
                    bool stroke);

// Ends the paint stroke being recorded, if any: the next paint starts a new step.
void history_end_stroke();

// Takes back the latest step in effect (undo) or does the next undone one
// again (redo) on mem. Returns 0 when there is none; otherwise 1, with the
// lowest and highest file offsets that the step changed.
int history_undo(int64_t *first, int64_t *last);
int history_redo(int64_t *first, int64_t *last);

// The buffer now equals the file on disk (a save over the original).
void history_mark_saved();
// No state of the history equals the file on disk any more (a save over the
// original stopped half-way through the file).
void history_mark_none_saved();

// An empty history whose present state is the file on disk (after a load);
// frees what the old one held.
void history_reset();

// How the history gets and grows its memory: realloc, or a stand-in that
// tests make fail.
extern void *(*history_realloc)(void *block, size_t bytes);

#endif
