#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "resources.h"
#include "shell.h"
#include "state.h"

namespace fs = std::filesystem;

PALETTE fuzz_interface_palette;

// The program's fatal exit, for the fuzz build only: being defined here, it
// keeps the library's own (fatal.cpp) out of the link.
void quit_error(const char *error) { throw fatal_exit{error}; }

// Only object 2 is read by the code under test; the others stay empty.
static DATAFILE stand_in_datafile[RESOURCE_COUNT + 1];

static std::string work_dir;

void fuzz_start()
{
    if (!work_dir.empty())
        return;
    reset_state();
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(8);
    for (int n = 0; n < 256; n++)
        fuzz_interface_palette[n] = RGB{(unsigned char)(n ^ 0x55), 200, (unsigned char)n, 7};
    for (auto &d : stand_in_datafile)
        d = DATAFILE{nullptr, DAT_END, 0, nullptr};
    stand_in_datafile[INTERFACE_PAL] =
        DATAFILE{fuzz_interface_palette, DAT_PALETTE, sizeof(PALETTE), nullptr};
    for (int i = 0; i < RESOURCE_COUNT; i++)
        if (i != INTERFACE_PAL)
            stand_in_datafile[i].type = DAT_DATA;
    datafil = stand_in_datafile;

    char tmpl[] = "/tmp/kaldix-fuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        fuzz_fail("cannot make a temporary folder");
    work_dir = tmpl;
    fs::create_directories(work_dir + "/game/GTADATA");
    fs::create_directories(work_dir + "/cwd");
    if (chdir((work_dir + "/cwd").c_str()) != 0)
        fuzz_fail("cannot enter the temporary folder");
    snprintf(gamepath, sizeof gamepath, "%s/game/", work_dir.c_str());
    // The folder goes when the fuzzer ends, however it ends.
    atexit([] {
        std::error_code ec;
        fs::remove_all(work_dir, ec);
    });
}

void fuzz_write(const std::string &name, const uint8_t *data, size_t size, bool in_data_dir)
{
    std::string path = in_data_dir ? work_dir + "/game/GTADATA/" + name : name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        fuzz_fail("cannot write", path);
}

std::string fuzz_shown_data_path(const std::string &name)
{
    return std::string(gamepath) + "GTADATA\\" + name;
}

void fuzz_fail(const char *what, const std::string &detail)
{
    fprintf(stderr, "FUZZ CHECK FAILED: %s %s\n", what, detail.c_str());
    abort();
}
