// F11: the frame just shown, written as snapN.pcx in the current directory
// under the lowest number that is free, in the interface palette.

#include "screenshot.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "resources.h"
#include "shell.h"
#include "state.h"

namespace {

// The library's packfile over a stream of the program's own, so that the
// picture goes into the very file this program created and nowhere else.
int pf_close(void *f) { return fclose((FILE *)f); }
int pf_getc(void *) { return EOF; }
int pf_ungetc(int, void *) { return EOF; }
long pf_read(void *, long, void *) { return 0; }
int pf_putc(int c, void *f) { return putc(c, (FILE *)f); }
long pf_write(const void *p, long n, void *f) { return (long)fwrite(p, 1, (size_t)n, (FILE *)f); }
int pf_seek(void *, int) { return -1; }
int pf_eof(void *) { return 0; }
int pf_error(void *f) { return ferror((FILE *)f); }

PACKFILE_VTABLE stream_vtable = {pf_close, pf_getc, pf_ungetc, pf_read, pf_putc,
                                 pf_write, pf_seek, pf_eof,    pf_error};

// Creates the lowest free snapN.pcx, its name in name[size]; returns its
// descriptor and what it is in `made`, or -1 when no picture can be created.
int take_shot_name(char *name, size_t size, struct stat *made)
{
    // Searched from 0 on every shot, so a number freed by deleting a picture
    // is taken again before higher ones. Whatever stands under a name (a
    // file in any case, a folder, a link that leads nowhere) keeps it
    // taken, and the picture is created only where nothing stands, never
    // through a link: a second program that took the same number first only
    // moves this one to the next.
    for (shotno = 0;;) {
        snprintf(name, size, "snap%d.pcx", shotno);
        shotno++;
        struct stat st;
        if (lstat(match_name("", name).c_str(), &st) == 0)
            continue;
        int fd = open(name, O_WRONLY | O_BINARY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (fstat(fd, made) == 0)
                return fd;
            close(fd);
            unlink(name);
            return -1;
        }
        if (errno != EEXIST)
            return -1;
    }
}

}  // namespace

void screen_shot()
{
    char name[32];
    struct stat made;
    int fd = take_shot_name(name, sizeof name, &made);
    if (fd < 0) {
        message_until_key("ERROR: SCREENSHOT NOT SAVED!", "PRESS A KEY TO GO ON");
        return;
    }

    busy_message("Saving", name);

    // The picture is taken from scr, not screen, so the busy message is never
    // part of it; the interface palette is used whatever is on the display.
    FILE *stream = fdopen(fd, "wb");
    PACKFILE *pf = stream ? pack_fopen_vtable(&stream_vtable, stream) : nullptr;
    int ok = 0;
    if (pf) {
        ok = save_pcx_pf(pf, scr, RES_PALETTE(INTERFACE_PAL)) == 0 && !pack_ferror(pf);
        // The stream's close writes what it still holds: a full disk shows there.
        ok = pack_fclose(pf) == 0 && ok;
    } else if (stream) {
        fclose(stream);
    } else {
        close(fd);
    }
    if (!ok) {
        // A half-written picture would hold the number of a good one; only
        // the file made above goes, not what someone put in its place since.
        struct stat now;
        if (lstat(name, &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
            unlink(name);
        message_until_key("ERROR: SCREENSHOT NOT SAVED!", "PRESS A KEY TO GO ON");
    }
}
