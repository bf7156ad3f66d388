// The X screen's shared memory, freed however the program ends.
#ifndef XSHM_H
#define XSHM_H

// Once the screen is set up under X (it is acquired for a moment): the
// shared memory segment through which the library hands frames to the X
// server is marked for removal, so that the system frees it when the program
// and the server have both let go of it, also after a SIGKILL or a crash.
void free_shared_screen_with_the_program();

#endif
