// How fast the program loads and saves a 64 MiB style file, runs one pass
// of its main loop and exports and imports the file's picture data as a PNG,
// each measured beside the plain work it cannot avoid: the same bytes read
// and written with read() and write() (and fsync for the write), the same
// frame bytes copied with memcpy, and the same rows through libpng. The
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
#include "kaldix.h"
#include "main.h"
#include "platform.h"
#include "pngio.h"
#include "resources.h"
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
BITMAP *x_screen = nullptr;   // the real screen when DISPLAY names an X server, else null
int x_factor = 0;             // the factor of the window x_screen is in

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
    frame_redrawn();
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
    for (auto _ : state) {
        if (kind != pass_kind::idle) {
            page ^= 1;
            scrpos = 52 + page * 64 * 256;
            update_all();
        }
        wait_frame();
        main_pass(quit, constant_zoom);
    }
    use_memory_screen();
    frame_redrawn();
    mouse_x = 600;
    mouse_y = 300;
}

void BM_MainPassFullRefresh(benchmark::State &state) { run_passes(state, false, pass_kind::full_refresh); }
void BM_MainPassFullRefreshX(benchmark::State &state) { run_passes(state, true, pass_kind::full_refresh); }
void BM_MainPassFullRefreshX2(benchmark::State &state) { run_passes(state, true, pass_kind::full_refresh, 2); }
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
    for (auto _ : state) {
        f ^= 1;
        blit(frames[f], x_screen, 0, 0, 0, 0, 256, 479);
    }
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
    for (auto _ : state) {
        for (int y = 0; y < 479; y++)
            memcpy(a + (size_t)y * 640, file + (size_t)y * 256, 256);
        memcpy(b, a, frame);
        memcpy(c, b, frame);
        benchmark::DoNotOptimize(c);
        benchmark::ClobberMemory();
    }
}

// ---- undo and redo -------------------------------------------------------------

// What the history has allocated, used or not.
double history_bytes()
{
    return (double)(history.step_room * sizeof(edit_step) +
                    history.area_room * sizeof(edit_area) + history.byte_room);
}

void undo_and_redo_all()
{
    long first, last;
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
            current_colour = (unsigned char)i;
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
    for (auto _ : state) {
        history_reset();
        for (long i = 0; i < pastes; i++) {
            blkcpy.srcpos = 52 + 64 * (i % 4);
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
    block_paste();
    long first, last;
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
// Each against the work it cannot avoid, done with plain calls: the file read,
// libpng encoding or decoding the same rows at its default compression, and
// the result written with write() and fsync().

std::string png_path(const char *name) { return game_dir + name; }

std::vector<unsigned char> read_whole(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    fstat(fd, &st);
    std::vector<unsigned char> bytes((size_t)st.st_size);
    ssize_t got = read(fd, bytes.data(), bytes.size());
    close(fd);
    benchmark::DoNotOptimize(got);
    return bytes;
}

void write_and_sync(const std::string &path, const unsigned char *data, size_t n)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t done = write(fd, data, n);
    fsync(fd);
    close(fd);
    benchmark::DoNotOptimize(done);
}

void append(png_structp png, png_bytep data, size_t n)
{
    auto *out = (std::vector<unsigned char> *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

// The picture data from offset 52 as libpng encodes it; the last row is whole
// here, as the file's own bytes run on past it.
std::vector<unsigned char> plain_encode(const unsigned char *first, png_uint_32 rows)
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, 256, rows, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256] = {};
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (png_uint_32 r = 0; r < rows; r++)
        png_write_row(png, first + 256 * (size_t)r);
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

void plain_decode(const std::vector<unsigned char> &png_file, unsigned char *into)
{
    memory_reader r{png_file.data()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &r, take);
    png_read_info(png, info);
    png_uint_32 rows = png_get_image_height(png, info);
    for (png_uint_32 y = 0; y < rows; y++)
        png_read_row(png, into + 256 * (size_t)y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

FILE *nowhere()
{
    static FILE *f = fopen("/dev/null", "w");
    return f;
}

png_job big_job(const std::string &png)
{
    static std::string style;
    style = big_path();
    static std::string picture;
    picture = png;
    png_job job;
    job.style = style.c_str();
    job.png = picture.c_str();
    return job;
}

png_uint_32 big_rows() { return (png_uint_32)((GRY.len - 52 + 255) / 256); }

void BM_ExportPng(benchmark::State &state)
{
    boot_once();
    for (auto _ : state)
        if (export_png(big_job(png_path("big.png")), nowhere(), stderr) != 0) {
            state.SkipWithError("the export failed");
            break;
        }
    set_bytes(state, big_size);
}

void BM_PlainExportWork(benchmark::State &state)
{
    boot_once();
    for (auto _ : state) {
        std::vector<unsigned char> file = read_whole(big_path());
        std::vector<unsigned char> png = plain_encode(file.data() + 52, big_rows() - 1);
        write_and_sync(png_path("plain.png"), png.data(), png.size());
    }
    set_bytes(state, big_size);
}

// Two pictures that differ in a few pixels, imported in turn, so that every
// import changes the file and saves it.
void make_import_pictures()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    if (export_png(big_job(png_path("a.png")), nowhere(), stderr) != 0)
        exit(1);
    for (size_t n = 52; n < (size_t)GRY.len; n += 1 << 20)
        mem[n] ^= 0x55;
    write_bytes(big_path(), std::vector<uint8_t>(mem, mem + GRY.len));
    if (export_png(big_job(png_path("b.png")), nowhere(), stderr) != 0)
        exit(1);
}

void BM_ImportPng(benchmark::State &state)
{
    boot_once();
    make_import_pictures();
    int turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        if (import_png(big_job(png_path(turn ? "a.png" : "b.png")), nowhere(), stderr) != 0) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    set_bytes(state, big_size);
}

void BM_PlainImportWork(benchmark::State &state)
{
    boot_once();
    make_import_pictures();
    for (auto _ : state) {
        std::vector<unsigned char> file = read_whole(big_path());
        std::vector<unsigned char> png = read_whole(png_path("a.png"));
        std::vector<unsigned char> rows((size_t)big_rows() * 256);
        plain_decode(png, rows.data());
        memcpy(file.data() + 52, rows.data(), file.size() - 52);
        write_and_sync(game_dir + "GTADATA/plain.gry", file.data(), file.size());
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
BENCHMARK(BM_MainPassFullRefresh)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MainPassFullRefreshX)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MainPassFullRefreshX2)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MainPassIdleX)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MainPassIdleX2)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MainPassZoom)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MainPassZoomX)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MainPassZoomX2)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_ViewBlitX)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MemcpyOfAPass)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_HistoryOf100000Strokes)->Unit(benchmark::kMillisecond)->SPREAD;
BENCHMARK(BM_HistoryOf1000Pastes)->Unit(benchmark::kMillisecond)->SPREAD;
BENCHMARK(BM_UndoOfAPaste)->UseManualTime()->Unit(benchmark::kNanosecond)->SPREAD;
BENCHMARK(BM_MemcpyOf4096Bytes)->UseManualTime()->Unit(benchmark::kNanosecond)->SPREAD;

BENCHMARK(BM_ExportPng)->Unit(benchmark::kMillisecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_PlainExportWork)->Unit(benchmark::kMillisecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_ImportPng)->Unit(benchmark::kMillisecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_PlainImportWork)->Unit(benchmark::kMillisecond)->UseRealTime()->SPREAD;

BENCHMARK_MAIN();
