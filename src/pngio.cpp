// The PNG commands: a style file's picture data out to an 8-bit indexed PNG
// and the pixels of such a PNG back into the file. The bytes are the indices,
// so nothing may ever convert a pixel: the PNG is written and read through
// libpng with its colour type, depth and palette set and checked by hand.

#include "pngio.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config.h"
#include "datafolder.h"
#include "kaldix.h"
#include "platform.h"
#include "resources.h"
#include "stylefile.h"

namespace {

const char usage[] =
    "Usage: kaldix --export STYLE PNG [--offset OFFSET] [--rows ROWS]\n"
    "       kaldix --import STYLE PNG [--offset OFFSET]\n"
    "STYLE is a style file of the game's data directory, or a path when it holds a '/'.\n";

// The PNG height is a 31-bit number.
const int64_t max_png_rows = 0x7fffffff;

// A whole style file, checked as the graphical program checks it.
struct style_data {
    std::unique_ptr<unsigned char[]> bytes;
    int64_t len = 0;
};

bool read_style(const char *path, style_data &s, FILE *err)
{
    // Not blocking, so that a pipe given as the style file is refused rather
    // than waited on.
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        fprintf(err, "ERROR: Cannot open %s!\n%s\n", path, strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        fprintf(err, "ERROR: %s is not a real .GRY file!\nIt is not a plain file.\n", path);
        return false;
    }
    if (!get_gry_info(path, path)) {
        close(fd);
        if (GRY.real == CITY_VERSION && get_cmp_info(path, path))
            fprintf(err,
                    "ERROR: %s is a city file, not a style file!\nA city file holds no pictures; "
                    "its pictures are in style00%d.gry.\n",
                    path, GFXSET);
        else if (st.st_size < 52)
            fprintf(err, "ERROR: %s is not a real .GRY file!\nIt is shorter than its 52-byte header.\n",
                    path);
        else
            fprintf(err, "ERROR: %s is not a real .GRY file!\nIts version is %d, not 325.\n", path,
                    GRY.real);
        return false;
    }

    s.len = (int64_t)st.st_size;
    s.bytes.reset(new (std::nothrow) unsigned char[(size_t)s.len]);
    int64_t got = 0;
    if (s.bytes && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
        while (got < s.len) {
            ssize_t n = pread(fd, s.bytes.get() + got, (size_t)(s.len - got), (off_t)got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
    }
    unsigned char beyond;
    bool at_end = got == s.len && pread(fd, &beyond, 1, (off_t)got) == 0;
    close(fd);
    if (!s.bytes) {
        fprintf(err, "Not enough memory! HA ;)\n");
        return false;
    }
    if (!at_end) {
        fprintf(err, "ERROR: Cannot read %s!\nThe file changed or could not be read whole.\n", path);
        return false;
    }
    return true;
}

bool offset_inside(int64_t offset, const style_data &s, FILE *err)
{
    if (offset >= 0 && offset < s.len)
        return true;
    fprintf(err, "ERROR: The offset %lld is outside the file!\nThe file has %lld bytes, offsets 0 to %lld.\n",
            (long long)offset, (long long)s.len, (long long)s.len - 1);
    return false;
}

// The interface palette from kaldix.dat, found and loaded with the same care
// as at the graphical start. Null on success, else why not.
const char *interface_palette(PALETTE pal)
{
    std::string name = find_datafile();
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return "kaldix.dat is not in this folder, nor where KALDIX is installed.\nIt holds the "
               "interface palette, which the view shows a file in whose palette lies outside the "
               "file.\n";
    if (const char *crashes = trial_load_datafile(name.c_str()))
        return crashes;
    DATAFILE *d = load_datafile(name.c_str());
    if (!d)
        return "Cannot load datafile!\nMake sure you have 'kaldix.dat' in this directory\n";
    if (const char *damaged = check_datafile(d)) {
        unload_datafile(d);
        return damaged;
    }
    memcpy(pal, d[INTERFACE_PAL].dat, sizeof(PALETTE));
    unload_datafile(d);
    return nullptr;
}

// The 256 colours the view shows the file in: the file's own palette when all
// of it lies inside the file (GRY holds the file's header), else the interface
// palette. `own` says which; null on success, else why the palette is missing.
const char *view_palette(const style_data &s, png_color out[256], bool &own)
{
    int64_t p = palette_offset();
    own = p >= 0 && p + 768 <= s.len;
    PALETTE pal;
    if (own) {
        for (int n = 0; n < 256; n++)
            pal[n] = RGB{s.bytes[p + 3 * n], s.bytes[p + 3 * n + 1], s.bytes[p + 3 * n + 2], 0};
    } else if (const char *why = interface_palette(pal)) {
        return why;
    }
    for (int n = 0; n < 256; n++)
        out[n] = screen_colour(pal[n]);
    return nullptr;
}

// ---- libpng ----------------------------------------------------------------
//
// libpng reports errors by a long jump. Every function below that sets the
// jump point holds only plain locals, so that the jump skips no destructor.

struct png_failure {
    char message[256];
};

void on_png_error(png_structp png, png_const_charp message)
{
    png_failure *f = (png_failure *)png_get_error_ptr(png);
    snprintf(f->message, sizeof f->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are about chunks the program does not read (colour profiles,
// text); none of them touches an index.
void on_png_warning(png_structp, png_const_charp) {}

// The encoded PNG, grown as libpng writes it.
struct png_sink {
    unsigned char *data = nullptr;
    size_t len = 0, room = 0;
    ~png_sink() { free(data); }
};

void sink_write(png_structp png, png_bytep bytes, size_t n)
{
    png_sink *s = (png_sink *)png_get_io_ptr(png);
    if (n > s->room - s->len) {
        size_t room = s->room ? s->room : 1 << 16;
        while (room - s->len < n)
            room *= 2;
        unsigned char *grown = (unsigned char *)realloc(s->data, room);
        if (!grown)
            png_error(png, "Not enough memory for the PNG");
        s->data = grown;
        s->room = room;
    }
    memcpy(s->data + s->len, bytes, n);
    s->len += n;
}

void sink_flush(png_structp) {}

// Encodes `rows` rows of 256 bytes from `first`; the last row has `last_len`
// bytes and is filled up with index 0.
bool encode(const unsigned char *first, int64_t rows, size_t last_len, const png_color palette[256],
            png_sink &sink, png_failure &fail)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &fail, on_png_error,
                                              on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        snprintf(fail.message, sizeof fail.message, "Not enough memory for the PNG");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, sink_write, sink_flush);
    png_set_IHDR(png, info, 256, (png_uint_32)rows, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (int64_t r = 0; r + 1 < rows; r++)
        png_write_row(png, first + 256 * r);
    png_byte last[256] = {0};
    memcpy(last, first + 256 * (rows - 1), last_len);
    png_write_row(png, last);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A PNG being read from an open file; closes both when it goes.
struct png_reader {
    FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_failure fail{};
    ~png_reader()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file)
            fclose(file);
    }
};

// Reads the chunks up to the image data; after it the header can be checked
// before anything of the picture's size is allocated.
bool read_header(png_reader &r)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_init_io(r.png, r.file);
    png_set_sig_bytes(r.png, 8);
    // A damaged chunk is a damaged file, whichever chunk it is.
    png_set_crc_action(r.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    // The size is checked against the style file right after this, with a
    // message that says so; the library's own limit would come first.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    // The indices are the data: one past a shortened palette is still a byte.
    png_set_check_for_invalid_index(r.png, 0);
    png_read_info(r.png, r.info);
    return true;
}

bool read_pixels(png_reader &r, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    png_read_image(r.png, rows);
    // The rest of the file too, so that a cut or damaged end is noticed.
    png_read_end(r.png, nullptr);
    return true;
}

const char *kind_of_png(int colour_type, int depth)
{
    static char kind[64];
    const char *type = colour_type == PNG_COLOR_TYPE_GRAY         ? "greyscale"
                       : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? "greyscale with alpha"
                       : colour_type == PNG_COLOR_TYPE_RGB        ? "RGB"
                       : colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? "RGBA"
                                                                  : "indexed";
    snprintf(kind, sizeof kind, "%d-bit %s", depth, type);
    return kind;
}

bool parse_number(const char *text, int64_t &value)
{
    const char *digits = text[0] == '-' ? text + 1 : text;
    if (digits[0] < '0' || digits[0] > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (errno != 0 || *end != 0)
        return false;
    value = v;
    return true;
}

bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

png_color screen_colour(const RGB &c)
{
    auto widen = [](unsigned v) { return (v >> 6) << 8 | (unsigned)_rgb_scale_6[v & 63]; };
    uint32_t pixel = widen(c.r) << 16 | widen(c.g) << 8 | widen(c.b);
    return png_color{(png_byte)(pixel >> 16), (png_byte)(pixel >> 8), (png_byte)pixel};
}

int export_png(const png_job &job, FILE *out, FILE *err)
{
    style_data s;
    if (!read_style(job.style, s, err) || !offset_inside(job.offset, s, err))
        return 1;
    const int64_t file_rows = (s.len - job.offset + 255) / 256;
    const int64_t rows = job.rows ? job.rows : file_rows;
    if (rows > file_rows) {
        fprintf(err,
                "ERROR: The file holds %lld rows of 256 bytes from offset %lld, not %lld!\n",
                (long long)file_rows, (long long)job.offset, (long long)rows);
        return 1;
    }
    if (rows > max_png_rows) {
        fprintf(err, "ERROR: %lld rows do not fit one PNG, which has at most %lld!\n",
                (long long)rows, (long long)max_png_rows);
        return 1;
    }
    if (same_file(job.style, job.png)) {
        fprintf(err, "ERROR: %s is the style file itself!\n", job.png);
        return 1;
    }

    png_color palette[256];
    bool own = false;
    if (const char *why = view_palette(s, palette, own)) {
        fprintf(err, "ERROR: %s", why);
        return 1;
    }

    const int64_t end = std::min(s.len, job.offset + 256 * rows);
    const size_t last_len = (size_t)(end - (job.offset + 256 * (rows - 1)));
    png_sink sink;
    png_failure fail{};
    if (!encode(s.bytes.get() + job.offset, rows, last_len, palette, sink, fail)) {
        fprintf(err, "ERROR: Cannot make the PNG!\n%s\n", fail.message);
        return 1;
    }
    if (!write_file_safely(job.png, sink.data, sink.len)) {
        fprintf(err, "ERROR: Cannot write %s!\n%s\n", job.png, strerror(errno));
        return 1;
    }
    fprintf(out, "Exported %s to %s: offset %lld, %lld rows of 256 bytes, %s\n", job.style, job.png,
            (long long)job.offset, (long long)rows,
            own ? "the file's own palette" : "the interface palette");
    return 0;
}

int import_png(const png_job &job, FILE *out, FILE *err)
{
    style_data s;
    if (!read_style(job.style, s, err) || !offset_inside(job.offset, s, err))
        return 1;
    const int64_t file_rows = (s.len - job.offset + 255) / 256;

    png_reader r;
    int fd = open(job.png, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        fprintf(err, "ERROR: Cannot open %s!\n%s\n", job.png, strerror(errno));
        return 1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !(r.file = fdopen(fd, "rb"))) {
        close(fd);
        fprintf(err, "ERROR: %s is not a PNG file!\nIt is not a plain file.\n", job.png);
        return 1;
    }
    png_byte signature[8];
    if (fread(signature, 1, 8, r.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        fprintf(err, "ERROR: %s is not a PNG file!\n", job.png);
        return 1;
    }
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.fail, on_png_error, on_png_warning);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    if (!r.info) {
        fprintf(err, "Not enough memory! HA ;)\n");
        return 1;
    }
    if (!read_header(r)) {
        fprintf(err, "ERROR: %s is a damaged PNG!\n%s\n", job.png, r.fail.message);
        return 1;
    }
    png_uint_32 width = png_get_image_width(r.png, r.info);
    png_uint_32 height = png_get_image_height(r.png, r.info);
    int colour_type = png_get_color_type(r.png, r.info);
    int depth = png_get_bit_depth(r.png, r.info);
    if (colour_type != PNG_COLOR_TYPE_PALETTE || depth != 8) {
        fprintf(err, "ERROR: %s is not an 8-bit indexed PNG!\nIt is %s.\n", job.png,
                kind_of_png(colour_type, depth));
        return 1;
    }
    if (width != 256) {
        fprintf(err, "ERROR: %s is %u pixels wide, not 256!\n", job.png, (unsigned)width);
        return 1;
    }
    if ((int64_t)height > file_rows) {
        fprintf(err,
                "ERROR: %s has %u rows, but the file holds only %lld rows of 256 bytes from offset "
                "%lld!\n",
                job.png, (unsigned)height, (long long)file_rows, (long long)job.offset);
        return 1;
    }

    std::vector<png_byte> image((size_t)height * 256);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; y++)
        rows[y] = &image[(size_t)y * 256];
    if (!read_pixels(r, rows.data())) {
        fprintf(err, "ERROR: %s is a damaged PNG!\n%s\n", job.png, r.fail.message);
        return 1;
    }

    png_colorp plte = nullptr;
    int entries = 0;
    png_get_PLTE(r.png, r.info, &plte, &entries);
    png_color view[256];
    bool own = false;
    if (const char *why = view_palette(s, view, own)) {
        fprintf(err, "Warning: the picture's palette was not compared with the view's.\n%s", why);
    } else {
        bool same = entries == 256;
        for (int n = 0; same && n < 256; n++)
            same = plte[n].red == view[n].red && plte[n].green == view[n].green &&
                   plte[n].blue == view[n].blue;
        if (!same)
            fprintf(err, "Warning: the palette of %s differs from the %s; only the pixel indices "
                         "were taken.\n",
                    job.png, own ? "file's own" : "interface palette the view shows the file in");
    }

    // Only the last row can reach past the end of the file: its fill is left out.
    const int64_t span = std::min((int64_t)height * 256, s.len - job.offset);
    unsigned char *at = s.bytes.get() + job.offset;
    int64_t changed = 0;
    for (int64_t n = 0; n < span; n++)
        changed += at[n] != image[(size_t)n];
    int64_t fill_painted = 0;
    for (size_t n = (size_t)span; n < image.size(); n++)
        fill_painted += image[n] != 0;
    if (fill_painted)
        fprintf(err, "Warning: %lld pixels of the last row lie past the end of the file and were "
                     "left out.\n",
                (long long)fill_painted);
    memcpy(at, image.data(), (size_t)span);

    // An unchanged file is left as it is, time stamp and all.
    if (changed && !write_file_safely(job.style, s.bytes.get(), (size_t)s.len)) {
        if (save_fault == SAVE_FAILED_MIDWAY)
            fprintf(err, "ERROR: Cannot save %s!\n%s\nIts old bytes are kept in %s.\n",
                    job.style, strerror(errno), save_kept_copy);
        else
            fprintf(err, "ERROR: Cannot save %s!\n%s\nThe file is as it was.\n", job.style,
                    save_fault == SAVE_READ_ONLY ? "The file is read-only." : strerror(errno));
        return 1;
    }
    fprintf(out, "Imported %s into %s: offset %lld, %u rows of 256 bytes, %lld bytes changed\n",
            job.png, job.style, (long long)job.offset, (unsigned)height, (long long)changed);
    return 0;
}

bool is_png_command(const char *arg)
{
    return strcmp(arg, "--export") == 0 || strcmp(arg, "--import") == 0;
}

int png_command(int argc, char **argv)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    // Every message of a refusal goes to standard error, also those of the
    // shared checks, whose fatal exit prints on standard output: that becomes
    // standard error here, and the one line of the report keeps the real one.
    fflush(stdout);
    int report_fd = dup(STDOUT_FILENO);
    FILE *out = report_fd >= 0 ? fdopen(report_fd, "w") : nullptr;
    if (!out) {
        fprintf(stderr, "ERROR: Cannot write to standard output!\n");
        return 1;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);

    const bool exporting = strcmp(argv[1], "--export") == 0;
    const char *names[2] = {nullptr, nullptr};
    int named = 0;
    png_job job;
    job.style = job.png = nullptr;
    for (int i = 2; i < argc; i++) {
        const bool offset = strcmp(argv[i], "--offset") == 0;
        const bool rows = strcmp(argv[i], "--rows") == 0;
        if (!offset && !rows) {
            if (named == 2) {
                fprintf(stderr, "ERROR: Too many arguments: %s\n%s", argv[i], usage);
                return 1;
            }
            names[named++] = argv[i];
            continue;
        }
        int64_t value = 0;
        if (rows && !exporting) {
            fprintf(stderr, "ERROR: --rows is for --export only; an import takes the PNG's rows.\n%s",
                    usage);
            return 1;
        }
        if (i + 1 >= argc || !parse_number(argv[i + 1], value)) {
            fprintf(stderr, "ERROR: %s needs a whole number in decimal!\n%s", argv[i], usage);
            return 1;
        }
        if (rows && value < 1) {
            fprintf(stderr, "ERROR: --rows needs at least 1 row, not %lld!\n", (long long)value);
            return 1;
        }
        (offset ? job.offset : job.rows) = value;
        i++;
    }
    if (named < 2) {
        fprintf(stderr, "ERROR: %s needs a style file and a PNG file!\n%s", argv[1], usage);
        return 1;
    }

    std::string style = names[0];
    if (!strchr(names[0], '/')) {
        // A bare name is a file of the game's data directory, as for the
        // graphical program.
        struct stat st;
        if (stat(host_path("KALDIX.CFG").c_str(), &st) != 0) {
            fprintf(stderr,
                    "ERROR: KALDIX.CFG is not in this folder!\nRun 'kaldix -c' to name the game "
                    "directory, or give the style file as a path with a '/' (./%s).\n",
                    names[0]);
            return 1;
        }
        load_cfg_file();
        char path[DATA_PATH_SIZE];
        int n = snprintf(path, sizeof path, "%sGTADATA\\%s", gamepath, names[0]);
        if (n < 0 || (size_t)n >= sizeof path) {
            fprintf(stderr, "ERROR: The path %sGTADATA\\%s is too long!\nA path may have at most %d "
                            "characters.\n",
                    gamepath, names[0], (int)sizeof path - 1);
            return 1;
        }
        const std::string folder = data_folder();
        style = folder + match_name(folder, names[0]);
    }
    job.style = style.c_str();
    job.png = names[1];
    int status = exporting ? export_png(job, out, stderr) : import_png(job, out, stderr);
    fclose(out);
    return status;
}
