// The library puts the screen into a System V shared memory segment that the
// X server reads, and marks the segment for removal only in its own shut-down.
// A program that never gets there (SIGKILL, a crash, an abort) leaves its
// 1.2 MB behind until the machine restarts, and once the system's limit of
// segments is reached the library quietly does without shared memory. A
// segment marked for removal while attached stays usable until its last
// detach, so it is marked as soon as the server has attached it; the
// library's shut-down then detaches it and marks it again, which changes
// nothing.
#include "xshm.h"

#include <allegro.h>
#include <xalleg.h>

void free_shared_screen_with_the_program()
{
#ifdef ALLEGRO_XWINDOWS_WITH_SHM
    // Acquiring the screen takes the library's X lock, so its thread does not
    // use the connection meanwhile.
    acquire_screen();
    if (_xwin.display && _xwin.ximage && _xwin.use_shm) {
        // The library only queued the server's attach: the round trip makes
        // sure the server holds the segment before it may go at the last
        // detach.
        XSync(_xwin.display, False);
        shmctl(_xwin.shminfo.shmid, IPC_RMID, nullptr);
    }
    release_screen();
#endif
}
