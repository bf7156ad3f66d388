// Style and city files: the header checks on hand-made files, the load and
// what it leaves behind, the palette taken from the file, and the save that
// replaces a file only once the new one is whole on disk.

#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "gry_writer.h"
#include "harness.h"
#include "resources.h"
#include "stylefile.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the tests below. It builds on KaldixTest and adds helpers that turn a data file name
// into the form used in messages and list what lies in the data directory.
class StyleFile : public KaldixTest {
protected:
    // Some tests put failing or shortened calls into the global save_calls. Putting the real ones
    // back here, even after a failed assertion, keeps them out of the next test.
    void TearDown() override
    {
#ifndef _WIN32  // the POSIX save's calls
        save_calls = real_save_calls;
#endif
        KaldixTest::TearDown();
    }

    // The path as the program names a data file in its messages.
    std::string dos_path(const std::string &name) const
    {
        return std::string(gamepath) + "GTADATA\\" + name;
    }

    // Gives every entry of the data directory, folders included but not their contents. Comparing
    // the whole set shows a leftover temporary file or a second spelling of a name, which a check
    // for one file would miss.
    std::set<std::string> data_dir_names() const
    {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(data_dir))
            names.insert(e.path().filename().string());
        return names;
    }
};

// A header of the given words, zero-filled up to `total` bytes (cut when shorter).
std::vector<uint8_t> header_file(int32_t version, int32_t side, int32_t lid, int32_t aux,
                                 int32_t bit, size_t total)
{
    // The buffer starts with at least 52 bytes so that the five words have room whatever the
    // total; the resize at the end then cuts it. A total of 4 keeps just the version, and a total
    // of 2 keeps half of it.
    std::vector<uint8_t> f(std::max<size_t>(total, 52), 0);
    put_word(f, 0, version);
    put_word(f, 4, side);
    put_word(f, 8, lid);
    put_word(f, 12, aux);
    put_word(f, 16, bit);
    f.resize(total);
    return f;
}

// A complete style file whose bytes are all distinct from their neighbours'
// and whose palette entry n is (n % 64, (n + 21) % 64, (n + 42) % 64).
std::vector<uint8_t> patterned_style(int blocks, uint8_t seed)
{
    style_sections s;
    s.side_blocks = blocks;
    s.lid_blocks = 0;
    s.anim_size = 300;
    s.remap_size = 1000;
    std::vector<uint8_t> f = make_style_file(s);
    // Starts behind the 52 header bytes, which must stay valid for the file to load. A step of 13
    // between neighbours makes a shifted or repeated piece show up in a comparison, and the seed
    // keeps two files apart.
    for (size_t n = 52; n < style_palette_offset(s); n++)
        f[n] = (uint8_t)(n * 13 + seed);
    size_t p = style_palette_offset(s);
    // The three components of an entry lie 21 apart modulo 64, so swapped channels are noticed,
    // and all stay within 0 to 63, the range of a VGA palette.
    for (int n = 0; n < 256; n++) {
        f[p + 3 * n] = (uint8_t)(n % 64);
        f[p + 3 * n + 1] = (uint8_t)((n + 21) % 64);
        f[p + 3 * n + 2] = (uint8_t)((n + 42) % 64);
    }
    for (size_t n = p + 768; n < f.size(); n++)
        f[n] = (uint8_t)(n ^ seed);
    return f;
}

// Compares the palette now in effect with 256 expected entries. The filler byte is left out, since
// it carries no colour.
bool screen_palette_is(const RGB *expected)
{
    PALETTE shown;
    get_palette(shown);
    for (int n = 0; n < 256; n++)
        if (shown[n].r != expected[n].r || shown[n].g != expected[n].g ||
            shown[n].b != expected[n].b)
            return false;
    return true;
}

// ---- header checks -----------------------------------------------------------

struct header_case {
    const char *what;
    std::vector<uint8_t> bytes;
    int result;
    int real, blocks, bit;
};

TEST_F(StyleFile, HeaderCheckReadsTheWordsOfTheFileItself)
{
    // Each size is divided by 4096 before the sum: three times 6000 gives 1 + 1 + 1 = 3, where
    // 18000 / 4096 would give 4. Division rounds down, so -1, -4096 and 8192 give -1 - 1 + 2 = 0.
    // Dividing first also keeps three sizes of INT32_MAX from overflowing. A word that is cut off
    // counts as 0, while the whole words before it are still reported, even when the result is 0.
    const header_case cases[] = {
        {"whole blocks", header_file(325, 16384, 8192, 4096, 100, 52), 1, 325, 7, 100},
        {"remainders dropped one by one", header_file(325, 6000, 6000, 6000, 0, 60), 1, 325, 3, 0},
        {"negative sizes round down", header_file(325, -1, -4096, 8192, -52, 52), 1, 325, 0, -52},
        {"huge sizes", header_file(325, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 52), 1, 325,
         3 * (INT32_MAX >> 12), INT32_MAX},
        {"wrong version keeps what was read", header_file(324, 8192, 0, 0, 5, 52), 0, 324, 2, 5},
        {"empty", {}, 0, 0, 0, 0},
        {"only a version", header_file(325, 0, 0, 0, 0, 4), 0, 325, 0, 0},
        {"version in two bytes", header_file(325, 0, 0, 0, 0, 2), 0, 0, 0, 0},
        {"one byte short of the header", header_file(325, 4096, 0, 0, 0, 51), 0, 325, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // As after a good file: nothing of it may shine through.
        GRY.real = 325;
        GRY.blocks = 99;
        GRY.bit = 99;
        write_data_file("style001.gry", c.bytes);
        // The first path is the one for messages, with its backslash; the second is the one on the
        // host's disk.
        EXPECT_EQ(
            get_gry_info(dos_path("style001.gry").c_str(), (data_dir + "style001.gry").c_str()),
            c.result);
        EXPECT_EQ(GRY.real, c.real);
        EXPECT_EQ(GRY.blocks, c.blocks);
        EXPECT_EQ(GRY.bit, c.bit);
    }
}

TEST_F(StyleFile, FileShorterThanItsHeaderIsNotARealStyleFile)
{
    // Loading a good file first leaves 325 in GRY.real. A loader that judged the short files by
    // that old value would accept them.
    load_test_style(4, "good.gry");
    ASSERT_EQ(GRY.real, 325);
    // From length 4 on, the version word is complete and correct, so the length alone is the
    // reason to refuse the file. 51 is the longest that must still fail.
    for (size_t length : {0, 4, 20, 51}) {
        SCOPED_TRACE(length);
        write_data_file("short.gry", header_file(325, 4096, 0, 0, 0, length));
        exit_result r = run_to_exit([] { load_file_gry("short.gry"); });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "ERROR: " + dos_path("short.gry") + " is not a real .GRY file!\n");
    }
}

TEST_F(StyleFile, FatalMessagesOfTheLoaders)
{
    write_data_file("wrong.gry", header_file(331, 0, 0, 0, 0, 100));
    // Serves two cases: loaded as a style file it has the wrong version, and loaded as a city file
    // it leads to style number -1.
    write_data_file("city.cmp", make_city_file(-1));
    write_data_file("wrong.cmp", header_file(325, 0, 0, 0, 0, 100));
    write_data_file("short.cmp", {0x4b, 0x01, 0, 0});  // version 331 without its style byte
    fs::create_directory(data_dir + "dir.gry");
    // Windows has no named pipes in folders.
#ifndef _WIN32
    ASSERT_EQ(mkfifo((data_dir + "pipe.gry").c_str(), 0600), 0);
    // Opening a pipe for reading waits for a writer, and none comes here. A loader that opened it
    // like a plain file would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((data_dir + "pipe.cmp").c_str(), 0600), 0);
#endif

    // Each loader call stands beside the exact text it must print before it ends the program with
    // status 1. The calls are kept as functions so that the loop can hand them to run_to_exit one
    // at a time.
    struct {
        const char *what;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"missing style file", [] { load_file_gry("style001.gry"); },
         "ERROR: " + dos_path("style001.gry") + " NOT FOUND!!!\n"},
        {"missing city file", [] { load_file_cmp("nyc.cmp"); },
         "ERROR: " + dos_path("nyc.cmp") + " NOT FOUND!!!\n"},
        {"wrong style version", [] { load_file_gry("wrong.gry"); },
         "ERROR: " + dos_path("wrong.gry") + " is not a real .GRY file!\n"},
        {"a city file taken as a style file", [] { load_file_gry("city.cmp"); },
         "ERROR: " + dos_path("city.cmp") + " is not a real .GRY file!\n"},
        {"a folder named like a style file", [] { load_file_gry("dir.gry"); },
         "ERROR: " + dos_path("dir.gry") + " is not a real .GRY file!\n"},
#ifndef _WIN32
        {"a pipe named like a style file, which would block a read",
         [] { load_file_gry("pipe.gry"); },
         "ERROR: " + dos_path("pipe.gry") + " is not a real .GRY file!\n"},
        {"a pipe named like a city file", [] { load_file_cmp("pipe.cmp"); },
         "ERROR: " + dos_path("pipe.cmp") + " is not a real .CMP file!\n"},
#endif
        {"wrong city version", [] { load_file_cmp("wrong.cmp"); },
         "ERROR: " + dos_path("wrong.cmp") + " is not a real .CMP file!\n"},
        {"city file without its style number", [] { load_file_cmp("short.cmp"); },
         "ERROR: " + dos_path("short.cmp") + " is not a real .CMP file!\n"},
        {"negative style number", [] { load_file_cmp("city.cmp"); },
         "ERROR: " + dos_path("style00-1.gry") + " NOT FOUND!!!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        exit_result r = run_to_exit(c.call);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, c.message);
    }
}

// ---- names and paths -----------------------------------------------------------

TEST_F(StyleFile, ShownDataPathFillsItsBufferToTheLastCharacterAndNoFurther)
{
    const std::string dir(gamepath);
    // What remains for the name after the terminating zero, the game path and the 8 characters of
    // "GTADATA\". With a buffer of 256 and a game path of 20 characters that is 256 - 1 - 20 - 8 =
    // 227. The sum is unsigned, so it relies on a game path short enough to leave room.
    const size_t room = DATA_PATH_SIZE - 1 - dir.size() - strlen("GTADATA\\");
    const std::string fits(room, 'a'), too_long(room + 1, 'a');

    char out[DATA_PATH_SIZE];
    shown_data_path(out, sizeof out, fits.c_str());
    EXPECT_EQ(std::string(out), dos_path(fits));
    EXPECT_EQ(strlen(out), (size_t)DATA_PATH_SIZE - 1);

    // One character more must end the program rather than shorten the path, since a shortened path
    // could name another file.
    exit_result r = run_to_exit([&] {
        char path[DATA_PATH_SIZE];
        shown_data_path(path, sizeof path, too_long.c_str());
    });
    EXPECT_EQ(r.status, 1);
    // The message shows as much of the path as the buffer holds, followed by three dots.
    EXPECT_EQ(r.output, "ERROR: The path " + dos_path(too_long).substr(0, DATA_PATH_SIZE - 1) +
                            "... is too long!\nA path may have at most 255 characters.\n");
}

TEST_F(StyleFile, NameLongerThan255IsRefusedNotShortened)
{
    const std::string name = std::string(252, 'n') + ".gry";  // 256 characters
    // The whole path is too long as well, so the expected text also shows that the name is checked
    // before the path.
    exit_result r = run_to_exit([&] { load_file_gry(name.c_str()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "ERROR: The file name " + name.substr(0, 255) +
                            "... is too long!\nA file name may have at most 255 characters.\n");
}

TEST_F(StyleFile, LongestNameThatFitsThePathIsKeptWhole)
{
    // A game directory so short that a name of 255 - 9 characters fits the path.
    fs::path cwd = fs::current_path();
    // With an empty gamepath the data directory is looked up relative to the current one, so the
    // process has to stand in the game directory during the load. The old directory is put back
    // before the result is checked.
    fs::current_path(game_dir);
    snprintf(gamepath, sizeof gamepath, "%s", "");
    const std::string name = std::string(243, 'x') + ".gry";  // 247 + "GTADATA\" = 255
    write_data_file(name, patterned_style(4, 1));
    load_file_gry(name.c_str());
    fs::current_path(cwd);
    EXPECT_EQ(std::string(GRY.name), name);
}

// ---- loading -----------------------------------------------------------------

TEST_F(StyleFile, LoadReadsTheWholeFileAndResetsTheView)
{
    // The two files differ in block count, length and seed, so anything kept from the first load
    // is visible after the second.
    const std::vector<uint8_t> first = patterned_style(6, 1), second = patterned_style(9, 2);
    write_data_file("style001.gry", first);
    write_data_file("style002.gry", second);
    PALETTE before;
    get_palette(before);

    load_file_gry("style001.gry");
    ASSERT_EQ(GRY.len, (long)first.size());
    EXPECT_EQ(std::vector<uint8_t>(mem, mem + GRY.len), first);
    EXPECT_EQ(std::string(GRY.name), "style001.gry");
    EXPECT_EQ(GRY.loaded, 1);
    // The count is the one from the header, not rounded up to 8. Rounding to rows of four happens
    // only when the palette is looked up.
    EXPECT_EQ(GRY.blocks, 6);
    EXPECT_EQ(GRY.bit, 300);

    // Puts the state a user would leave behind in place: a scrolled view, the edited mark and a
    // changed byte in the buffer. The next load must clear all of it.
    scrpos = 5000;
    file_edited = 1;
    mem[100] ^= 0xff;
    load_file_gry("style002.gry");
    ASSERT_EQ(GRY.len, (long)second.size());
    EXPECT_EQ(std::vector<uint8_t>(mem, mem + GRY.len), second);
    EXPECT_EQ(std::string(GRY.name), "style002.gry");
    EXPECT_EQ(GRY.blocks, 9);
    // The view starts at 52, the first byte behind the header.
    EXPECT_EQ(scrpos, 52);
    EXPECT_EQ(file_edited, 0);
    EXPECT_TRUE(screen_palette_is(before)) << "a load leaves the screen palette alone";
}

TEST_F(StyleFile, CityFileLoadsTheStyleFileItNames)
{
    write_data_file("style001.gry", patterned_style(4, 1));
    const std::vector<uint8_t> style2 = patterned_style(5, 2);
    write_data_file("style002.gry", style2);
    std::vector<uint8_t> city = make_city_file(2, 500);
    // The style number is the single byte at offset 4. Were it read as two bytes, 2 and 1 would
    // give 258 and the wrong file would be sought.
    city[5] = 1;  // map data that looks like another style number
    write_data_file("sanb.cmp", city);

    load_file_gry("style001.gry");
    scrpos = 7000;
    file_edited = 1;
    load_file_cmp("sanb.cmp");
    EXPECT_EQ(GFXSET, 2);
    EXPECT_EQ(std::string(GRY.name), "style002.gry");
    EXPECT_EQ(GRY.len, (long)style2.size());
    EXPECT_EQ(std::vector<uint8_t>(mem, mem + GRY.len), style2);
    EXPECT_EQ(scrpos, 52);
    EXPECT_EQ(file_edited, 0);
}

// The digits follow a fixed "style00" without padding: 12 gives style0012.gry, 0 gives
// style000.gry and -1 gives style00-1.gry. A negative number is no error in itself; the load
// succeeds when such a file exists.
TEST_F(StyleFile, StyleNumberIsFormattedAsASignedNumber)
{
    for (int number : {12, 0, -1}) {
        SCOPED_TRACE(number);
        char name[32];
        snprintf(name, sizeof name, "style00%d.gry", number);
        write_data_file(name, patterned_style(4, (uint8_t)number));
        write_data_file("city.cmp", make_city_file(number));
        load_file_cmp("city.cmp");
        EXPECT_EQ(std::string(GRY.name), name);
        EXPECT_EQ(GFXSET, number);
    }
}

// ---- the palette -----------------------------------------------------------------

TEST_F(StyleFile, PaletteOffsetRoundsTheBlocksUpToWholeRows)
{
    const struct {
        int blocks, bit;
        int64_t offset;
    } cases[] = {
        {7, 0, 52 + 8 * 4096},
        {8, 10, 52 + 8 * 4096 + 10},
        {5, 0, 52 + 8 * 4096},
        {9, 0, 52 + 12 * 4096},
        {0, 0, 52},
        {-5, 0, 52 - 4 * 4096},
        {-1, 0, 52},
        {-4, -52, -4 * 4096},
        {3 * (INT32_MAX >> 12), INT32_MAX, 52 + 4096 * (int64_t)1572864 + INT32_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.blocks);
        GRY.blocks = c.blocks;
        GRY.bit = c.bit;
        EXPECT_EQ(palette_offset(), c.offset);
    }
}

TEST_F(StyleFile, PaletteComesFromTheFileUnscaled)
{
    // Blocks of 16384, 8192 and 4096 bytes: 7 blocks, palette after 8.
    style_sections s;
    s.side_blocks = 4;
    s.lid_blocks = 2;
    s.aux_blocks = 1;
    s.anim_size = 77;
    std::vector<uint8_t> f = make_style_file(s);
    // The seven blocks fill two rows of four, so the palette lies at 52 + 32768 + 77 = 32897. The
    // offset is written out here so that it does not depend on the helper checked next.
    const size_t p = 52 + 8 * 4096 + 77;
    ASSERT_EQ(style_palette_offset(s), p);
    // Neighbouring bytes differ by 5 modulo 64, so a palette read one byte off or with swapped
    // channels fails.
    for (int n = 0; n < 768; n++)
        f[p + n] = (uint8_t)((n * 5 + 3) % 64);
    write_data_file("style001.gry", f);
    load_file_gry("style001.gry");
    // The file holds three bytes per entry and none for the filler. A marker set beforehand shows
    // whether the copy into tp touches that field.
    for (int n = 0; n < 256; n++)
        tp[n].filler = 9;

    get_files_palette();
    PALETTE shown;
    get_palette(shown);
    for (int n = 0; n < 256; n++) {
        ASSERT_EQ(shown[n].r, f[p + 3 * n]) << n;
        ASSERT_EQ(shown[n].g, f[p + 3 * n + 1]) << n;
        ASSERT_EQ(shown[n].b, f[p + 3 * n + 2]) << n;
        ASSERT_EQ(tp[n].filler, 9) << "filler is not the file's";
    }
}

// The palette is taken from the file only if all its 768 bytes lie inside; otherwise the interface
// palette is shown. The cases stand on both sides of each limit.
TEST_F(StyleFile, PaletteOutsideTheFileGivesTheInterfacePalette)
{
    // This is 52 + 16384 = 16436, so a complete file has 17204 bytes. A stretch of 1 needs 17205
    // and fails. A stretch of -16436 puts the palette at offset 0, which is still inside, and one
    // less puts it at -1.
    const size_t p = 52 + 4 * 4096;  // one row of blocks, no stretch
    const struct {
        const char *what;
        int32_t side, bit;
        size_t total;
        bool from_file;
    } cases[] = {
        {"palette ends at the file's end", 4 * 4096, 0, p + 768, true},
        {"one byte missing", 4 * 4096, 0, p + 767, false},
        {"stretch past the end", 4 * 4096, 1, p + 768, false},
        {"before the file's start", 4 * 4096, -(int32_t)p - 1, p + 768, false},
        {"at the very start", 4 * 4096, -(int32_t)p, p + 768, true},
        {"huge sizes", INT32_MAX, INT32_MAX, p + 768, false},
        {"negative sizes", INT32_MIN, 0, p + 768, false},
    };
    PALETTE file_palette;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> f = header_file(325, c.side, 0, 0, c.bit, c.total);
        // Values below 61 are valid palette components, and 61 shares no factor with 3, so the
        // pattern does not line up with the entries.
        for (size_t n = 52; n < f.size(); n++)
            f[n] = (uint8_t)(n % 61);
        write_data_file("style001.gry", f);
        load_file_gry("style001.gry");
        // Blackens the screen first, so that the palette of the case before cannot pass for the
        // result of this one.
        set_palette(black_palette);
        get_files_palette();
        if (c.from_file) {
            const int64_t at = palette_offset();
            for (int n = 0; n < 256; n++)
                file_palette[n] = RGB{f[at + 3 * n], f[at + 3 * n + 1], f[at + 3 * n + 2], 0};
            EXPECT_TRUE(screen_palette_is(file_palette));
        } else {
            EXPECT_TRUE(screen_palette_is(RES_PALETTE(INTERFACE_PAL)));
        }
    }
}

TEST_F(StyleFile, NoFileLoadedGivesTheInterfacePaletteAndLeavesTpAlone)
{
    // A recognisable entry shows that the fallback goes to the screen without overwriting tp.
    tp[3] = RGB{1, 2, 3, 4};
    set_palette(black_palette);
    get_files_palette();
    EXPECT_TRUE(screen_palette_is(RES_PALETTE(INTERFACE_PAL)));
    EXPECT_EQ(tp[3].r, 1);
    EXPECT_EQ(tp[3].b, 3);
}

// ---- saving ------------------------------------------------------------------

TEST_F(StyleFile, SaveWritesTheBufferByteForByte)
{
    const std::vector<uint8_t> original = patterned_style(8, 3);
    write_data_file("style001.gry", original);
    load_file_gry("style001.gry");

    ASSERT_EQ(save_file("style001.gry"), 1);
    EXPECT_EQ(read_data_file("style001.gry"), original);

    // Changes the first byte behind the header and the last byte of the file, so a save that
    // dropped either end would be caught.
    mem[52] ^= 0x5a;
    mem[GRY.len - 1] ^= 0x01;
    ASSERT_EQ(save_file("temp.gry"), 1);
    std::vector<uint8_t> changed = original;
    changed[52] ^= 0x5a;
    changed.back() ^= 0x01;
    EXPECT_EQ(read_data_file("temp.gry"), changed);
    // Saving under another name must leave the loaded file as it was.
    EXPECT_EQ(read_data_file("style001.gry"), original);
    EXPECT_EQ(data_dir_names(), (std::set<std::string>{"style001.gry", "temp.gry"}));
}

TEST_F(StyleFile, SaveKeepsThePermissionBitsOfTheTarget)
{
#ifdef _WIN32
    GTEST_SKIP() << "permission bits are POSIX's";
#else
    load_test_style(4);
    const std::string target = data_dir + "style001.gry";
    // None of these equals 0644, the mode a new file gets under the usual mask, so a save that
    // replaced the file without carrying its mode over would fail each time.
    for (mode_t mode : {0640, 0604, 0755}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        ASSERT_EQ(save_file("style001.gry"), 1);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }

    // A new file gets what any newly created file would.
    const mode_t mask = umask(022);
    ASSERT_EQ(save_file("temp.gry"), 1);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((data_dir + "temp.gry").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
#endif
}

TEST_F(StyleFile, SaveReplacesAFileWhoseNameDiffersInCase)
{
    const std::vector<uint8_t> original = patterned_style(4, 4);
    write_data_file("STYLE001.GRY", original);
    load_file_gry("style001.gry");
    mem[60] ^= 0xff;

    ASSERT_EQ(save_file("style001.gry"), 1);
    // The save has to find the existing spelling and replace that file. On a file system that
    // tells case apart, writing the name as given would leave two files here.
    EXPECT_EQ(data_dir_names(), std::set<std::string>{"STYLE001.GRY"});
    std::vector<uint8_t> expected = original;
    expected[60] ^= 0xff;
    EXPECT_EQ(read_data_file("STYLE001.GRY"), expected);
}

TEST_F(StyleFile, FailedSaveLeavesTheOriginalWholeAndNoTemporaryFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "the failing steps are calls of the POSIX save (save_ops)";
#else
    const std::vector<uint8_t> original = patterned_style(8, 5);
    write_data_file("style001.gry", original);
    load_file_gry("style001.gry");
    // Every byte behind the header now differs from the file on disk, so even a partly written
    // save would show in the comparison.
    for (size_t n = 52; n < (size_t)GRY.len; n++)
        mem[n] ^= 0xff;
    save_calls = failing_save_calls;

    // The steps are listed in the order in which a save takes them, from creating the temporary
    // file to renaming it over the target.
    const std::pair<const char *, save_step> steps[] = {{"create", save_step::create},
                                                        {"write", save_step::write},
                                                        {"sync", save_step::sync},
                                                        {"close", save_step::close},
                                                        {"rename", save_step::rename}};
    for (const auto &[what, step] : steps) {
        SCOPED_TRACE(what);
        failing_step = step;
        EXPECT_EQ(save_file("style001.gry"), 0);
        EXPECT_EQ(read_data_file("style001.gry"), original);
        // Here the target does not exist yet, so a failure must leave neither it nor a temporary
        // file behind.
        EXPECT_EQ(save_file("temp.gry"), 0);
        EXPECT_EQ(data_dir_names(), std::set<std::string>{"style001.gry"});
    }

    // With no step failing, the same buffer saves correctly, so the failures before it did no
    // lasting harm.
    failing_step = save_step::none;
    EXPECT_EQ(save_file("style001.gry"), 1);
    EXPECT_EQ(read_data_file("style001.gry"), std::vector<uint8_t>(mem, mem + GRY.len));
#endif
}

TEST_F(StyleFile, SaveGoesOnAfterAShortWrite)
{
#ifdef _WIN32
    GTEST_SKIP() << "the short write is a call of the POSIX save (save_ops)";
#else
    const std::vector<uint8_t> original = patterned_style(8, 6);
    write_data_file("style001.gry", original);
    load_file_gry("style001.gry");
    // Takes at most 1000 bytes per call, as a real write may. The blocks alone are 32768 bytes, so
    // the save must call it at least 33 times and move on by the count returned each time.
    save_calls.write = [](int fd, const void *b, size_t n) {
        return write(fd, b, std::min<size_t>(n, 1000));
    };
    ASSERT_EQ(save_file("temp.gry"), 1);
    EXPECT_EQ(read_data_file("temp.gry"), original);
#endif
}

TEST_F(StyleFile, SaveWhosePathDoesNotFitFailsWithoutEndingTheProgram)
{
    load_test_style(4, "a.gry");
    // Room for the loaded name but not for the temporary file's.
    const size_t room = DATA_PATH_SIZE - 1 - strlen("GTADATA\\") - strlen("temp.gry") + 1;
    snprintf(gamepath, sizeof gamepath, "%s", std::string(room, 'd').c_str());
    EXPECT_EQ(save_file("temp.gry"), 0);
}

TEST_F(StyleFile, SaveIntoAMissingDataDirectoryFails)
{
    load_test_style(4);
    fs::remove_all(data_dir);
    EXPECT_EQ(save_file("style001.gry"), 0);
    // The save must not create the missing directory either.
    EXPECT_FALSE(fs::exists(data_dir));
}

}  // namespace

// ---- the demo game directory and the large files of make_gry -------------------

int32_t word_of(const std::vector<uint8_t> &f, size_t at)
{
    // Puts a little-endian word together. Each byte is made unsigned before the shift, since a
    // byte of 128 or more shifted by 24 would not fit a signed int. The caller must make sure that
    // four bytes exist at the offset.
    return (int32_t)((uint32_t)f[at] | (uint32_t)f[at + 1] << 8 | (uint32_t)f[at + 2] << 16 |
                     (uint32_t)f[at + 3] << 24);
}

// The thirteen header words describe the file as the game lays it out: block
// areas of whole blocks padded to rows of four, the palette of 768 bytes in
// the VGA range, the sections after it, and nothing left over.
void expect_game_layout(const std::vector<uint8_t> &f)
{
    // The words are read up to byte 51, so a shorter file must stop here. A failed ASSERT leaves
    // only this function; the calling test goes on.
    ASSERT_GE(f.size(), 52u);
    EXPECT_EQ(word_of(f, 0), 325);
    int64_t blocks = 0;
    for (size_t at : {4, 8, 12}) {
        EXPECT_EQ(word_of(f, at) % 4096, 0) << at;
        blocks += word_of(f, at) / 4096;
    }
    EXPECT_EQ(word_of(f, 20), 768);
    // The game pads the blocks to rows of four, so 7 blocks take the room of 8. The stretch in the
    // word at 16 comes after them and before the palette.
    int64_t end = 52 + 4096 * ((blocks + 3) / 4 * 4) + word_of(f, 16);
    const int64_t palette = end;
    // Adds the palette and the seven sections after it, whose sizes fill the rest of the header.
    for (size_t at = 20; at < 52; at += 4)
        end += word_of(f, at);
    EXPECT_EQ(end, (int64_t)f.size());
    // Must hold before the loop below, which reads these bytes.
    ASSERT_LE(palette + 768, (int64_t)f.size());
    for (int n = 0; n < 768; n++)
        ASSERT_LE(f[palette + n], 63) << "palette byte " << n;
}

TEST_F(StyleFile, DemoCitiesLeadToDemoStylesLaidOutAsTheGameLaysThemOut)
{
    // Points the program at the demo directory made by the build instead of the fixture's own. The
    // forward slash at the end is needed because the data directory's name is appended directly.
    snprintf(gamepath, sizeof gamepath, "%s/demo/", KALDIX_BUILD_DIR);
    const std::pair<const char *, const char *> cities[] = {
        {"nyc.cmp", "style001.gry"}, {"sanb.cmp", "style002.gry"}, {"miami.cmp", "style003.gry"}};
    for (const auto &[city, style] : cities) {
        SCOPED_TRACE(city);
        const std::vector<uint8_t> f =
            read_host_file(std::string(KALDIX_BUILD_DIR) + "/demo/GTADATA/" + style);
        expect_game_layout(f);
        load_file_cmp(city);
        EXPECT_EQ(std::string(GRY.name), style);
        EXPECT_EQ(std::vector<uint8_t>(mem, mem + GRY.len), f);

        // The sprite page lies on rows of the view, so its pictures stand upright.
        int64_t sprites = palette_offset() + 768;
        // Adds the five sections between the palette and the sprite page, whose own size is the
        // word at 44. The view shows 256 bytes per row from offset 52, so both the start and the
        // size of the page must be multiples of 256 from there.
        for (size_t at = 24; at < 44; at += 4)
            sprites += word_of(f, at);
        EXPECT_EQ((sprites - 52) % 256, 0);
        EXPECT_EQ(word_of(f, 44) % 256, 0);

        set_palette(black_palette);
        get_files_palette();
        PALETTE shown;
        get_palette(shown);
        EXPECT_EQ(shown[0].r + shown[0].g + shown[0].b, 0) << "index 0 is black";
        // A palette rejected as outside the file would bring up the interface palette, so this
        // shows that the colours came from the style file.
        EXPECT_FALSE(screen_palette_is(RES_PALETTE(INTERFACE_PAL)));
    }
}

TEST_F(StyleFile, LargeFileOfMakeGryHasExactlyTheSizeAskedFor)
{
#ifdef _WIN32
    GTEST_SKIP() << "it runs a tool of the host build, a Linux program";
#else
    const std::string path = data_dir + "big.gry";
    const std::string command = std::string(KALDIX_BUILD_DIR) + "/make_gry big " + path + " 3";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    const std::vector<uint8_t> f = read_host_file(path);
    // The argument 3 counts units of 1 << 20 bytes, which makes 3145728 bytes in all.
    EXPECT_EQ(f.size(), (size_t)3 << 20);
    expect_game_layout(f);
    load_file_gry("big.gry");
    EXPECT_EQ(GRY.len, 3L << 20);
#endif
}

namespace {

// On POSIX systems a backslash is an ordinary character in a file name, so "a\b.gry" and "a/b.gry"
// are two files. The byte at offset 60 tells which of them was opened.
TEST_F(StyleFile, NameGivenToTheLoaderIsAFileNameNeverADosPath)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes no backslash or control byte in a file name";
#else
    std::vector<uint8_t> own = make_style_file(style_sections{});
    own[60] = 0x11;
    std::vector<uint8_t> dos = own;
    dos[60] = 0x22;
    write_data_file("a\\b.gry", own);
    fs::create_directory(data_dir + "a");
    write_data_file("a/b.gry", dos);
    write_data_file("Mixed.Gry", own);

    // Names that differ only in case still find the file, and GRY.name then takes the spelling on
    // disk. A later save through GRY.name so reaches the same file.
    struct {
        const char *given;
        const char *name;  // GRY.name afterwards: the file as it stands
        uint8_t byte;
    } cases[] = {
        {"a\\b.gry", "a\\b.gry", 0x11},
        {"A\\B.GRY", "a\\b.gry", 0x11},
        {"mixed.gry", "Mixed.Gry", 0x11},
        {"a/b.gry", "a/b.gry", 0x22},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        load_file_gry(c.given);
        EXPECT_STREQ(GRY.name, c.name);
        EXPECT_EQ(mem[60], c.byte);
    }

    // The save writes the file that was loaded, and only that one.
    load_file_gry("A\\B.GRY");
    mem[60] = 0x33;
    ASSERT_EQ(save_file(GRY.name), 1);
    EXPECT_EQ(read_data_file("a\\b.gry")[60], 0x33);
    EXPECT_EQ(read_data_file("a/b.gry"), dos);
    // The folder "a" appears as one entry because the listing does not go into it.
    EXPECT_EQ(data_dir_names(), (std::set<std::string>{"a\\b.gry", "a", "Mixed.Gry"}));
#endif
}

TEST_F(StyleFile, ListedNameIsTakenExactlyAsListed)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows' file system finds a name in any case itself";
#else
    write_data_file("STYLE001.GRY", make_style_file(style_sections{}));
    // Listed as "style001.gry", then gone: the other spelling is not it.
    exit_result r = run_to_exit([] { load_file_gry("style001.gry", spelling::as_listed); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "ERROR: " + dos_path("style001.gry") + " NOT FOUND!!!\n");
    // No city file exists here in any case, so this checks that the message repeats the name
    // exactly as it was passed.
    r = run_to_exit([] { load_file_cmp("nyc.CMP", spelling::as_listed); });
    EXPECT_EQ(r.output, "ERROR: " + dos_path("nyc.CMP") + " NOT FOUND!!!\n");
#endif
}

}  // namespace
