// Style files (.gry) and city files (.cmp): the header checks, the load of a
// whole style file into mem, the save that never destroys the file it
// replaces, and the screen palette taken from the loaded file.

#include "stylefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "datafolder.h"
#include "kaldix.h"
#include "main.h"
#include "platform.h"
#include "resources.h"

// Room for any message that carries a composed path (at most 255 characters).
#define MESSAGE_SIZE 512

static int32_t word_at(const unsigned char *d, size_t at)
{
    uint32_t u = (uint32_t)d[at] | (uint32_t)d[at + 1] << 8 | (uint32_t)d[at + 2] << 16 |
                 (uint32_t)d[at + 3] << 24;
    return (int32_t)u;
}

[[noreturn]] static void quit_with_path(const char *format, const char *path)
{
    char message[MESSAGE_SIZE];
    snprintf(message, sizeof message, format, path);
    quit_error(message);
}

// The path of a data file; false when it does not fit (out then holds its beginning).
static bool compose_path(char *out, size_t size, const char *filename)
{
    int n = snprintf(out, size, "%sGTADATA\\%s", gamepath, filename);
    return n >= 0 && (size_t)n < size;
}

void data_path(char *out, size_t size, const char *filename)
{
    if (!compose_path(out, size, filename)) {
        // out now holds the path's beginning, which is all the message shows.
        char message[MESSAGE_SIZE];
        snprintf(message, sizeof message,
                 "ERROR: The path %s... is too long!\nA path may have at most %d characters.\n",
                 out, (int)size - 1);
        quit_error(message);
    }
}

// Opens the game file `host` for reading; a missing one ends the program
// with its name as `shown`. Anything but a plain file (a pipe would block the
// program for good, a folder has nothing to read) gives null, which the
// callers refuse as not a real file.
static FILE *open_or_quit(const char *shown, const char *host)
{
    int fd = open(host, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        quit_with_path("ERROR: %s NOT FOUND!!!\n", shown);
    struct stat st;
    FILE *f = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

int get_gry_info(const char *shown, const char *host)
{
    FILE *f = open_or_quit(shown, host);
    unsigned char header[52] = {0};
    size_t got = 0;
    if (f) {
        got = fread(header, 1, sizeof header, f);
        fclose(f);
    }

    // Only what the file itself holds counts: a short file must not pass on
    // the version or sizes of the file read before it.
    GRY.real = got >= 4 ? word_at(header, 0) : 0;
    // The shift is arithmetic, so a negative size counts down by whole blocks
    // rounded towards minus infinity; each size drops its own remainder.
    GRY.blocks = got >= 16 ? (word_at(header, 4) >> 12) + (word_at(header, 8) >> 12) +
                                 (word_at(header, 12) >> 12)
                           : 0;
    GRY.bit = got >= 20 ? word_at(header, 16) : 0;
    return got == sizeof header && GRY.real == 325;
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
        version = word_at(header, 0);
        GFXSET = (signed char)header[4];
    }
    return version == 331;
}

void load_file_gry(const char *filen, spelling how)
{
    // GRY.name must hold the name whole: a shortened one would be saved under
    // another name than the file was loaded from.
    if (strlen(filen) >= sizeof GRY.name) {
        char message[MESSAGE_SIZE];
        snprintf(message, sizeof message,
                 "ERROR: The file name %.255s... is too long!\nA file name may have at most %d "
                 "characters.\n",
                 filen, (int)sizeof GRY.name - 1);
        quit_error(message);
    }

    char path[DATA_PATH_SIZE];
    data_path(path, sizeof path, filen);
    const std::string folder = data_folder();
    // Stands for the file from here on: it is also the name the save writes.
    const std::string name = how == spelling::as_listed ? filen : match_name(folder, filen);
    const std::string host = folder + name;
    if (!get_gry_info(path, host.c_str()))
        quit_with_path("ERROR: %s is not a real .GRY file!\n", path);

    FILE *f = open_or_quit(path, host.c_str());
    if (!f)
        quit_with_path("ERROR: %s is not a real .GRY file!\n", path);
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        fclose(f);
        quit_with_path("ERROR: Cannot read %s!\n", path);
    }
    long len = (long)st.st_size;

    // A zero-length request may give no buffer at all; the file is never
    // shorter than its header here unless it shrank since the check.
    unsigned char *buffer = (unsigned char *)malloc(len > 0 ? (size_t)len : 1);
    if (!buffer) {
        fclose(f);
        quit_error("Not enough memory! HA ;)\n");
    }
    size_t got = fread(buffer, 1, (size_t)len, f);
    int at_end = fgetc(f) == EOF;
    fclose(f);
    if (got != (size_t)len || !at_end) {
        free(buffer);
        quit_with_path("ERROR: Cannot read %s!\nThe file changed or could not be read whole.\n",
                       path);
    }

    // The old buffer goes only once the new one is whole.
    free(mem);
    mem = buffer;
    GRY.len = len;
    snprintf(GRY.name, sizeof GRY.name, "%s", name.c_str());
    GRY.loaded = 1;
    scrpos = 52;
    file_edited = 0;
}

void load_file_cmp(const char *filen, spelling how)
{
    char path[DATA_PATH_SIZE];
    data_path(path, sizeof path, filen);
    const std::string folder = data_folder();
    const std::string host = folder + (how == spelling::as_listed ? filen : match_name(folder, filen));
    if (!get_cmp_info(path, host.c_str()))
        quit_with_path("ERROR: %s is not a real .CMP file!\n", path);

    char style[DATA_PATH_SIZE];
    snprintf(style, sizeof style, "style00%d.gry", GFXSET);
    load_file_gry(style, spelling::any_case);
}

int64_t palette_offset()
{
    // The arithmetic shift rounds towards minus infinity, so a negative count
    // is rounded up (towards plus infinity) like a positive one.
    int64_t b = (((int64_t)GRY.blocks + 3) >> 2) * 4;
    return 52 + 4096 * b + (int64_t)GRY.bit;
}

void get_files_palette()
{
    if (GRY.loaded) {
        int64_t p = palette_offset();
        if (p >= 0 && p + 768 <= (int64_t)GRY.len) {
            for (int n = 0; n < 256; n++) {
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

const save_ops real_save_calls = {mkstemp, write, fsync, close, rename};
save_ops save_calls = real_save_calls;

static int write_whole(int fd, const unsigned char *data, size_t n)
{
    // One call writes it all; a short write (a signal, a full disk) goes on
    // from where it stopped until the system reports why it cannot.
    while (n > 0) {
        ssize_t done = save_calls.write(fd, data, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return 0;
        data += done;
        n -= (size_t)done;
    }
    return 1;
}

// The permission bits that the saved file gets: the target's own when it
// exists, else those a newly created file would get.
static mode_t target_mode(const std::string &target)
{
    struct stat st;
    if (stat(target.c_str(), &st) == 0)
        return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int save_file(const char *filen)
{
    // A save never ends the program: a path that does not fit is a save that
    // failed, and the unsaved changes stay in the buffer.
    char path[DATA_PATH_SIZE];
    if (!compose_path(path, sizeof path, filen))
        return 0;
    // The target as it stands in the data folder, matched without regard to
    // case, so that an existing file is replaced rather than joined by a
    // second one.
    const std::string folder = data_folder();
    std::string target = folder + match_name(folder, filen);
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Hidden, so that the file chooser never lists it; short enough that the
    // name fits the file system even for a long target name.
    std::string temp = dir + "." + base.substr(0, 200) + ".kaldix-XXXXXX";

    int fd = save_calls.create(&temp[0]);
    if (fd < 0)
        return 0;
    int ok = fchmod(fd, target_mode(target)) == 0 &&
             write_whole(fd, mem, (size_t)GRY.len) && save_calls.sync(fd) == 0;
    // A close that fails can mean that the data never reached the disk.
    ok = save_calls.close(fd) == 0 && ok;
    if (!ok || save_calls.rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return 0;
    }

    // Makes the rename itself last through a crash; the file is saved either way.
    int dirfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirfd >= 0) {
        fsync(dirfd);
        ::close(dirfd);
    }
    return 1;
}
