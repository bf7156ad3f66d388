// The PNG codec: a style file's picture data out to an 8-bit indexed PNG
// with the export's record, and the pixels of a PNG back into the file. The
// bytes are the indices, so a PNG whose palette is still the view's in every
// entry its pixels use comes back index for index. Paint programs reorder,
// merge and shorten palettes and save RGB: such a PNG comes back by the
// colours of its pixels, each taking the one entry of the view's palette that
// shows its colour, and a colour that names no single entry refuses the whole
// import.

#include "pngio.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fileformat.h"
#include "platform.h"
#include "resources.h"
#include "safewrite.h"
#include "state.h"
#include "stylefile.h"

namespace {

// The PNG height is a 31-bit number.
const int64_t max_png_rows = 0x7fffffff;

// How much of a stream is read or written at a time.
const size_t stream_chunk = (size_t)1 << 20;

// "1 row", "2 rows".
std::string count_of(int64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- stops -------------------------------------------------------------------

// Says that a stop signal ended the command and what became of the files;
// returns the command's status.
int stopped(FILE *err, const std::string &what)
{
    fprintf(err, "KALDIX was stopped by %s.\n%s\n", signal_name(stop_request), what.c_str());
    return 128 + stop_request;
}

// ---- the style file ----------------------------------------------------------

// A whole style file, checked as the graphical program checks it.
struct style_data {
    unsigned char *bytes = nullptr;
    int64_t len = 0;
    style_header header;
    ~style_data() { free(bytes); }
};

bool read_style(const char *path, style_data &s, FILE *err)
{
    const std::string name = printable(path);
    // Never waiting, so that a pipe given as the style file is refused rather
    // than waited on.
    const char *kind;
    int fd = open_plain_file(path, &kind);
    if (fd < 0 && !kind) {
        fprintf(err, "ERROR: Cannot open %s!\n%s\n", name.c_str(), strerror(errno));
        return false;
    }
    if (fd < 0) {
        fprintf(err, "ERROR: %s is not a real .GRY file!\nIt is not a plain file.\n", name.c_str());
        return false;
    }
    struct stat st;
    unsigned char header[STYLE_HEADER_SIZE];
    const ssize_t head = fstat(fd, &st) == 0 ? pread(fd, header, sizeof header, 0) : -1;
    if (head < 0) {
        close(fd);
        fprintf(err, "ERROR: Cannot read %s!\nThe file changed or could not be read whole.\n",
                name.c_str());
        return false;
    }
    const style_header_fault fault = read_style_header(header, (size_t)head, s.header);
    if (fault != STYLE_HEADER_OK) {
        close(fd);
        if (s.header.version == CITY_VERSION && get_cmp_info(path, path))
            fprintf(err,
                    "ERROR: %s is a city file, not a style file!\nA city file holds no pictures; "
                    "its pictures are in style00%d.gry.\n",
                    name.c_str(), GFXSET);
        else if (fault == STYLE_HEADER_SHORT)
            fprintf(err,
                    "ERROR: %s is not a real .GRY file!\nIt is shorter than its 52-byte header.\n",
                    name.c_str());
        else
            fprintf(err, "ERROR: %s is not a real .GRY file!\nIts version is %d, not 325.\n",
                    name.c_str(), s.header.version);
        return false;
    }

    s.len = (int64_t)st.st_size;
    s.bytes = fresh_buffer((size_t)s.len);
    int64_t got = 0;
    if (s.bytes) {
        while (got < s.len) {
            ssize_t n = pread(fd, s.bytes + got, (size_t)(s.len - got), (off_t)got);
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
        fprintf(err, "ERROR: Cannot read %s!\nThe file changed or could not be read whole.\n",
                name.c_str());
        return false;
    }
    return true;
}

bool offset_inside(int64_t offset, const style_data &s, FILE *err)
{
    if (offset >= 0 && offset < s.len)
        return true;
    fprintf(err,
            "ERROR: The offset %lld is outside the file!\nThe file has %lld bytes, offsets 0 to "
            "%lld.\n",
            (long long)offset, (long long)s.len, (long long)s.len - 1);
    return false;
}

// The interface palette from kaldix.dat, found and loaded with the same care
// as at the graphical start. Null on success, else why not, without the
// "ERROR: " that the callers put before it.
const char *interface_palette(PALETTE pal)
{
    auto reason = [](const char *message) {
        return strncmp(message, "ERROR: ", 7) == 0 ? message + 7 : message;
    };
    std::string name = find_datafile();
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return "kaldix.dat is not in this folder, nor where KALDIX is installed.\nIt holds the "
               "interface palette, which the view shows a file in whose palette lies outside the "
               "file.\n";
    const char *refused;
    DATAFILE *d = load_datafile_guarded(name.c_str(), &refused);
    if (refused)
        return reason(refused);
    if (!d)
        return "Cannot load datafile!\nMake sure you have 'kaldix.dat' in this directory\n";
    if (const char *damaged = check_datafile(d)) {
        unload_datafile(d);
        return reason(damaged);
    }
    memcpy(pal, d[INTERFACE_PAL].dat, sizeof(PALETTE));
    unload_datafile(d);
    return nullptr;
}

// The 256 colours the view shows the file in: the file's own palette when all
// of it lies inside the file, else the interface palette. `own` says which;
// null on success, else why the palette is missing.
const char *view_palette(const style_data &s, png_color out[256], bool &own)
{
    int64_t p = header_palette_offset(s.header);
    own = p >= 0 && p + 768 <= s.len;
    PALETTE pal;
    if (own) {
        for (int64_t n = 0; n < 256; n++)
            pal[n] = RGB{s.bytes[p + 3 * n], s.bytes[p + 3 * n + 1], s.bytes[p + 3 * n + 2], 0};
    } else if (const char *why = interface_palette(pal)) {
        return why;
    }
    for (int n = 0; n < 256; n++)
        out[n] = screen_colour(pal[n]);
    return nullptr;
}

const char *palette_name(bool own)
{
    return own ? "file's own palette" : "interface palette the view shows the file in";
}

// A colour as one number, 0xRRGGBB.
uint32_t colour_key(png_byte r, png_byte g, png_byte b)
{
    return (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- the record of the export ------------------------------------------------

struct png_record {
    long long offset = 0, rows = 0, length = 0;
};

std::string record_text(int64_t offset, int64_t rows, int64_t length)
{
    return "offset=" + std::to_string(offset) + " rows=" + std::to_string(rows) +
           " length=" + std::to_string(length);
}

// 1 with `rec` filled when the PNG's text holds the record, 0 when it holds
// none, -1 when it holds one that cannot be read (garbled, or several that
// disagree).
int find_record(png_structp png, png_infop info, png_record &rec)
{
    png_textp text = nullptr;
    int n = png_get_text(png, info, &text, nullptr);
    int found = 0;
    for (int i = 0; i < n; i++) {
        if (strcmp(text[i].key, PNG_RECORD_KEYWORD) != 0)
            continue;
        png_record r;
        int used = -1;
        if (!text[i].text ||
            sscanf(text[i].text, "offset=%lld rows=%lld length=%lld%n", &r.offset, &r.rows,
                   &r.length, &used) != 3 ||
            text[i].text[used] != 0 || r.offset < 0 || r.rows < 1 || r.length <= r.offset)
            return -1;
        if (found && (r.offset != rec.offset || r.rows != rec.rows || r.length != rec.length))
            return -1;
        rec = r;
        found = 1;
    }
    return found;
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
// text); none of them touches a pixel.
void on_png_warning(png_structp, png_const_charp) {}

// 0 when all of `n` bytes went to the stream, else the errno of the write
// that failed; EINTR once a stop signal came.
int write_stream(int fd, const unsigned char *data, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, data, n);
        if (stop_request)
            return EINTR;
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return done == 0 ? EIO : errno;
        data += done;
        n -= (size_t)done;
    }
    return 0;
}

// The encoded PNG: gathered whole for a file, which the safe write then
// writes; handed on in large pieces to a stream.
struct png_sink {
    unsigned char *data = nullptr;
    size_t len = 0, room = 0;
    int stream = -1;
    int error = 0;  // the errno of a failed write to the stream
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
    if (s->stream >= 0 && s->len >= stream_chunk) {
        s->error = write_stream(s->stream, s->data, s->len);
        s->len = 0;
        if (s->error)
            png_error(png, strerror(s->error));
    }
}

void sink_flush(png_structp) {}

// Encodes `rows` rows of 256 bytes from `first`; the last row has `last_len`
// bytes and is filled up with index 0. A stop signal ends it between rows.
bool encode(const unsigned char *first, int64_t rows, size_t last_len, const png_color palette[256],
            const char *record, png_sink &sink, png_failure &fail)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &fail, on_png_error, on_png_warning);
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
    // The library's own limit on the height (a million rows) holds for
    // writing too; a PNG may have 2^31 - 1.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, 256, (png_uint_32)rows, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 256);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = (png_charp)PNG_RECORD_KEYWORD;
    text.text = (png_charp)record;
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    for (int64_t r = 0; r + 1 < rows; r++) {
        if (stop_request)
            png_error(png, "stopped");
        png_write_row(png, first + 256 * r);
    }
    png_byte last[256] = {0};
    memcpy(last, first + 256 * (rows - 1), last_len);
    png_write_row(png, last);
    png_write_end(png, info);
    if (sink.stream >= 0 && (sink.error = write_stream(sink.stream, sink.data, sink.len)) != 0)
        png_error(png, strerror(sink.error));
    png_destroy_write_struct(&png, &info);
    return true;
}

// A PNG being read from a descriptor through a buffer of its own, so that a
// pipe is read as a file is and a stop signal ends a wait on it. Closes what
// it opened when it goes.
struct png_reader {
    int fd = -1;
    bool own_fd = false;
    std::unique_ptr<unsigned char[]> buffer{new unsigned char[stream_chunk]};
    size_t at = 0, len = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_failure fail{};
    ~png_reader()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (own_fd)
            close(fd);
    }
};

// Up to `n` bytes; fewer at the end of the file, on an error (errno set) or
// at a stop.
size_t take_bytes(png_reader &r, unsigned char *out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        if (r.at == r.len) {
            ssize_t got = read(r.fd, r.buffer.get(), stream_chunk);
            if (stop_request)
                break;
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got == 0)
                    errno = 0;
                break;
            }
            r.at = 0;
            r.len = (size_t)got;
        }
        size_t take = std::min(n - done, r.len - r.at);
        memcpy(out + done, r.buffer.get() + r.at, take);
        r.at += take;
        done += take;
    }
    return done;
}

void source_read(png_structp png, png_bytep out, size_t n)
{
    png_reader *r = (png_reader *)png_get_io_ptr(png);
    if (take_bytes(*r, out, n) == n)
        return;
    if (stop_request)
        png_error(png, "stopped");
    png_error(png, errno ? strerror(errno) : "The file ends before the picture does");
}

// Reads the chunks up to the image data; after it the header can be checked
// before anything of the picture's size is allocated.
bool read_header(png_reader &r)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_read_fn(r.png, &r, source_read);
    png_set_sig_bytes(r.png, 8);
    // A damaged chunk is a damaged file, whichever chunk it is.
    png_set_crc_action(r.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    // The size is checked against the style file right after this, with a
    // message that says so; the library's own limit would come first.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    // An index past a shortened palette is still read; the import decides.
    png_set_check_for_invalid_index(r.png, 0);
    png_read_info(r.png, r.info);
    return true;
}

// The rows as the import takes them: an indexed picture as one index a
// byte, any other as 8-bit RGB or RGBA (grey widened to RGB, 16 bits scaled
// to 8, a transparent colour given its alpha). Returns the number of passes.
bool start_pixels(png_reader &r, int &passes)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    if (png_get_color_type(r.png, r.info) == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(r.png);
    } else {
        png_set_expand(r.png);
        png_set_scale_16(r.png);
        png_set_gray_to_rgb(r.png);
    }
    passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return true;
}

struct merger;
void merge_row(merger &m, png_uint_32 y, const png_byte *row);

// Reads all rows, and the chunks after them (into the same info): into
// rows[y] when `rows` is given (as an interlaced picture needs), else one
// after the other into `row`, each merged into the file as it comes.
bool read_pixels(png_reader &r, int passes, png_bytepp rows, png_bytep row, merger &m)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    for (int pass = 0; pass < passes; pass++)
        for (png_uint_32 y = 0; y < height; y++) {
            if (stop_request)
                png_error(r.png, "stopped");
            if (rows) {
                png_read_row(r.png, rows[y], nullptr);
            } else {
                png_read_row(r.png, row, nullptr);
                merge_row(m, y, row);
            }
        }
    // The rest of the file too, so that a cut or damaged end is noticed.
    png_read_end(r.png, r.info);
    return true;
}

// ---- the pixels into the file -----------------------------------------------

// What a pixel taken by colour comes to, beside an index of the view's palette.
enum odd_pixel { SEVERAL = 0, LACKING, NOT_OPAQUE, NO_ENTRY, ODD_KINDS };

// The pixels going into the file's bytes, row after row, and what came of them.
struct merger {
    unsigned char *at = nullptr;  // the file's byte under the picture's first pixel
    int64_t inside = 0;           // the file's bytes from there to its end
    int channels = 1;             // 1: palette indices; 3 or 4: RGB(A)
    bool by_colour = false;
    uint32_t view[256] = {};  // the view's colours, as colour_key makes them
    // By colour: the view's colours in order, each with its index, or
    // -1 - SEVERAL for a colour it holds more than once.
    std::vector<std::pair<uint32_t, int>> index_of;
    // By colour from an indexed picture: each index's colour and where it
    // leads (an index of the view's palette, or -1 - an odd_pixel).
    uint32_t key_of[256] = {};
    int target_of[256] = {};

    int64_t changed = 0, fill_painted = 0;
    int64_t odd[ODD_KINDS] = {};
    int64_t first_odd[ODD_KINDS] = {};
};

// The view's index for a colour, or -1 - the odd_pixel it makes.
int view_index(const merger &m, uint32_t key)
{
    auto it =
        std::lower_bound(m.index_of.begin(), m.index_of.end(), std::make_pair(key, -1 - SEVERAL));
    if (it == m.index_of.end() || it->first != key)
        return -1 - LACKING;
    return it->second;
}

void prepare_colours(merger &m, const png_color view[256])
{
    for (int n = 0; n < 256; n++) {
        m.view[n] = colour_key(view[n].red, view[n].green, view[n].blue);
        m.index_of.emplace_back(m.view[n], n);
    }
    std::sort(m.index_of.begin(), m.index_of.end());
    std::vector<std::pair<uint32_t, int>> unique;
    for (const auto &e : m.index_of) {
        if (!unique.empty() && unique.back().first == e.first)
            unique.back().second = -1 - SEVERAL;
        else
            unique.push_back(e);
    }
    m.index_of.swap(unique);
}

// Each index of an indexed picture taken by colour: its colour in the PNG's
// palette and transparency, and the view's index for that colour.
void prepare_indices(merger &m, png_colorp plte, int entries, png_bytep alpha, int alphas)
{
    for (int i = 0; i < 256; i++) {
        if (i >= entries) {
            m.target_of[i] = -1 - NO_ENTRY;
            continue;
        }
        m.key_of[i] = colour_key(plte[i].red, plte[i].green, plte[i].blue);
        m.target_of[i] =
            i < alphas && alpha[i] != 255 ? -1 - NOT_OPAQUE : view_index(m, m.key_of[i]);
    }
}

void note_odd(merger &m, int what, int64_t n)
{
    if (m.odd[what]++ == 0)
        m.first_odd[what] = n;
}

void merge_row(merger &m, png_uint_32 y, const png_byte *row)
{
    const int64_t first = (int64_t)y * 256;
    const int inside = (int)std::max<int64_t>(0, std::min<int64_t>(256, m.inside - first));
    unsigned char *at = m.at + first;
    if (!m.by_colour) {
        int64_t changed = 0;
        for (int x = 0; x < inside; x++) {
            changed += at[x] != row[x];
            at[x] = row[x];
        }
        m.changed += changed;
        for (int x = inside; x < 256; x++)
            m.fill_painted += row[x] != 0;
        return;
    }
    for (int x = 0; x < 256; x++) {
        uint32_t key;
        int target;
        if (m.channels == 1) {
            key = m.key_of[row[x]];
            target = m.target_of[row[x]];
        } else {
            const png_byte *p = row + (size_t)m.channels * x;
            key = colour_key(p[0], p[1], p[2]);
            target = m.channels == 4 && p[3] != 255 ? -1 - NOT_OPAQUE : 0;
        }
        const bool opaque = target != -1 - NOT_OPAQUE && target != -1 - NO_ENTRY;
        if (x >= inside) {
            // The fill of the last row was index 0.
            m.fill_painted += !opaque || key != m.view[0];
            continue;
        }
        // A pixel that still shows the colour of the byte under it keeps the
        // byte, also where the view's palette holds that colour more than once.
        if (opaque && key == m.view[at[x]])
            continue;
        if (m.channels != 1 && opaque)
            target = view_index(m, key);
        if (target < 0) {
            note_odd(m, -1 - target, first + x);
            continue;
        }
        m.changed++;
        at[x] = (unsigned char)target;
    }
}

// Where a pixel of the picture lies, also in the file.
std::string where(int64_t pixel, int64_t offset)
{
    return "row " + std::to_string(pixel / 256) + ", column " + std::to_string(pixel % 256) +
           " (file offset " + std::to_string(offset + pixel) + ")";
}

// ---- where the PNG goes and comes from ----------------------------------------

// Opens a named pipe or a device, waiting as long as it takes (a pipe waits
// for its other end) unless a stop signal comes; -1 then, or on failure.
int open_stream(const char *path, int flags)
{
    for (;;) {
        if (stop_request) {
            errno = EINTR;
            return -1;
        }
        int fd = open(path, flags | O_BINARY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// A stream the PNG may not go to: a terminal, or the file the messages go to.
bool stream_refused(int fd, const std::string &name, FILE *err)
{
    if (isatty(fd)) {
        fprintf(err,
                "ERROR: %s is a terminal!\nA PNG is binary: send it into a file or a pipe "
                "(kaldix --export STYLE - > picture.png).\n",
                name.c_str());
        return true;
    }
    struct stat target, messages;
    if (fstat(fd, &target) == 0 && fstat(fileno(err), &messages) == 0 &&
        same_file(target, messages) && !S_ISCHR(target.st_mode)) {
        fprintf(err,
                "ERROR: %s is where the messages go!\nSend the PNG and standard error to "
                "different places.\n",
                name.c_str());
        return true;
    }
    return false;
}

// An existing plain file that an export may replace: a PNG (by its
// signature), or an empty file, which holds nothing to lose.
bool replaceable_png(const char *path, const std::string &name, FILE *err)
{
    const char *kind;
    int fd = open_plain_file(path, &kind);
    if (fd < 0 && !kind) {
        fprintf(err,
                "ERROR: Cannot read %s to see that it is a PNG!\n%s\nThe file is left as it is.\n",
                name.c_str(), strerror(errno));
        return false;
    }
    png_byte signature[8];
    ssize_t got = -1;
    if (fd >= 0) {
        got = pread(fd, signature, sizeof signature, 0);
        close(fd);
    }
    if (got == 0 || (got == 8 && png_sig_cmp(signature, 0, 8) == 0))
        return true;
    fprintf(err,
            "ERROR: %s is not a PNG file!\nAn export replaces only a PNG; the file is left as "
            "it is.\n",
            name.c_str());
    return false;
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
    const std::string style_name = printable(job.style), png_name = printable(job.png);
    style_data s;
    if (!read_style(job.style, s, err) || !offset_inside(job.offset, s, err))
        return 1;
    const int64_t file_rows = (s.len - job.offset + 255) / 256;
    const int64_t rows = job.rows ? job.rows : file_rows;
    if (rows > file_rows) {
        fprintf(err, "ERROR: The file holds %lld rows of 256 bytes from offset %lld, not %lld!\n",
                (long long)file_rows, (long long)job.offset, (long long)rows);
        return 1;
    }
    if (rows > max_png_rows) {
        fprintf(err, "ERROR: %lld rows do not fit one PNG, which has at most %lld!\n",
                (long long)rows, (long long)max_png_rows);
        return 1;
    }

    png_color palette[256];
    bool own = false;
    if (const char *why = view_palette(s, palette, own)) {
        fprintf(err, "ERROR: %s", printable(why, true).c_str());
        return 1;
    }

    // A device or a named pipe is written as a stream, as is standard
    // output; only a plain file is replaced by the safe write.
    png_sink sink;
    sink.stream = job.stream;
    struct stat st;
    const bool exists = job.stream < 0 && stat(job.png, &st) == 0;
    if (exists && S_ISREG(st.st_mode)) {
        struct stat style_st;
        if (stat(job.style, &style_st) == 0 && same_file(st, style_st)) {
            fprintf(err, "ERROR: %s is the style file itself!\n", png_name.c_str());
            return 1;
        }
        if (!replaceable_png(job.png, png_name, err))
            return 1;
    }
    const bool own_stream = exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (own_stream && (sink.stream = open_stream(job.png, O_WRONLY)) < 0) {
        if (stop_request)
            return stopped(err, "No PNG was written.");
        fprintf(err, "ERROR: Cannot write %s!\n%s\n", png_name.c_str(), strerror(errno));
        return 1;
    }
    struct close_stream {
        int fd;
        ~close_stream()
        {
            if (fd >= 0)
                close(fd);
        }
    } closer{own_stream ? sink.stream : -1};
    if (sink.stream >= 0 && stream_refused(sink.stream, png_name, err))
        return 1;
    if (stop_request)
        return stopped(err, "No PNG was written.");

    const int64_t end = std::min(s.len, job.offset + 256 * rows);
    const size_t last_len = (size_t)(end - (job.offset + 256 * (rows - 1)));
    const std::string record = record_text(job.offset, rows, s.len);
    png_failure fail{};
    if (!encode(s.bytes + job.offset, rows, last_len, palette, record.c_str(), sink, fail)) {
        if (stop_request)
            return stopped(err, sink.stream >= 0
                                    ? "The PNG written to " + png_name + " is incomplete."
                                    : std::string("No PNG was written."));
        if (sink.error)
            fprintf(err, "ERROR: Cannot write %s!\n%s\n", png_name.c_str(), strerror(sink.error));
        else
            fprintf(err, "ERROR: Cannot make the PNG!\n%s\n", fail.message);
        return 1;
    }
    if (sink.stream < 0) {
        if (stop_request)
            return stopped(err, "No PNG was written.");
        if (!write_file_safely(job.png, sink.data, sink.len)) {
            fprintf(err, "ERROR: Cannot write %s!\n%s\n", png_name.c_str(),
                    save_failure_reason(errno));
            return 1;
        }
    }
    // The report line never goes into the PNG itself.
    struct stat report, target;
    FILE *to = sink.stream >= 0 && fstat(fileno(out), &report) == 0 &&
                       fstat(sink.stream, &target) == 0 && same_file(report, target)
                   ? err
                   : out;
    fprintf(to, "Exported %s to %s: offset %lld, %s of 256 bytes, %s\n", style_name.c_str(),
            png_name.c_str(), (long long)job.offset, count_of(rows, "row", "rows").c_str(),
            own ? "the file's own palette" : "the interface palette");
    fflush(to);
    if (stop_request)
        return stopped(err, "The PNG was written whole first.");
    return 0;
}

int import_png(const png_job &job, FILE *out, FILE *err)
{
    const std::string style_name = printable(job.style), png_name = printable(job.png);
    style_data s;
    if (!read_style(job.style, s, err))
        return 1;
    const std::string nothing = "Nothing was written: " + style_name + " is as it was.";

    // The PNG: standard input, a named pipe once something writes into it,
    // a device or a plain file.
    png_reader r;
    if (job.stream >= 0) {
        r.fd = job.stream;
    } else {
        struct stat st;
        const bool pipe = stat(job.png, &st) == 0 && S_ISFIFO(st.st_mode);
        r.fd = open_stream(job.png, pipe ? O_RDONLY : O_RDONLY | O_NONBLOCK);
        if (r.fd < 0) {
            if (stop_request)
                return stopped(err, nothing);
            fprintf(err, "ERROR: Cannot open %s!\n%s\n", png_name.c_str(), strerror(errno));
            return 1;
        }
        r.own_fd = true;
        fcntl(r.fd, F_SETFL, fcntl(r.fd, F_GETFL) & ~O_NONBLOCK);
    }
    struct stat st;
    if (fstat(r.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        fprintf(err, "ERROR: %s is not a PNG file!\nIt is a folder.\n", png_name.c_str());
        return 1;
    }
    if (isatty(r.fd)) {
        fprintf(err,
                "ERROR: %s is a terminal!\nGive the PNG as a file, or send it through a "
                "pipe.\n",
                png_name.c_str());
        return 1;
    }
    png_byte signature[8];
    const size_t got = take_bytes(r, signature, 8);
    if (stop_request)
        return stopped(err, nothing);
    if (got != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        fprintf(err, "ERROR: %s is not a PNG file!\n", png_name.c_str());
        return 1;
    }
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.fail, on_png_error, on_png_warning);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    if (!r.info) {
        fprintf(err, "Not enough memory! HA ;)\n");
        return 1;
    }
    if (!read_header(r)) {
        if (stop_request)
            return stopped(err, nothing);
        fprintf(err, "ERROR: %s is a damaged PNG!\n%s\n", png_name.c_str(), r.fail.message);
        return 1;
    }
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    const bool indexed = png_get_color_type(r.png, r.info) == PNG_COLOR_TYPE_PALETTE;
    const bool interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
    if (width != 256) {
        fprintf(err, "ERROR: %s is %u pixels wide, not 256!\n", png_name.c_str(), (unsigned)width);
        return 1;
    }

    // Where the pixels go: where the export's record says, unless told
    // otherwise. A record may also follow the pixels.
    png_record rec;
    int record = job.ignore_record ? 0 : find_record(r.png, r.info, rec);
    int64_t offset = job.offset;
    auto place = [&]() {
        if (record < 0) {
            fprintf(err,
                    "ERROR: The record of the export in %s cannot be read!\nGive --ignore-record "
                    "to import it at --offset OFFSET (52 when none is given) all the same.\n",
                    png_name.c_str());
            return false;
        }
        const char *anyway =
            "Give --ignore-record to import it at --offset OFFSET (52 when none is "
            "given) all the same.\n";
        if (record > 0 && job.offset_given && job.offset != rec.offset) {
            fprintf(err, "ERROR: %s was exported from offset %lld, not %lld!\n%s", png_name.c_str(),
                    rec.offset, (long long)job.offset, anyway);
            return false;
        }
        if (record > 0 && rec.length != s.len) {
            fprintf(err,
                    "ERROR: %s was exported from a style file of %lld bytes, but %s has %lld!\nIt "
                    "comes from another file, or the file changed since.\n%s",
                    png_name.c_str(), rec.length, style_name.c_str(), (long long)s.len, anyway);
            return false;
        }
        if (record > 0 && rec.rows != (long long)height) {
            fprintf(err, "ERROR: %s has %s, but was exported with %lld!\n%s", png_name.c_str(),
                    count_of(height, "row", "rows").c_str(), rec.rows, anyway);
            return false;
        }
        if (record > 0)
            offset = rec.offset;
        if (!offset_inside(offset, s, err))
            return false;
        const int64_t file_rows = (s.len - offset + 255) / 256;
        if ((int64_t)height > file_rows) {
            fprintf(err,
                    "ERROR: %s has %u rows, but the file holds only %lld rows of 256 bytes from "
                    "offset %lld!\n",
                    png_name.c_str(), (unsigned)height, (long long)file_rows, (long long)offset);
            return false;
        }
        return true;
    };
    if (!place())
        return 1;

    // By index when the PNG's palette is the view's in every entry its
    // pixels use; else, and for every picture that is not indexed, by colour.
    png_color view[256];
    bool own = false;
    const char *no_view = view_palette(s, view, own);
    if (no_view && !indexed) {
        fprintf(err,
                "ERROR: %s can only be taken by its colours, and the view's palette is "
                "missing!\n%s",
                png_name.c_str(), printable(no_view, true).c_str());
        return 1;
    }
    merger m;
    png_colorp plte = nullptr;
    int entries = 0;
    png_bytep alpha = nullptr;
    int alphas = 0;
    bool differs[256] = {};
    bool any_differs = false;
    if (indexed && !no_view) {
        png_get_PLTE(r.png, r.info, &plte, &entries);
        png_get_tRNS(r.png, r.info, &alpha, &alphas, nullptr);
        for (int i = 0; i < 256; i++) {
            differs[i] = i >= entries || plte[i].red != view[i].red ||
                         plte[i].green != view[i].green || plte[i].blue != view[i].blue ||
                         (i < alphas && alpha[i] != 255);
            any_differs = any_differs || differs[i];
        }
    }
    if (!no_view)
        prepare_colours(m, view);
    m.by_colour = !indexed;

    int passes = 1;
    if (!start_pixels(r, passes)) {
        fprintf(err, "ERROR: %s is a damaged PNG!\n%s\n", png_name.c_str(), r.fail.message);
        return 1;
    }
    m.channels = (int)png_get_channels(r.png, r.info);
    const size_t row_bytes = (size_t)m.channels * 256;

    // The rows go straight into the file's bytes when where and how they go
    // is known before the first: otherwise they are held whole first.
    const bool at_once = !interlaced && (job.ignore_record || record > 0) && !any_differs;
    m.at = s.bytes + offset;
    m.inside = s.len - offset;
    std::unique_ptr<png_byte[]> row(new png_byte[row_bytes]);
    std::unique_ptr<png_byte, void (*)(void *)> image(nullptr, free);
    std::vector<png_bytep> rows;
    if (!at_once) {
        image.reset(fresh_buffer(row_bytes * height));
        if (!image) {
            fprintf(err, "Not enough memory! HA ;)\n");
            return 1;
        }
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; y++)
            rows[y] = image.get() + row_bytes * y;
    }
    if (!read_pixels(r, passes, at_once ? nullptr : rows.data(), row.get(), m)) {
        if (stop_request)
            return stopped(err, nothing);
        fprintf(err, "ERROR: %s is a damaged PNG!\n%s\n", png_name.c_str(), r.fail.message);
        return 1;
    }
    if (!at_once) {
        if (!job.ignore_record && record == 0 && (record = find_record(r.png, r.info, rec)) != 0) {
            if (!place())
                return 1;
            m.at = s.bytes + offset;
            m.inside = s.len - offset;
        }
        if (any_differs) {
            bool used[256] = {};
            const int64_t span = std::min<int64_t>((int64_t)height * 256, m.inside);
            for (int64_t n = 0; n < span; n++)
                used[image.get()[n]] = true;
            int used_differ = 0;
            for (int i = 0; i < 256; i++)
                used_differ += used[i] && differs[i];
            if (used_differ) {
                fprintf(err,
                        "Warning: %s of the palette of %s that its pixels use %s from the %s; the "
                        "pixels were taken by their colours.\n",
                        count_of(used_differ, "entry", "entries").c_str(), png_name.c_str(),
                        used_differ == 1 ? "differs" : "differ", palette_name(own));
                m.by_colour = true;
                prepare_indices(m, plte, entries, alpha, alphas);
            }
        }
        for (png_uint_32 y = 0; y < height; y++)
            merge_row(m, y, rows[y]);
    }
    if (no_view)
        fprintf(err,
                "Warning: the picture's palette was not compared with the view's; its pixel "
                "indices were taken.\n%s",
                printable(no_view, true).c_str());

    int64_t odd_pixels = 0;
    for (int64_t n : m.odd)
        odd_pixels += n;
    if (odd_pixels) {
        static const char *const why[ODD_KINDS] = {
            "a colour that the view's palette holds more than once",
            "a colour that the view's palette lacks",
            "a colour that is not opaque",
            "an index past the end of the PNG's palette",
        };
        static const char *const why_many[ODD_KINDS] = {
            "colours that the view's palette holds more than once",
            "colours that the view's palette lacks",
            "colours that are not opaque",
            "indices past the end of the PNG's palette",
        };
        fprintf(err, "ERROR: %s cannot be taken by its colours into %s!\n", png_name.c_str(),
                style_name.c_str());
        for (int k = 0; k < ODD_KINDS; k++)
            if (m.odd[k])
                fprintf(err, "%s %s %s, the first at %s.\n",
                        count_of(m.odd[k], "pixel", "pixels").c_str(),
                        m.odd[k] == 1 ? "has" : "have", m.odd[k] == 1 ? why[k] : why_many[k],
                        where(m.first_odd[k], offset).c_str());
        fprintf(err, "%s\n", nothing.c_str());
        return 1;
    }
    if (m.fill_painted)
        fprintf(err, "Warning: %s of the last row %s past the end of the file and %s left out.\n",
                count_of(m.fill_painted, "pixel", "pixels").c_str(),
                m.fill_painted == 1 ? "lies" : "lie", m.fill_painted == 1 ? "was" : "were");

    if (stop_request)
        return stopped(err, nothing);
    // An unchanged file is left as it is, time stamp and all.
    if (m.changed && !write_file_safely(job.style, s.bytes, (size_t)s.len)) {
        const int e = errno;
        if (save_fault == SAVE_PARTLY_WRITTEN)
            fprintf(err, "ERROR: Cannot save %s!\n%s\nIts old bytes are kept in %s.\n",
                    style_name.c_str(), strerror(e), printable(save_kept_copy).c_str());
        else
            fprintf(err, "ERROR: Cannot save %s!\n%s\nThe file is as it was.\n", style_name.c_str(),
                    save_failure_reason(e));
        return stop_request ? stopped(err, "The import was stopped while it failed.") : 1;
    }
    fprintf(out, "Imported %s into %s: offset %lld, %s of 256 bytes%s, %s changed\n",
            png_name.c_str(), style_name.c_str(), (long long)offset,
            count_of(height, "row", "rows").c_str(), m.by_colour ? " taken by colour" : "",
            count_of(m.changed, "byte", "bytes").c_str());
    fflush(out);
    if (stop_request)
        return stopped(err, m.changed ? "The import was finished first: " + style_name +
                                            " holds the new bytes."
                                      : "The import changed no byte.");
    return 0;
}
