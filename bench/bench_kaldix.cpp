// How fast the program loads and saves a 64 MiB style file and runs one pass
// of its main loop, each measured beside the plain work it cannot avoid: the
// same bytes read and written with read() and write() (and fsync for the
// write), and the same frame bytes copied with memcpy. The passes run on a
// memory screen and, when DISPLAY names an X server, on the real X screen in
// the same run, each with and without the zoom window.
//
// The files lie in a fresh folder under the system's temporary directory
// (TMPDIR), which should be on a real disk for the save's fsync to count.

#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "gry_writer.h"
#include "kaldix.h"
#include "main.h"
#include "platform.h"
#include "resources.h"
#include "stylefile.h"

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

// The X system driver and its screen when there is a display, else the null
// driver; either way a memory screen for the passes that measure without X.
// `screen` stays the library's own between the benchmarks.
void start_library()
{
    if (getenv("DISPLAY") && allegro_init() == 0) {
        install_timer();
        set_color_depth(8);
        if (set_gfx_mode(GFX_AUTODETECT, 640, 480, 640, 480) == 0)
            x_screen = screen;
    } else {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(8);
    }
    memory_screen = create_bitmap(640, 480);
    clear(memory_screen);
    if (!x_screen)
        screen = memory_screen;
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
    clear(screen);
    clear(scr);
    clear(scr2);
    clear(zoomscr);
    blkcpy.srcpos = blkcpy.destpos = -1;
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
// redrawn magnified every pass.
void run_passes(benchmark::State &state, bool on_x, char zoom)
{
    boot_once();
    BITMAP *on = on_x ? x_screen : memory_screen;
    if (!on) {
        state.SkipWithError("no X screen: DISPLAY names no X server");
        return;
    }
    BITMAP *own = screen;
    screen = on;
    mouse_x = zoom ? 100 : 600;
    mouse_y = zoom ? 200 : 300;
    char quit = 0, constant_zoom = zoom;
    long page = 0;
    for (auto _ : state) {
        page ^= 1;
        scrpos = 52 + page * 64 * 256;
        update_all();
        wait_frame();
        main_pass(quit, constant_zoom);
    }
    screen = own;
    mouse_x = 600;
    mouse_y = 300;
}

void BM_MainPassFullRefresh(benchmark::State &state) { run_passes(state, false, 0); }
void BM_MainPassFullRefreshX(benchmark::State &state) { run_passes(state, true, 0); }
void BM_MainPassZoom(benchmark::State &state) { run_passes(state, false, 1); }
void BM_MainPassZoomX(benchmark::State &state) { run_passes(state, true, 1); }

// What the library itself takes to put a changed view on the X screen: the
// 256x479 view rectangle of two different frames blitted in turn, which the
// library converts to the display's depth and hands to the server.
void BM_ViewBlitX(benchmark::State &state)
{
    boot_once();
    if (!x_screen) {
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
BENCHMARK(BM_MainPassZoom)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MainPassZoomX)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_ViewBlitX)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;
BENCHMARK(BM_MemcpyOfAPass)->Unit(benchmark::kMicrosecond)->UseRealTime()->SPREAD;

BENCHMARK_MAIN();
