// How fast the program loads and saves a 64 MiB style file, runs one pass
// of its main loop and exports and imports the file's picture data as a PNG
// (by index and by colour, on random and on page-varying bytes; the export
// also of 1 GiB), each measured beside the plain work it cannot avoid: the
// same bytes read and written with read() and write() (and fsync for the
// write), the same frame bytes copied with memcpy, and the same rows
// through libpng. The
// passes run on a memory screen and, when DISPLAY names an X server, on the
// real X screen in the same run, each with and without the zoom window, and
// on the X screen in a window at factor 2 as well, beside an idle pass at
// both factors. Then
// the edit history: what a long history of strokes and of pastes holds beside
// the file's size, the time to undo and redo it all, and one undo of a paste
// beside a memcpy of the block's 4096 bytes.
//
// The files lie in a fresh folder under the system's temporary directory
// (TMPDIR), which should be on a real disk for the save's fsync to count.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "byteview.h"
#include "editing.h"
#include "frame.h"
#include "gry_writer.h"
#include "pace.h"
#include "pass.h"
#include "pngio.h"
#include "resources.h"
#include "shell.h"
#include "state.h"
#include "stylefile.h"
#include "undo.h"
#include "window.h"
#include "xinput.h"

namespace fs = std::filesystem;

namespace {

const size_t big_size = (size_t)64 << 20;
const char *big_name = "big.gry";

std::string game_dir;

std::string big_path() { return game_dir + "GTADATA/" + big_name; }

void remove_game_dir()
{
    std::error_code ec;
    fs::remove_all(game_dir, ec);
}

BITMAP *memory_screen = nullptr;
BITMAP *x_screen = nullptr;  // the real screen when DISPLAY names an X server, else null
int x_factor = 0;            // the factor of the window x_screen is in

// The window on X at `factor`, as the program opens it, with the X thread
// as the program sets it up, so that the passes on X meet the X server as
// the program's do. False when there is no X screen.
bool use_x_window(int factor)
{
    if (!x_screen)
        return false;
    if (x_factor != factor) {
        // The library takes down whatever `screen` is with the old mode.
        screen = x_screen;
        if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640 * factor, 480 * factor, 640 * factor,
                         480 * factor) != 0) {
            fprintf(stderr, "kaldix_bench: no window at factor %d: %s\n", factor, allegro_error);
            exit(1);
        }
        read_x_input_on_arrival();
        set_palette(RES_PALETTE(INTERFACE_PAL));
        x_screen = screen;
        x_factor = factor;
    }
    screen = x_screen;
    window_scale = factor;
    if (!make_window_bitmaps())
        exit(1);
    clear_window();
    return true;
}

void use_memory_screen()
{
    screen = memory_screen;
    window_scale = 1;
    if (!make_window_bitmaps())
        exit(1);
    clear_window();
}

// The X system driver and its screen when there is a display, else the null
// driver; either way a memory screen for the passes that measure without X.
void start_library()
{
    if (getenv("DISPLAY") && allegro_init() == 0) {
        install_timer();
        set_color_depth(8);
        if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 640, 480) == 0) {
            x_screen = screen;
            x_factor = 1;
            read_x_input_on_arrival();
        }
    } else {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(8);
    }
    memory_screen = create_bitmap(640, 480);
    clear(memory_screen);
    screen = x_screen ? x_screen : memory_screen;
    window_scale = 1;
    if (!make_window_bitmaps())
        exit(1);
}

// The library on its null driver with a memory screen, the datafile, the
// bitmaps, the background and the buttons: the program as start-up leaves
// it, with the 64 MiB file on disk in a game directory of its own.
void boot_once()
{
    if (!game_dir.empty())
        return;
    std::string tmpl = (fs::temp_directory_path() / "kaldix-bench-XXXXXX").string();
    if (!mkdtemp(&tmpl[0])) {
        perror("kaldix_bench: mkdtemp");
        exit(1);
    }
    game_dir = tmpl + "/";
    atexit(remove_game_dir);
    fs::create_directory(game_dir + "GTADATA");
    snprintf(gamepath, sizeof gamepath, "%s", game_dir.c_str());
    std::vector<uint8_t> f = make_style_file(sections_for_size(big_size));
    // Bytes that differ from row to row and page to page, as textures do: a
    // pattern repeating every 256 bytes would show the same view on every page.
    uint32_t bits = 2463534242u;
    for (size_t n = 52; n < f.size(); n++) {
        bits ^= bits << 13;
        bits ^= bits >> 17;
        bits ^= bits << 5;
        f[n] = (uint8_t)bits;
    }
    if (!write_bytes(big_path(), f)) {
        fprintf(stderr, "kaldix_bench: cannot write %s\n", big_path().c_str());
        exit(1);
    }

    start_library();
    scr = create_bitmap(640, 480);
    scr2 = create_bitmap(640, 480);
    zoomscr = create_bitmap(45, 45);
    datafil = load_datafile(KALDIX_DATAFILE);
    if (!datafil) {
        fprintf(stderr, "kaldix_bench: cannot load %s\n", KALDIX_DATAFILE);
        exit(1);
    }
    clear_window();
    clear(scr);
    clear(scr2);
    clear(zoomscr);
    reset_state();
    set_palette(RES_PALETTE(INTERFACE_PAL));
    predraw_background();
    make_buttons();
    // No input at all: the pointer rests right of the view, no key is held.
    input_feed = [] {};
    mouse_x = 600;
    mouse_y = 300;
    mouse_b = 0;
    load_file_gry(big_name);
}

void set_bytes(benchmark::State &state, size_t per_iteration)
{
    state.SetBytesProcessed((int64_t)(state.iterations() * per_iteration));
}

// ---- loading -----------------------------------------------------------------

void BM_LoadStyleFile(benchmark::State &state)
{
    boot_once();
    for (auto _ : state) {
        load_file_gry(big_name);
        benchmark::DoNotOptimize(mem);
    }
    set_bytes(state, big_size);
}

// The same file into a fresh buffer, as a load must give one.
void BM_PlainRead(benchmark::State &state)
{
    boot_once();
    const std::string path = big_path();
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        struct stat st;
        fstat(fd, &st);
        unsigned char *buffer = (unsigned char *)malloc((size_t)st.st_size);
        ssize_t got = read(fd, buffer, (size_t)st.st_size);
        close(fd);
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(buffer);
        free(buffer);
    }
    set_bytes(state, big_size);
}

// ---- saving ------------------------------------------------------------------

void BM_SaveStyleFile(benchmark::State &state)
{
    boot_once();
    for (auto _ : state)
        if (!save_file(big_name)) {
            state.SkipWithError("the save failed");
            break;
        }
    set_bytes(state, big_size);
}

void BM_PlainWriteAndFsync(benchmark::State &state)
{
    boot_once();
    const std::string path = game_dir + "GTADATA/plain.gry";
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t done = write(fd, mem, (size_t)GRY.len);
        fsync(fd);
        close(fd);
        benchmark::DoNotOptimize(done);
    }
    set_bytes(state, big_size);
}

// ---- one pass ------------------------------------------------------------------
//
// The passes and the memcpy they are set beside are timed round by round,
// and each iteration counts as the fastest of ROUNDS rounds in a row. A mean
// over iterations swung with whatever else the machine was doing (from 9 to
// 27 us for the memcpy of a pass, within one process); the fastest of a few
// rounds in a row stays put from run to run, and so do the ratios.

const int ROUNDS = 16;

template <class Round>
void time_fastest_rounds(benchmark::State &state, Round round)
{
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        clock::duration best = clock::duration::max();
        for (int r = 0; r < ROUNDS; r++) {
            const auto start = clock::now();
            round();
            best = std::min(best, clock::now() - start);
        }
        state.SetIterationTime(std::chrono::duration<double>(best).count());
    }
}

// Passes whose refresh redraws the whole view; the view moves by a page
// every pass, so that every frame differs from the one on the screen. With
// the zoom window on, the pointer rests in the view and the window is
// redrawn magnified every pass. An idle pass changes nothing but what the
// program itself animates (the banner's colour steps every 8 passes). On X,
// the window is at `factor`.
enum class pass_kind { full_refresh, zoom, idle };
void run_passes(benchmark::State &state, bool on_x, pass_kind kind, int factor = 1)
{
    boot_once();
    if (!on_x)
        use_memory_screen();
    else if (!use_x_window(factor)) {
        state.SkipWithError("no X screen: DISPLAY names no X server");
        return;
    }
    frame_drawn_whole();
    const char zoom = kind == pass_kind::zoom;
    // The library's mouse counts in screen pixels.
    mouse_x = (zoom ? 100 : 600) * factor;
    mouse_y = (zoom ? 200 : 300) * factor;
    char quit = 0, constant_zoom = zoom;
    long page = 0;
    scrpos = 52;
    update_all();
    for (int i = 0; i < 3; i++) {
        wait_frame();
        main_pass(quit, constant_zoom);
    }
    time_fastest_rounds(state, [&] {
        if (kind != pass_kind::idle) {
            page ^= 1;
            scrpos = 52 + page * 64 * 256;
            update_all();
        }
        wait_frame();
        main_pass(quit, constant_zoom);
    });
    use_memory_screen();
    frame_drawn_whole();
    mouse_x = 600;
    mouse_y = 300;
}

void BM_MainPassFullRefresh(benchmark::State &state)
{
    run_passes(state, false, pass_kind::full_refresh);
}
void BM_MainPassFullRefreshX(benchmark::State &state)
{
    run_passes(state, true, pass_kind::full_refresh);
}
void BM_MainPassFullRefreshX2(benchmark::State &state)
{
    run_passes(state, true, pass_kind::full_refresh, 2);
}
void BM_MainPassIdleX(benchmark::State &state) { run_passes(state, true, pass_kind::idle); }
void BM_MainPassIdleX2(benchmark::State &state) { run_passes(state, true, pass_kind::idle, 2); }
void BM_MainPassZoom(benchmark::State &state) { run_passes(state, false, pass_kind::zoom); }
void BM_MainPassZoomX(benchmark::State &state) { run_passes(state, true, pass_kind::zoom); }
void BM_MainPassZoomX2(benchmark::State &state) { run_passes(state, true, pass_kind::zoom, 2); }

// What the library itself takes to put a changed view on the X screen: the
// 256x479 view rectangle of two different frames blitted in turn, which the
// library converts to the display's depth and hands to the server.
void BM_ViewBlitX(benchmark::State &state)
{
    boot_once();
    if (!use_x_window(1)) {
        state.SkipWithError("no X screen: DISPLAY names no X server");
        return;
    }
    BITMAP *frames[2] = {create_bitmap(640, 480), create_bitmap(640, 480)};
    for (int f = 0; f < 2; f++)
        for (int y = 0; y < 480; y++)
            memcpy(frames[f]->line[y], mem + 52 + (size_t)(f * 480 + y) * 256, 256);
    int f = 0;
    time_fastest_rounds(state, [&] {
        f ^= 1;
        blit(frames[f], x_screen, 0, 0, 0, 0, 256, 479);
    });
    destroy_bitmap(frames[0]);
    destroy_bitmap(frames[1]);
    use_memory_screen();
}

// The bytes such a pass must move at least: two 640x480 frame copies and
// the 479 rows of 256 bytes of the view.
void BM_MemcpyOfAPass(benchmark::State &state)
{
    // One allocation, the buffers set apart by more than a page so that no
    // two of them share their offset within a page (which stalls copies).
    const size_t frame = 640 * 480, apart = frame + 4096 + 64 * 3;
    std::vector<unsigned char> all(3 * apart + 479 * 256 + 4096);
    unsigned char *a = &all[0], *b = a + apart + 64, *c = b + apart + 64, *file = c + apart + 64;
    for (size_t n = 0; n < 479 * 256; n++)
        file[n] = (unsigned char)n;
    time_fastest_rounds(state, [&] {
        for (int y = 0; y < 479; y++)
            memcpy(a + (size_t)y * 640, file + (size_t)y * 256, 256);
        memcpy(b, a, frame);
        memcpy(c, b, frame);
        benchmark::DoNotOptimize(c);
        benchmark::ClobberMemory();
    });
}

// ---- undo and redo -------------------------------------------------------------

// What the history has allocated, used or not.
double history_bytes()
{
    return (double)(history.step_room * sizeof(edit_step) + history.area_room * sizeof(edit_area) +
                    history.byte_room);
}

void undo_and_redo_all()
{
    int64_t first, last;
    while (history_undo(&first, &last)) {
    }
    while (history_redo(&first, &last)) {
    }
}

void report_history(benchmark::State &state, double held, long steps, const char *per_step)
{
    state.counters["history_bytes"] = held;
    state.counters[per_step] = held / (double)steps;
    state.counters["file_bytes"] = (double)GRY.len;
}

// 100,000 strokes of one pixel each through the paint step, each on a pixel
// of its own, then all undone and redone. Each iteration starts a new history.
void BM_HistoryOf100000Strokes(benchmark::State &state)
{
    boot_once();
    const long strokes = 100000;
    scrpos = 52;
    double held = 0;
    for (auto _ : state) {
        history_reset();
        for (long i = 0; i < strokes; i++) {
            mx = (int)(i % 256);
            my = (int)(i / 256);
            // A colour the pixel does not have: a paint that changes nothing is no step.
            current_colour = (unsigned char)(mem[scrpos + 256 * my + mx] + 1);
            paint();
            history_end_stroke();
        }
        held = history_bytes();
        undo_and_redo_all();
    }
    report_history(state, held, strokes, "bytes_per_pixel");
}

// 1,000 pastes through the paste step, one a page further on each time, then
// all undone and redone.
void BM_HistoryOf1000Pastes(benchmark::State &state)
{
    boot_once();
    const long pastes = 1000;
    boxx = boxy = poo = 0;
    double held = 0;
    long round = 0;
    for (auto _ : state) {
        history_reset();
        // Each round pastes other blocks than the last left there: a paste
        // that changes nothing is no step.
        round++;
        for (long i = 0; i < pastes; i++) {
            blkcpy.srcpos = 52 + 64 * ((i + round) % 4);
            scrpos = 52 + 64L * 256 * (i + 1);
            block_paste();
        }
        held = history_bytes();
        undo_and_redo_all();
    }
    report_history(state, held, pastes, "bytes_per_paste");
}

// One undo of a paste, timed alone (the redo that makes the next undo
// possible is left out); beside it the memcpy of the block's 4096 bytes,
// timed the same way.
void BM_UndoOfAPaste(benchmark::State &state)
{
    boot_once();
    history_reset();
    blkcpy.srcpos = 52;
    scrpos = 52 + 64L * 256 * 10;
    boxx = boxy = poo = 0;
    // Every byte of the destination differs from the block pasted onto it,
    // whatever the benchmarks before left there.
    for (long r = 0; r < 64; r++)
        for (long c = 0; c < 64; c++)
            mem[scrpos + 256 * r + c] = (unsigned char)(mem[52 + 256 * r + c] + 1);
    block_paste();
    int64_t first, last;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        history_undo(&first, &last);
        const auto end = std::chrono::steady_clock::now();
        history_redo(&first, &last);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_MemcpyOf4096Bytes(benchmark::State &state)
{
    std::vector<unsigned char> from(4096, 1), to(4096 + 64);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        memcpy(&to[64], &from[0], 4096);
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// ---- PNG export and import ------------------------------------------------------
//
// Each against the work it cannot avoid, done with plain calls: for the
// export the file read, libpng encoding the same rows at its default
// compression and the result written with write() and fsync(); for the
// import libpng decoding the same PNG from memory and the file's worth of
// rows written with write() and fsync(). On two kinds of data: the random
// bytes of the big file, and bytes that vary from page to page as textures
// do, which compress as pictures do; the export also on 1 GiB of the latter.

std::string png_path(const std::string &name) { return game_dir + name; }

std::vector<unsigned char> read_whole(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    fstat(fd, &st);
    std::vector<unsigned char> bytes((size_t)st.st_size);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    return bytes;
}

void write_and_sync(const std::string &path, const unsigned char *data, size_t n)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    while (n > 0) {
        ssize_t done = write(fd, data, n);
        if (done <= 0)
            break;
        data += done;
        n -= (size_t)done;
    }
    fsync(fd);
    close(fd);
}

enum png_data { random_bytes, page_varying };

// The style file of a kind and size, written once; its path.
std::string data_file(png_data kind, size_t size)
{
    if (kind == random_bytes && size == big_size)
        return big_path();
    const std::string path = game_dir + "GTADATA/pages-" + std::to_string(size >> 20) + ".gry";
    if (!fs::exists(path)) {
        std::vector<uint8_t> f = make_style_file(sections_for_size(size));
        for (size_t n = 52; n < f.size(); n++) {
            const size_t page = n >> 12;
            f[n] = (uint8_t)((n & 63) + page * 29 + ((n >> 6) & 63) * (page & 7));
        }
        // 256 different colours, as a game's palette has them, so that the
        // import by colour finds one entry for each.
        const size_t p = style_palette_offset(sections_for_size(size));
        for (int n = 0; n < 256; n++) {
            f[p + 3 * n] = (uint8_t)(n % 64);
            f[p + 3 * n + 1] = (uint8_t)(n / 4);
            f[p + 3 * n + 2] = (uint8_t)((n * 7) % 64);
        }
        if (!write_bytes(path, f)) {
            fprintf(stderr, "kaldix_bench: cannot write %s\n", path.c_str());
            exit(1);
        }
    }
    return path;
}

void append(png_structp png, png_bytep data, size_t n)
{
    auto *out = (std::vector<unsigned char> *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

// Rows of `row_bytes` from `first` as libpng encodes them, with a record of
// the export when one is given; the last row is whole here, as the file's
// own bytes run on past it.
std::vector<unsigned char> plain_encode(const unsigned char *first, png_uint_32 rows,
                                        int colour_type, const png_color *palette = nullptr,
                                        int level = -1, const std::string &record = "")
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, nullptr);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    if (level >= 0)
        png_set_compression_level(png, level);
    png_set_IHDR(png, info, 256, rows, 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const size_t row_bytes = colour_type == PNG_COLOR_TYPE_RGB ? 768 : 256;
    png_color zeros[256] = {};
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette ? palette : zeros, 256);
    png_text text{};
    if (!record.empty()) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = (png_charp)PNG_RECORD_KEYWORD;
        text.text = (png_charp)record.c_str();
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    for (png_uint_32 r = 0; r < rows; r++)
        png_write_row(png, first + row_bytes * (size_t)r);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct memory_reader {
    const unsigned char *at;
};

void take(png_structp png, png_bytep data, size_t n)
{
    auto *r = (memory_reader *)png_get_io_ptr(png);
    memcpy(data, r->at, n);
    r->at += n;
}

// Decodes a PNG into fresh rows; with `palette`, its palette and record too.
std::vector<unsigned char> plain_decode(const std::vector<unsigned char> &png_file,
                                        png_color *palette = nullptr, std::string *record = nullptr)
{
    memory_reader r{png_file.data()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &r, take);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const png_uint_32 rows = png_get_image_height(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    std::vector<unsigned char> into(row_bytes * rows);
    for (png_uint_32 y = 0; y < rows; y++)
        png_read_row(png, into.data() + row_bytes * y, nullptr);
    png_read_end(png, nullptr);
    png_colorp plte = nullptr;
    int entries = 0;
    if (palette && png_get_PLTE(png, info, &plte, &entries))
        std::copy(plte, plte + entries, palette);
    png_textp text = nullptr;
    if (record && png_get_text(png, info, &text, nullptr) > 0)
        *record = text[0].text;
    png_destroy_read_struct(&png, &info, nullptr);
    return into;
}

FILE *nowhere()
{
    static FILE *f = fopen("/dev/null", "w");
    return f;
}

png_job job_of(const std::string &style, const std::string &png)
{
    static std::string style_path, png_name;
    style_path = style;
    png_name = png;
    png_job job;
    job.style = style_path.c_str();
    job.png = png_name.c_str();
    return job;
}

void BM_ExportPng(benchmark::State &state, png_data kind, size_t size)
{
    boot_once();
    const std::string style = data_file(kind, size);
    for (auto _ : state)
        if (export_png(job_of(style, png_path("export.png")), nowhere(), stderr) != 0) {
            state.SkipWithError("the export failed");
            break;
        }
    set_bytes(state, size);
}

void BM_PlainExportWork(benchmark::State &state, png_data kind, size_t size)
{
    boot_once();
    const std::string style = data_file(kind, size);
    for (auto _ : state) {
        std::vector<unsigned char> file = read_whole(style);
        const png_uint_32 rows = (png_uint_32)((file.size() - 52 + 255) / 256);
        std::vector<unsigned char> png =
            plain_encode(file.data() + 52, rows - 1, PNG_COLOR_TYPE_PALETTE);
        write_and_sync(png_path("plain.png"), png.data(), png.size());
    }
    set_bytes(state, size);
}

// Two pictures of a 64 MiB file that differ in a few pixels, imported in
// turn so that every import changes the file and saves it: the export's
// own, and the same as RGB with the export's record, as ImageMagick and
// GraphicsMagick keep it (written at zlib's fastest level, which changes
// nothing of the comparison: the plain work decodes the same PNG).
std::string import_picture(png_data kind, bool by_colour, int turn)
{
    const std::string name = std::string(kind == random_bytes ? "random" : "pages") +
                             (by_colour ? "-rgb-" : "-indexed-") + std::to_string(turn) + ".png";
    const std::string path = png_path(name);
    if (fs::exists(path))
        return path;
    const std::string style = data_file(kind, big_size);
    std::vector<uint8_t> file = read_whole(style);
    if (turn) {
        for (size_t n = 52; n < file.size(); n += 1 << 20)
            file[n] ^= 0x55;
    }
    const std::string source = png_path("source.gry");
    write_bytes(source, file);
    if (export_png(job_of(source, path), nowhere(), stderr) != 0)
        exit(1);
    if (by_colour) {
        png_color palette[256];
        std::string record;
        std::vector<unsigned char> indices = plain_decode(read_whole(path), palette, &record);
        std::vector<unsigned char> rgb(indices.size() * 3);
        for (size_t n = 0; n < indices.size(); n++) {
            rgb[3 * n] = palette[indices[n]].red;
            rgb[3 * n + 1] = palette[indices[n]].green;
            rgb[3 * n + 2] = palette[indices[n]].blue;
        }
        std::vector<unsigned char> png =
            plain_encode(rgb.data(), (png_uint_32)(indices.size() / 256), PNG_COLOR_TYPE_RGB,
                         nullptr, 1, record);
        write_bytes(path, std::vector<uint8_t>(png.begin(), png.end()));
    }
    fs::remove(source);
    return path;
}

void BM_ImportPng(benchmark::State &state, png_data kind, bool by_colour)
{
    boot_once();
    const std::string pictures[2] = {import_picture(kind, by_colour, 0),
                                     import_picture(kind, by_colour, 1)};
    const std::string style = data_file(kind, big_size);
    int turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        if (import_png(job_of(style, pictures[turn]), nowhere(), stderr) != 0) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    set_bytes(state, big_size);
}

void BM_PlainImportWork(benchmark::State &state, png_data kind, bool by_colour)
{
    boot_once();
    const std::string picture = import_picture(kind, by_colour, 0);
    for (auto _ : state) {
        std::vector<unsigned char> rows = plain_decode(read_whole(picture));
        write_and_sync(game_dir + "GTADATA/plain.gry", rows.data(), big_size);
    }
    set_bytes(state, big_size);
}

}  // namespace

// Over repetitions (--benchmark_repetitions), the spread beside the median.
double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double slowest(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }
#define SPREAD ComputeStatistics("min", fastest)->ComputeStatistics("max", slowest)

BENCHMARK(BM_LoadStyleFile)->Unit(benchmark::kMillisecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_SaveStyleFile)->Unit(benchmark::kMillisecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_PlainWriteAndFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MainPassFullRefresh)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->MinTime(0.05)
    ->SPREAD;
BENCHMARK(BM_MainPassFullRefreshX)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->MinTime(0.05)
    ->SPREAD;
BENCHMARK(BM_MainPassFullRefreshX2)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->MinTime(0.05)
    ->SPREAD;
BENCHMARK(BM_MainPassIdleX)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.05)->SPREAD;
BENCHMARK(BM_MainPassIdleX2)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.05)->SPREAD;
BENCHMARK(BM_MainPassZoom)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.05)->SPREAD;
BENCHMARK(BM_MainPassZoomX)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.05)->SPREAD;
BENCHMARK(BM_MainPassZoomX2)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.05)->SPREAD;
BENCHMARK(BM_ViewBlitX)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.05)->SPREAD;
BENCHMARK(BM_MemcpyOfAPass)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.05)->SPREAD;
BENCHMARK(BM_HistoryOf100000Strokes)->Unit(benchmark::kMillisecond)->SPREAD;
BENCHMARK(BM_HistoryOf1000Pastes)->Unit(benchmark::kMillisecond)->SPREAD;
BENCHMARK(BM_UndoOfAPaste)->UseManualTime()->Unit(benchmark::kNanosecond)->SPREAD;
BENCHMARK(BM_MemcpyOf4096Bytes)->UseManualTime()->Unit(benchmark::kNanosecond)->SPREAD;

BENCHMARK_CAPTURE(BM_ExportPng, random, random_bytes, big_size)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
BENCHMARK_CAPTURE(BM_PlainExportWork, random, random_bytes, big_size)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
BENCHMARK_CAPTURE(BM_ExportPng, pages, page_varying, big_size)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
BENCHMARK_CAPTURE(BM_PlainExportWork, pages, page_varying, big_size)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
// A few seconds each: three repetitions of one export.
BENCHMARK_CAPTURE(BM_ExportPng, pages_1GiB, page_varying, (size_t)1 << 30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->SPREAD;
BENCHMARK_CAPTURE(BM_PlainExportWork, pages_1GiB, page_varying, (size_t)1 << 30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->SPREAD;
BENCHMARK_CAPTURE(BM_ImportPng, random_by_index, random_bytes, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
BENCHMARK_CAPTURE(BM_PlainImportWork, random_by_index, random_bytes, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
BENCHMARK_CAPTURE(BM_ImportPng, pages_by_index, page_varying, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
BENCHMARK_CAPTURE(BM_PlainImportWork, pages_by_index, page_varying, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
BENCHMARK_CAPTURE(BM_ImportPng, random_by_colour, random_bytes, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
BENCHMARK_CAPTURE(BM_PlainImportWork, random_by_colour, random_bytes, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
BENCHMARK_CAPTURE(BM_ImportPng, pages_by_colour, page_varying, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;
BENCHMARK_CAPTURE(BM_PlainImportWork, pages_by_colour, page_varying, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->SPREAD;

BENCHMARK_MAIN();
