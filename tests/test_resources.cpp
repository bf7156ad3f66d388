// The resource datafile as the library loads it, the load-time check that
// refuses a damaged or foreign one, and the pictures and palette the screen
// furniture relies on.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>
#include <vector>

#include "gry_writer.h"
#include "harness.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

class Resources : public KaldixTest {
protected:
    // A copy of the loaded datafile's entries that a test may damage; the
    // objects themselves stay those of the real file.
    std::vector<DATAFILE> entries()
    {
        std::vector<DATAFILE> v;
        for (int i = 0; datafil[i].type != DAT_END; i++)
            v.push_back(datafil[i]);
        return v;
    }
    static const char *check(std::vector<DATAFILE> v)
    {
        DATAFILE end{};
        end.type = DAT_END;
        v.push_back(end);
        return check_datafile(v.data());
    }
    // A scratch folder for files a test makes.
    std::string scratch()
    {
        std::string dir = game_dir + "scratch/";
        fs::create_directories(dir);
        return dir;
    }
};

// Perceived brightness in the VGA range 0..63.
double luma(const RGB &c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

int distance(const RGB &a, const RGB &b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST_F(Resources, LibraryLoadsSevenObjectsOfTheRightTypesAndSizes)
{
    DATAFILE *d = load_datafile(KALDIX_DATAFILE);
    ASSERT_NE(d, nullptr);
    int count = 0;
    while (d[count].type != DAT_END)
        count++;
    EXPECT_EQ(count, RESOURCE_COUNT);
    ASSERT_GE(count, RESOURCE_COUNT);

    const int types[RESOURCE_COUNT] = {DAT_BITMAP,  DAT_FONT,   DAT_PALETTE, DAT_BITMAP,
                                       DAT_PALETTE, DAT_BITMAP, DAT_BITMAP};
    for (int i = 0; i < RESOURCE_COUNT; i++) {
        EXPECT_EQ(d[i].type, types[i]) << "object " << i;
        EXPECT_NE(d[i].dat, nullptr) << "object " << i;
    }
    struct {
        int index, min_w, min_h, max_w, max_h;
    } sizes[] = {
        {POINTER_SPRITE, 10, 10, 64, 64},
        {TITLE_PICTURE, 640, 480, 640, 480},
        {COLOUR_CHART, 164, 164, 164, 164},
        {MESSAGE_BOX, 242, 26, 345,
         385},  // frames the text; stays on the 640x480 screen at (295, 95)
    };
    for (auto s : sizes) {
        BITMAP *b = (BITMAP *)d[s.index].dat;
        EXPECT_EQ(bitmap_color_depth(b), 8) << "object " << s.index;
        EXPECT_GE(b->w, s.min_w) << "object " << s.index;
        EXPECT_GE(b->h, s.min_h) << "object " << s.index;
        EXPECT_LE(b->w, s.max_w) << "object " << s.index;
        EXPECT_LE(b->h, s.max_h) << "object " << s.index;
    }
    EXPECT_EQ(check_datafile(d), nullptr);
    unload_datafile(d);
}

TEST_F(Resources, CheckRefusesMissingWrongOrMisshapenObjects)
{
    BITMAP *small_title = create_bitmap_ex(8, 320, 200);
    BITMAP *deep_chart = create_bitmap_ex(16, 164, 164);
    BITMAP *narrow_box = create_bitmap_ex(8, 200, 26);
    BITMAP *tiny_pointer = create_bitmap_ex(8, 9, 9);
    struct damage {
        const char *name;
        void (*apply)(std::vector<DATAFILE> &, BITMAP *const *);
        const char *mentions;
    } cases[] = {
        {"no objects", [](auto &v, auto) { v.clear(); }, "0 objects"},
        {"message box missing", [](auto &v, auto) { v.resize(6); }, "6 objects"},
        {"font and palette swapped", [](auto &v, auto) { std::swap(v[1], v[2]); }, "Object 1"},
        {"title and chart swapped", [](auto &v, auto) { std::swap(v[3], v[5]); }, "Object 3"},
        {"palettes where bitmaps belong", [](auto &v, auto) { v[6] = v[4]; }, "Object 6"},
        {"an object with no data", [](auto &v, auto) { v[0].dat = nullptr; }, "Object 0"},
        {"a short palette", [](auto &v, auto) { v[4].size = 16; }, "Object 4"},
        {"title of another size", [](auto &v, BITMAP *const *b) { v[3].dat = b[0]; }, "640x480"},
        {"chart not of 256 colours", [](auto &v, BITMAP *const *b) { v[5].dat = b[1]; },
         "Object 5"},
        {"message box too narrow", [](auto &v, BITMAP *const *b) { v[6].dat = b[2]; }, "Object 6"},
        {"pointer without pixel (9, 9)", [](auto &v, BITMAP *const *b) { v[0].dat = b[3]; },
         "Object 0"},
    };
    BITMAP *const spare[] = {small_title, deep_chart, narrow_box, tiny_pointer};
    for (const auto &c : cases) {
        std::vector<DATAFILE> v = entries();
        c.apply(v, spare);
        const char *msg = check(v);
        ASSERT_NE(msg, nullptr) << c.name;
        std::string m = msg;
        EXPECT_EQ(m.rfind("ERROR: kaldix.dat is damaged", 0), 0u) << c.name << ": " << m;
        EXPECT_NE(m.find(c.mentions), std::string::npos) << c.name << ": " << m;
        EXPECT_EQ(m.substr(m.size() - 2), "\n\n") << c.name;
    }
    EXPECT_EQ(check(entries()), nullptr);
    destroy_bitmap(small_title);
    destroy_bitmap(deep_chart);
    destroy_bitmap(narrow_box);
    destroy_bitmap(tiny_pointer);
}

TEST_F(Resources, CheckRefusesAFontTooTallForTheHelpScreen)
{
    // A font grabbed by the library from a grid of 60-pixel glyphs.
    std::string dir = scratch();
    BITMAP *grid = create_bitmap_ex(8, 1 + 16 * 61, 1 + 6 * 61);
    clear_to_color(grid, 255);
    for (int c = 0; c < 96; c++) {
        int x = 1 + (c % 16) * 61, y = 1 + (c / 16) * 61;
        rectfill(grid, x, y, x + 59, y + 59, 0);
        rectfill(grid, x + 10, y + 10, x + 49, y + 49, 1);
    }
    PALETTE pal;
    get_palette(pal);
    ASSERT_EQ(save_pcx((dir + "tall.pcx").c_str(), grid, pal), 0);
    destroy_bitmap(grid);
    FONT *tall = load_font((dir + "tall.pcx").c_str(), nullptr, nullptr);
    ASSERT_NE(tall, nullptr);
    ASSERT_GT(text_height(tall), 48);

    std::vector<DATAFILE> v = entries();
    v[1].dat = tall;
    const char *msg = check(v);
    ASSERT_NE(msg, nullptr);
    EXPECT_NE(std::string(msg).find("Object 1"), std::string::npos) << msg;
    destroy_font(tall);
}

TEST_F(Resources, CheckRefusesADatafileGrabbedInAnotherOrder)
{
#ifdef _WIN32
    GTEST_SKIP() << "it runs a tool of the host build, a Linux program";
#else
    // A datafile that the library's own `dat` made from a picture and a
    // palette in an order of its own: loadable, but not ours.
    std::string dir = scratch();
    BITMAP *pic = create_bitmap_ex(8, 640, 480);
    clear_to_color(pic, 7);
    PALETTE pal;
    get_palette(pal);
    std::string dat = dir + "foreign.dat";
    std::string grab = "dat -n0 -s1 -bpp 8 " + dat;
    const char *order[] = {"PAL", "BMP", "BMP", "PAL", "BMP", "BMP", "BMP"};
    for (int i = 0; i < 7; i++) {
        // `dat` names an object after its source file, so each needs its own
        std::string source = dir + "pic" + std::to_string(i) + ".pcx";
        ASSERT_EQ(save_pcx(source.c_str(), pic, pal), 0);
        std::string cmd = grab + " -t " + order[i] + " -a " + source + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    destroy_bitmap(pic);
    DATAFILE *d = load_datafile(dat.c_str());
    ASSERT_NE(d, nullptr);
    const char *msg = check_datafile(d);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(std::string(msg).rfind("ERROR: kaldix.dat is damaged", 0), 0u) << msg;
    unload_datafile(d);
#endif
}

#ifndef _WIN32  // for a case of a POSIX stack limit
// A datafile of `depth` datafiles, each the one object of the one around it:
// the library's loader goes one call deeper for each.
std::vector<uint8_t> nested_datafile(int depth)
{
    std::vector<uint8_t> f = {'s', 'l', 'h', '.', 'A', 'L', 'L', '.'};
    auto put = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            f.push_back((uint8_t)(v >> shift));
    };
    for (int i = 0; i < depth; i++) {
        put(1);
        f.insert(f.end(), {'F', 'I', 'L', 'E'});
        const uint32_t inside = (uint32_t)(depth - i - 1) * 16 + 4;
        put(inside);
        put(inside);
    }
    put(0);
    return f;
}
#endif

TEST_F(Resources, GuardedLoadEndsTheProgramWithAMessageWhereTheLoaderCrashes)
{
#ifdef _WIN32
    GTEST_SKIP() << "the loader is made to crash by a small stack limit (setrlimit)";
#else
    const char *refused = "unset";
    DATAFILE *d = load_datafile_guarded(KALDIX_DATAFILE, &refused);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(check_datafile(d), nullptr);
    unload_datafile(d);

    std::vector<uint8_t> whole = read_host_file(KALDIX_DATAFILE);
    ASSERT_GT(whole.size(), 1000u);
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        rlim_t stack;  // the stack the load may grow to; 0 leaves it as it is
    } cases[] = {
        // Cut short, the real file takes the loader down with it.
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + 1000), 0},
        // Nested deeper than the stack goes: the crash leaves no stack behind.
        {"nested deeper than the stack", nested_datafile(20000), 256 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch() + "crashing.dat";
        ASSERT_TRUE(write_bytes(path, c.bytes));
        exit_result r = run_to_exit([&] {
            if (c.stack) {
                const rlimit limit = {c.stack, c.stack};
                setrlimit(RLIMIT_STACK, &limit);
            }
            printf("before the load\n");
            const char *ignored;
            load_datafile_guarded(path.c_str(), &ignored);
            printf("the load returned\n");
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "before the load\n"
                            "ERROR: kaldix.dat is damaged or not KALDIX's datafile!\n"
                            "Reading it crashed the datafile loader.\n\n");
    }

    // The handlers before the load are the handlers after it.
    struct sigaction before, after;
    sigaction(SIGSEGV, nullptr, &before);
    d = load_datafile_guarded(KALDIX_DATAFILE, &refused);
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
    unload_datafile(d);

    fs::create_directory(scratch() + "folder.dat");
    EXPECT_EQ(load_datafile_guarded((scratch() + "folder.dat").c_str(), &refused), nullptr);
    EXPECT_STREQ(refused, "ERROR: kaldix.dat is not a file!\nIt is a folder; KALDIX needs its "
                          "datafile 'kaldix.dat' in this directory.\n\n");
    EXPECT_EQ(load_datafile_guarded((scratch() + "missing.dat").c_str(), &refused), nullptr);
    EXPECT_EQ(refused, nullptr) << "a missing datafile is left to the caller's message";
#endif
}

TEST_F(Resources, GuardedLoadRefusesAFolderAPipeOrADeviceWithoutWaiting)
{
#ifdef _WIN32
    GTEST_SKIP() << "named pipes, links to /dev and alarm are POSIX's";
#else
    const std::string dir = scratch();
    struct {
        const char *what;
        std::function<void(const std::string &)> make;
        const char *kind;
    } cases[] = {
        {"a folder", [](const std::string &p) { fs::create_directory(p); }, "a folder"},
        {"a named pipe", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         "a named pipe (FIFO)"},
        {"a link to a device",
         [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, "a device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "kaldix.dat";
        c.make(path);
        exit_result r = run_to_exit([&] {
            alarm(5);  // a wait for good ends the call with SIGALRM instead
            const char *m = nullptr;
            if (load_datafile_guarded(path.c_str(), &m) || !m)
                printf("loaded or not refused\n");
            else
                printf("%s", m);
            fflush(stdout);
            _exit(0);
        });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, std::string("ERROR: kaldix.dat is not a file!\nIt is ") + c.kind +
                                "; KALDIX needs its datafile 'kaldix.dat' in this directory.\n\n");
        fs::remove(path);
    }
#endif
}

TEST_F(Resources, InterfacePaletteSetsTheFurnitureColoursApart)
{
    const RGB *pal = RES_PALETTE(INTERFACE_PAL);
    for (int i = 0; i < 256; i++) {
        EXPECT_LE(pal[i].r, 63) << i;
        EXPECT_LE(pal[i].g, 63) << i;
        EXPECT_LE(pal[i].b, 63) << i;
    }

    std::vector<int> fixed = {0, 2, 5, 17, 23, 24, 31, 32, 40, 43};
    for (int base : {64, 100, 128, 144})
        for (int k = 0; k <= 10; k++)
            fixed.push_back(base + k);
    for (size_t i = 0; i < fixed.size(); i++)
        for (size_t j = i + 1; j < fixed.size(); j++)
            EXPECT_GE(distance(pal[fixed[i]], pal[fixed[j]]), 2)
                << "colours " << fixed[i] << " and " << fixed[j] << " look the same";

    // Each role's colour, against every other role's, clearly apart.
    const int roles[] = {0, 2, 5, 17, 23, 24, 31, 32, 40, 43, 64, 100, 110, 128, 138, 144, 154};
    for (int a : roles)
        for (int b : roles)
            if (a < b) {
                EXPECT_GE(distance(pal[a], pal[b]), 10) << "colours " << a << " and " << b;
            }

    // What is drawn on what: the foreground must stand out in brightness.
    struct pair {
        int fg, bg;
        double min_contrast;
    } on[] = {
        {0, 24, 25},  {64, 24, 15}, {23, 24, 8},  {31, 24, 8},  {17, 24, 15},  // buttons
        {2, 0, 30},   {40, 0, 40},  {32, 0, 30},  {43, 0, 30},                 // on black
        {40, 5, 40},  {32, 5, 30},  // text over its shadow
        {144, 0, 15}, {154, 0, 40}, {100, 0, 20}, {110, 0, 40},
    };
    for (auto p : on)
        EXPECT_GE(std::abs(luma(pal[p.fg]) - luma(pal[p.bg])), p.min_contrast)
            << "colour " << p.fg << " on " << p.bg;
    // The banner pulses on the grey panel in both its ramps: it must read there
    // at every step of the pulse.
    for (int k = 0; k <= 10; k++)
        for (int c : {64 + k, 128 + k})
            EXPECT_GE(std::abs(luma(pal[c]) - luma(pal[24])), 12) << "banner colour " << c;
    // The cycling ramps change at every step, so the pulse shows.
    for (int base : {64, 100, 128, 144})
        for (int k = 1; k <= 10; k++)
            if (base + k - 1 != 64) {  // 64 is also the buttons' highlight
                EXPECT_GT(luma(pal[base + k]), luma(pal[base + k - 1])) << base + k;
            }
}

TEST_F(Resources, ColourChartOffersEveryIndexAsAPatch)
{
    BITMAP *chart = RES_BITMAP(COLOUR_CHART);
    // A patch of at least 3x3 pixels of an index can be hit with the pointer.
    std::vector<bool> found(256, false);
    for (int y = 1; y < chart->h - 1; y++)
        for (int x = 1; x < chart->w - 1; x++) {
            int c = getpixel(chart, x, y);
            bool patch = true;
            for (int dy = -1; dy <= 1 && patch; dy++)
                for (int dx = -1; dx <= 1 && patch; dx++)
                    patch = getpixel(chart, x + dx, y + dy) == c;
            if (patch)
                found[c] = true;
        }
    for (int i = 0; i < 256; i++)
        EXPECT_TRUE(found[i]) << "index " << i << " cannot be picked";
}

TEST_F(Resources, PointerPointsWithItsPixelNineNine)
{
    BITMAP *p = RES_BITMAP(POINTER_SPRITE);
    EXPECT_NE(getpixel(p, 9, 9), 0);
    EXPECT_EQ(getpixel(p, 0, 0), 0);
    EXPECT_EQ(getpixel(p, p->w - 1, p->h - 1), 0);
    // Light strokes in a dark outline show over both light and dark pictures.
    const RGB *pal = RES_PALETTE(INTERFACE_PAL);
    double lightest = 0, darkest = 63;
    for (int y = 0; y < p->h; y++)
        for (int x = 0; x < p->w; x++)
            if (int c = getpixel(p, x, y)) {
                lightest = std::max(lightest, luma(pal[c]));
                darkest = std::min(darkest, luma(pal[c]));
            }
    EXPECT_GE(lightest, 50);
    EXPECT_LE(darkest, 20);
}

TEST_F(Resources, MessageBoxIsOpaqueAndDarkBehindItsTwoLines)
{
    BITMAP *box = RES_BITMAP(MESSAGE_BOX);
    const RGB *pal = RES_PALETTE(INTERFACE_PAL);
    // The text cells: 29 characters from (5, 5), two lines of 8 rows, in colour 40.
    for (int y = 5; y < 5 + 16; y++)
        for (int x = 5; x < 5 + 29 * 8; x++) {
            int c = getpixel(box, x, y);
            ASSERT_NE(c, 0) << "transparent at " << x << "," << y;
            ASSERT_GE(luma(pal[40]) - luma(pal[c]), 30) << "text hard to read at " << x << "," << y;
        }
}

TEST_F(Resources, HeadingFontDrawsOneLineInTheColourAsked)
{
    FONT *f = RES_FONT(HEADING_FONT);
    // The chooser heading from y 10 stays above the list frame at 97, the help
    // title from y 0 above the first help line at 48, both within the screen.
    EXPECT_LE(text_height(f), 48);
    EXPECT_GE(text_height(f), 9);  // larger than the 8x8 text it heads
    EXPECT_LE(text_length(f, "Choose a city to load"), 640);
    EXPECT_LE(text_length(f, "KALDIX v0.6i - by the KALDIX developers"), 640);

    BITMAP *b = create_bitmap_ex(8, 640, 64);
    clear_to_color(b, 0);
    textout_ex(b, f, "Choose a city to load", 0, 0, 32, -1);
    int inked = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            int c = getpixel(b, x, y);
            EXPECT_TRUE(c == 0 || c == 32) << "colour " << c << " at " << x << "," << y;
            if (c == 32) {
                inked++;
                EXPECT_LT(y, text_height(f));
            }
        }
    EXPECT_GT(inked, 200);
    destroy_bitmap(b);
}

TEST_F(Resources, TitleShowsUnderItsOwnPalette)
{
    BITMAP *t = RES_BITMAP(TITLE_PICTURE);
    const RGB *pal = RES_PALETTE(TITLE_PAL);
    // A picture, not a blank: many colours, bright ones among them.
    std::vector<bool> used(256, false);
    double brightest = 0;
    for (int y = 0; y < t->h; y++)
        for (int x = 0; x < t->w; x++) {
            int c = getpixel(t, x, y);
            used[c] = true;
            brightest = std::max(brightest, luma(pal[c]));
        }
    EXPECT_GE(std::count(used.begin(), used.end(), true), 64);
    EXPECT_GE(brightest, 55);
}

TEST_F(Resources, CommittedPicturesAreWhatTheToolDraws)
{
#ifdef _WIN32
    GTEST_SKIP() << "it runs a tool of the host build, a Linux program";
#else
    // The datafile is grabbed from the committed pictures; redrawing them must
    // give the same pixels and palettes, or the tool and data/ have drifted apart.
    std::string dir = scratch();
    std::string tool = std::string(KALDIX_BUILD_DIR) + "/make_resources " + dir;
    ASSERT_EQ(std::system(tool.c_str()), 0);
    const char *pictures[] = {"0_pointer.pcx",    nullptr, nullptr,
                              "3_title.pcx",      nullptr, "5_colour_chart.pcx",
                              "6_message_box.pcx"};
    for (int i = 0; i < RESOURCE_COUNT; i++) {
        if (!pictures[i])
            continue;
        PALETTE pal;
        BITMAP *drawn = load_pcx((dir + pictures[i]).c_str(), pal);
        ASSERT_NE(drawn, nullptr) << pictures[i];
        BITMAP *held = RES_BITMAP(i);
        ASSERT_EQ(drawn->w, held->w) << pictures[i];
        ASSERT_EQ(drawn->h, held->h) << pictures[i];
        int differ = 0;
        for (int y = 0; y < held->h; y++)
            differ += memcmp(drawn->line[y], held->line[y], (size_t)held->w) != 0;
        EXPECT_EQ(differ, 0) << pictures[i] << ": rows that differ";
        destroy_bitmap(drawn);
    }
    const char *palettes[][2] = {{"2_interface_palette.pcx", "2"}, {"4_title_palette.pcx", "4"}};
    for (auto &p : palettes) {
        PALETTE pal;
        BITMAP *swatch = load_pcx((dir + p[0]).c_str(), pal);
        ASSERT_NE(swatch, nullptr) << p[0];
        destroy_bitmap(swatch);
        const RGB *held = RES_PALETTE(atoi(p[1]));
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(distance(pal[i], held[i]), 0) << p[0] << " index " << i;
    }
#endif
}

}  // namespace
