// Style files (.gry) and city files (.cmp): the header checks, the load of a
// whole style file into mem, the save that never destroys the file it
// replaces, and the screen palette taken from the loaded file.

#include "stylefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datafolder.h"
#include "fileformat.h"
#include "platform.h"
#include "recovery.h"
#include "resources.h"
#include "safewrite.h"
#include "shell.h"
#include "state.h"
#include "undo.h"
#include "window.h"

// The path of a data file; false when it does not fit (out then holds its beginning).
static bool compose_path(char *out, size_t size, const char *filename)
{
    const std::string path = dos_data_path(filename);
    snprintf(out, size, "%s", path.c_str());
    return path.size() < size;
}

void shown_data_path(char *out, size_t size, const char *filename)
{
    if (!compose_path(out, size, filename)) {
        // out now holds the path's beginning, which is all the message shows.
        quit_format("ERROR: The path %s... is too long!\nA path may have at most %d characters.\n",
                    out, (int)size - 1);
    }
}

// Opens the game file `host` for reading; a missing one ends the program
// with its name as `shown`. Anything but a plain file (a pipe would block the
// program for good, a folder has nothing to read) gives null, which the
// callers refuse as not a real file.
static FILE *open_or_quit(const char *shown, const char *host)
{
    int fd = open(host, O_RDONLY | O_BINARY | O_NONBLOCK);
    if (fd < 0)
        quit_format("ERROR: %s NOT FOUND!!!\n", shown);
    FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (fd >= 0 && !f)
        close(fd);
    return f;
}

int get_gry_info(const char *shown, const char *host)
{
    FILE *f = open_or_quit(shown, host);
    unsigned char header[STYLE_HEADER_SIZE] = {0};
    size_t got = 0;
    if (f) {
        got = fread(header, 1, sizeof header, f);
        fclose(f);
    }

    style_header h;
    const bool real = read_style_header(header, got, h) == STYLE_HEADER_OK;
    GRY.real = h.version;
    GRY.blocks = h.blocks;
    GRY.bit = h.bit;
    return real;
}

int get_cmp_info(const char *shown, const char *host)
{
    FILE *f = open_or_quit(shown, host);
    unsigned char header[5];
    size_t got = 0;
    if (f) {
        got = fread(header, 1, sizeof header, f);
        fclose(f);
    }

    int version = 0;
    if (got == sizeof header) {
        version = le_word(header, 0);
        GFXSET = (signed char)header[4];
    }
    return version == CITY_VERSION;
}

// What the load and the saves record of the file on disk.
static disk_identity identity_of(const struct stat &st)
{
    return {(long long)st.st_size, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
            (unsigned long long)st.st_dev, (unsigned long long)st.st_ino};
}

static bool same_identity(const disk_identity &a, const disk_identity &b)
{
    return a.size == b.size && a.mtime_ns == b.mtime_ns && a.dev == b.dev && a.ino == b.ino;
}

// A buffer for a file of `len` bytes, to be freed with free(). Filling fresh
// memory costs a page fault per 4 KiB, which would be most of a load: a large
// buffer is aligned for the kernel's 2 MiB pages and mapped whole before the
// read. Where the kernel refuses either, the read takes its faults page by page.
unsigned char *fresh_buffer(size_t len)
{
    const size_t huge_page = (size_t)2 << 20;
    // A zero-length request may give no buffer at all; the file is never
    // shorter than its header here unless it shrank since the check.
    if (len < huge_page)
        return (unsigned char *)malloc(len > 0 ? len : 1);
    void *p = nullptr;
    if (posix_memalign(&p, huge_page, len) != 0)
        return nullptr;
    madvise(p, len, MADV_HUGEPAGE);
    madvise(p, len, MADV_POPULATE_WRITE);
    return (unsigned char *)p;
}

void load_file_gry(const char *filen, spelling how)
{
    // GRY.name must hold the name whole: a shortened one would be saved under
    // another name than the file was loaded from.
    if (strlen(filen) >= sizeof GRY.name) {
        quit_format("ERROR: The file name %.255s... is too long!\nA file name may have at most %d "
                    "characters.\n",
                    filen, (int)sizeof GRY.name - 1);
    }

    char path[DATA_PATH_SIZE];
    shown_data_path(path, sizeof path, filen);
    const std::string folder = data_folder();
    // Stands for the file from here on: it is also the name the save writes.
    const std::string name = how == spelling::as_listed ? filen : match_name(folder, filen);
    const std::string host = folder + name;
    if (!get_gry_info(path, host.c_str()))
        quit_format("ERROR: %s is not a real .GRY file!\n", path);

    FILE *f = open_or_quit(path, host.c_str());
    if (!f)
        quit_format("ERROR: %s is not a real .GRY file!\n", path);
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        fclose(f);
        quit_format("ERROR: Cannot read %s!\n", path);
    }
    const int64_t len = (int64_t)st.st_size;

    // Every failure from here on ends the program, so the old buffer can go
    // first: a load never holds two files at once. Its changes were given up
    // when the load was chosen, so a stop meanwhile has nothing to keep.
    begin_buffer_work();
    history_reset();
    free(mem);
    mem = nullptr;
    end_buffer_work();
    unsigned char *buffer = fresh_buffer((size_t)len);
    if (!buffer) {
        fclose(f);
        quit_error("Not enough memory! HA ;)\n");
    }
    size_t got = fread(buffer, 1, (size_t)len, f);
    int at_end = fgetc(f) == EOF;
    fclose(f);
    if (got != (size_t)len || !at_end) {
        free(buffer);
        quit_format("ERROR: Cannot read %s!\nThe file changed or could not be read whole.\n", path);
    }

    begin_buffer_work();
    mem = buffer;
    GRY.len = len;
    GRY.disk = identity_of(st);
    snprintf(GRY.name, sizeof GRY.name, "%s", name.c_str());
    GRY.loaded = 1;
    scrpos = VIEW_HOME;
    history_reset();
    end_buffer_work();
    title_with_file(GRY.name);
}

void load_file_cmp(const char *filen, spelling how)
{
    char path[DATA_PATH_SIZE];
    shown_data_path(path, sizeof path, filen);
    const std::string folder = data_folder();
    const std::string host =
        folder + (how == spelling::as_listed ? filen : match_name(folder, filen));
    if (!get_cmp_info(path, host.c_str()))
        quit_format("ERROR: %s is not a real .CMP file!\n", path);

    char style[DATA_PATH_SIZE];
    snprintf(style, sizeof style, "style00%d.gry", GFXSET);
    load_file_gry(style, spelling::any_case);
}

int64_t palette_offset()
{
    return header_palette_offset(style_header{GRY.real, GRY.blocks, GRY.bit});
}

void get_files_palette()
{
    if (GRY.loaded) {
        int64_t p = palette_offset();
        if (p >= 0 && p + 768 <= GRY.len) {
            for (int64_t n = 0; n < 256; n++) {
                tp[n].r = mem[p + 3 * n];
                tp[n].g = mem[p + 3 * n + 1];
                tp[n].b = mem[p + 3 * n + 2];
            }
            show_palette(tp);
            return;
        }
    }
    show_palette(RES_PALETTE(INTERFACE_PAL));
}

// ---- saving ------------------------------------------------------------------

// The host path of a data file that is to be written; false when it does not fit.
static bool save_target(const char *filen, std::string &target)
{
    char path[DATA_PATH_SIZE];
    if (!compose_path(path, sizeof path, filen))
        return false;
    // The target as it stands in the data folder, matched without regard to
    // case, so that an existing file is replaced rather than joined by a
    // second one.
    target = host_data_file(filen);
    return true;
}

int names_loaded_file(const char *filen)
{
    std::string target;
    struct stat st;
    return GRY.loaded && (strcmp(filen, GRY.name) == 0 ||
                          (save_target(filen, target) && stat(target.c_str(), &st) == 0 &&
                           (unsigned long long)st.st_dev == GRY.disk.dev &&
                           (unsigned long long)st.st_ino == GRY.disk.ino));
}

int save_file(const char *filen)
{
    // A save never ends the program: a path that does not fit is a save that
    // failed, and the unsaved changes stay in the buffer.
    std::string target;
    if (!save_target(filen, target)) {
        save_fault = SAVE_FILE_UNCHANGED;
        return 0;
    }
    // F2 writes over the loaded file too when that is temp.gry.
    const bool over_loaded = names_loaded_file(filen);
    int saved = write_file_safely(target.c_str(), mem, (size_t)GRY.len);
    // A save that stopped half-way changed the file too: what is on disk is
    // this program's own doing, not someone else's.
    struct stat st;
    if (over_loaded && (saved || save_fault == SAVE_PARTLY_WRITTEN) &&
        stat(target.c_str(), &st) == 0)
        GRY.disk = identity_of(st);
    // Half old and half new bytes: no undo or redo brings the buffer back to that.
    if (over_loaded && !saved && save_fault == SAVE_PARTLY_WRITTEN)
        history_mark_none_saved();
    return saved;
}

int loaded_file_changed()
{
    std::string target;
    struct stat st;
    if (!save_target(GRY.name, target) || stat(target.c_str(), &st) != 0)
        return 0;
    return !same_identity(identity_of(st), GRY.disk);
}
