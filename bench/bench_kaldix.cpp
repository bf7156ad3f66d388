// How fast the program loads and saves a 64 MiB style file and runs one pass
// of its main loop, each measured beside the plain work it cannot avoid: the
// same bytes read and written with read() and write() (and fsync for the
// write), and the same frame bytes copied with memcpy.
//
// The files lie in a fresh folder under the system's temporary directory
// (TMPDIR), which should be on a real disk for the save's fsync to count.

#include <benchmark/benchmark.h>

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
    for (size_t n = 52; n < f.size(); n++)
        f[n] = (uint8_t)(n * 7);
    if (!write_bytes(big_path(), f)) {
        fprintf(stderr, "kaldix_bench: cannot write %s\n", big_path().c_str());
        exit(1);
    }

    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(8);
    screen = create_bitmap(640, 480);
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

// A pass whose refresh redraws the whole view; the view moves by a page
// every pass, so that every frame differs from the one on the screen.
void BM_MainPassFullRefresh(benchmark::State &state)
{
    boot_once();
    char quit = 0, constant_zoom = 0;
    long page = 0;
    for (auto _ : state) {
        page ^= 1;
        scrpos = 52 + page * 64 * 256;
        update_all();
        wait_frame();
        main_pass(quit, constant_zoom);
    }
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

BENCHMARK(BM_LoadStyleFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveStyleFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteAndFsync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MainPassFullRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfAPass)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
