// Finds the resource datafile and checks it at load, so that a damaged or foreign
// kaldix.dat ends the program with a message instead of a crash when one of
// its objects is used as something it is not.
#include "resources.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <unistd.h>

#include "platform.h"

namespace fs = std::filesystem;

std::string find_datafile()
{
    const std::string here = host_path("kaldix.dat");
    std::error_code ec;
    if (fs::exists(here, ec))
        return here;
    const fs::path exe = program_file();
    if (exe.empty())
        return here;
    const fs::path bin = exe.parent_path();
    for (const fs::path &there :
         {bin.parent_path() / "share" / "kaldix" / "kaldix.dat", bin / "kaldix.dat"})
        if (fs::exists(there, ec))
            return there.string();
    return here;
}

namespace {

struct expected_object {
    const char *what;
    int type;
    int min_w, min_h;  // bitmaps: the least size the program draws from
    int max_w, max_h;  // bitmaps of a fixed size: that size; else 0
};

// The message box frames two lines of 29 characters of the 8x8 font set 5
// pixels in; the heading font's line must fit above the help screen's first
// help line at y 48.
const expected_object expected[RESOURCE_COUNT] = {
    {"the pointer sprite", DAT_BITMAP, 10, 10, 0, 0},
    {"the heading font", DAT_FONT, 0, 0, 0, 0},
    {"the interface palette", DAT_PALETTE, 0, 0, 0, 0},
    {"the title picture", DAT_BITMAP, SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT},
    {"the title palette", DAT_PALETTE, 0, 0, 0, 0},
    {"the colour chart", DAT_BITMAP, CHART_SIZE, CHART_SIZE, CHART_SIZE, CHART_SIZE},
    {"the message box", DAT_BITMAP, 5 + MESSAGE_CHARS * 8 + 5, 5 + 16 + 5, 0, 0},
};

const int heading_font_max_height = 48;

const char *type_name(int type)
{
    switch (type) {
    case DAT_BITMAP: return "a bitmap";
    case DAT_FONT: return "a font";
    default: return "a palette";
    }
}

char message[512];

const char *damaged(const char *detail)
{
    snprintf(message, sizeof message,
             "ERROR: kaldix.dat is damaged or not KALDIX's datafile!\n%s\n\n", detail);
    return message;
}

}  // namespace

const char *check_datafile(DATAFILE *d)
{
    char detail[256];
    int count = 0;
    while (count < RESOURCE_COUNT && d[count].type != DAT_END)
        count++;
    if (count < RESOURCE_COUNT) {
        snprintf(detail, sizeof detail, "It holds %d objects where %d are needed.", count,
                 RESOURCE_COUNT);
        return damaged(detail);
    }
    for (int i = 0; i < RESOURCE_COUNT; i++) {
        const expected_object &e = expected[i];
        if (d[i].type != e.type || !d[i].dat) {
            snprintf(detail, sizeof detail, "Object %d, %s, is not %s.", i, e.what,
                     type_name(e.type));
            return damaged(detail);
        }
        if (e.type == DAT_PALETTE && d[i].size < (long)sizeof(PALETTE)) {
            snprintf(detail, sizeof detail, "Object %d, %s, has fewer than 256 colours.", i,
                     e.what);
            return damaged(detail);
        }
        if (e.type == DAT_FONT && text_height((FONT *)d[i].dat) > heading_font_max_height) {
            snprintf(detail, sizeof detail, "Object %d, %s, is taller than %d pixels.", i, e.what,
                     heading_font_max_height);
            return damaged(detail);
        }
        if (e.type != DAT_BITMAP)
            continue;
        BITMAP *b = (BITMAP *)d[i].dat;
        if (bitmap_color_depth(b) != 8) {
            snprintf(detail, sizeof detail, "Object %d, %s, is not a 256-colour picture.", i,
                     e.what);
            return damaged(detail);
        }
        if (e.max_w && (b->w != e.max_w || b->h != e.max_h)) {
            snprintf(detail, sizeof detail, "Object %d, %s, is %dx%d pixels instead of %dx%d.", i,
                     e.what, b->w, b->h, e.max_w, e.max_h);
            return damaged(detail);
        }
        if (b->w < e.min_w || b->h < e.min_h) {
            snprintf(detail, sizeof detail, "Object %d, %s, is %dx%d pixels, smaller than %dx%d.",
                     i, e.what, b->w, b->h, e.min_w, e.min_h);
            return damaged(detail);
        }
    }
    return nullptr;
}

namespace {

// Null when `path` is a plain file or nothing that opens (the load reports
// that; *opens tells which); else the message for a folder, a pipe or a
// device, on which the library's loader would wait for good (a pipe) or read
// nonsense.
const char *not_a_datafile(const char *path, bool *opens)
{
    const char *kind;
    int fd = open_plain_file(path, &kind);
    *opens = fd >= 0;
    if (kind) {
        snprintf(message, sizeof message,
                 "ERROR: kaldix.dat is not a file!\nIt is %s; KALDIX needs its datafile "
                 "'kaldix.dat' in this directory.\n\n",
                 kind);
        return message;
    }
    if (fd >= 0)
        close(fd);
    return nullptr;
}

const char crashed_message[] = "ERROR: kaldix.dat is damaged or not KALDIX's datafile!\n"
                               "Reading it crashed the datafile loader.\n\n";

const int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The loader crashed, possibly inside the allocator or on a stack it ran
// out of: nothing of the process can be trusted any more but write and
// _exit, which end it as quit_error would (message, status 1). Under X there
// is nothing to hand back: the server closes the window with the connection.
void loader_crashed(int)
{
    ssize_t written = write(STDOUT_FILENO, crashed_message, sizeof crashed_message - 1);
    (void)written;
    _exit(1);
}

}  // namespace

DATAFILE *load_datafile_guarded(const char *path, const char **refused)
{
    bool opens;
    *refused = not_a_datafile(path, &opens);
    if (*refused)
        return nullptr;
    // What stdout holds would otherwise be lost to _exit.
    fflush(stdout);
    // A crash in a recursion as deep as the file asks for leaves no stack
    // for the handler: it runs on a stack of its own.
    static char handler_stack[64 * 1024];
    stack_t own = {}, before_stack = {};
    own.ss_sp = handler_stack;
    own.ss_size = sizeof handler_stack;
    sigaltstack(&own, &before_stack);
    struct sigaction crash = {}, before[std::size(crash_signals)];
    crash.sa_handler = loader_crashed;
    crash.sa_flags = SA_ONSTACK;
    sigemptyset(&crash.sa_mask);
    for (size_t i = 0; i < std::size(crash_signals); i++)
        sigaction(crash_signals[i], &crash, &before[i]);

    DATAFILE *d = load_datafile(path);

    for (size_t i = 0; i < std::size(crash_signals); i++)
        sigaction(crash_signals[i], &before[i], nullptr);
    sigaltstack(&before_stack, nullptr);
    return d;
}
