// The PNG export and import: a round trip changes nothing, an independent
// writer's changes arrive index for index, or by colour where the palette or
// the kind of picture changed, the palette is the one the screen shows, the
// export's record puts the pixels back where they came from, and every bad
// input is refused with the file left whole.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "gry_writer.h"
#include "harness.h"
#include "png_testing.h"
#include "pngio.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

// A 256-wide indexed picture of `height` rows whose pixel n is index_of(n),
// with the given palette (greys 0..255 when none is given).
test_png indexed(png_uint_32 height, const std::function<uint8_t(size_t)> &index_of,
                 std::vector<png_color> palette = {})
{
    test_png p;
    p.height = height;
    // The condition tests the parameter, not p.palette, so the grey ramp is built only when the
    // caller gave no palette. A given palette may be shorter than 256 entries, and nothing here
    // checks that index_of stays inside it, which lets a test build a picture with an index past
    // its palette.
    for (int n = 0; palette.empty() && n < 256; n++)
        p.palette.push_back(png_color{(png_byte)n, (png_byte)n, (png_byte)n});
    if (!palette.empty())
        p.palette = palette;
    // The width is left at test_png's default, and this size assumes that default to be 256. A
    // caller that wants another width sets it afterwards and resizes the pixels to match, as the
    // 255 and 512 wide cases do.
    p.pixels.resize((size_t)height * 256);
    for (size_t n = 0; n < p.pixels.size(); n++)
        p.pixels[n] = index_of(n);
    return p;
}

// The offset of the first byte of a chunk's data, of the first chunk of this type.
size_t chunk_data(const std::vector<uint8_t> &png, const char *type)
{
    // The first 8 bytes are the PNG signature; chunks follow it without gaps. The loop needs 8
    // readable bytes, for a chunk's length and type, before it looks at them.
    size_t at = 8;
    while (at + 8 <= png.size()) {
        // PNG stores its numbers with the high byte first, so bytes 0, 0, 1, 4 mean 260.
        uint32_t len = (uint32_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (memcmp(&png[at + 4], type, 4) == 0)
            return at + 8;
        // The length field counts the data alone. Length, type and checksum add 4 bytes each, so a
        // chunk with 13 bytes of data takes 25 in the file.
        at += 12 + len;
    }
    // 0 stands for "not found". It cannot be a real result, as the first chunk's data begins at
    // byte 16. Callers that subtract 8 to reach the chunk's start must know that the chunk is
    // there.
    return 0;
}

// The chunk (length, type, data, checksum) that starts at `at`.
std::vector<uint8_t> chunk_at(const std::vector<uint8_t> &png, size_t at)
{
    // Here `at` is the position of the length field, 8 bytes before what chunk_data returns.
    uint32_t len = (uint32_t)png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    return std::vector<uint8_t>(png.begin() + (long)at, png.begin() + (long)(at + 12 + len));
}

// Puts a new height into the IHDR and makes its checksum right again.
void declare_height(std::vector<uint8_t> &png, uint32_t height)
{
    // IHDR data is 13 bytes: the width in bytes 0 to 3, the height in 4 to 7, then five single
    // bytes. The checksum follows at byte 13.
    size_t d = chunk_data(png, "IHDR");
    for (int i = 0; i < 4; i++)
        png[d + 4 + i] = (uint8_t)(height >> (24 - 8 * i));
    // A chunk's checksum covers its type and data but not its length, so it starts 4 bytes before
    // the data and runs for 17 bytes. Without the new checksum a reader would stop at the damaged
    // header and the declared height would go untested.
    uint32_t crc = (uint32_t)crc32(0, &png[d - 4], 4 + 13);
    for (int i = 0; i < 4; i++)
        png[d + 13 + i] = (uint8_t)(crc >> (24 - 8 * i));
}

// What the widening must give for a 6-bit value: the value's bits repeated
// into the low bits, the way an 8-bit component is made from 6 bits.
unsigned widened(unsigned v) { return v << 2 | v >> 4; }

// Exports and imports with the same job and compares the whole messages, so a change of wording
// fails here first. The empty standard error of the import also shows that the zero fill of the
// last row draws no warning.
TEST_F(PngTest, RoundTripChangesNoByte)
{
    ASSERT_EQ(run(export_png, job()), 0) << err;
    EXPECT_EQ(out, "Exported " + style_path + " to " + png_path + ": offset 52, " +
                       std::to_string(rows_from(52)) +
                       " rows of 256 bytes, the file's own palette\n");
    EXPECT_EQ(err, "");
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_EQ(out, "Imported " + png_path + " into " + style_path + ": offset 52, " +
                       std::to_string(rows_from(52)) + " rows of 256 bytes, 0 bytes changed\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_data_file("style001.gry"), style);
}

// Compares the picture with the style bytes in memory through the test's own PNG reader, so an
// error that export and import share, and that a round trip would cancel out, still shows.
TEST_F(PngTest, ExportHoldsTheBytesFromOffset52AndFillsTheLastRowWithZero)
{
    ASSERT_EQ(run(export_png, job()), 0) << err;
    test_png p;
    ASSERT_TRUE(read_test_png(png_path, p));
    EXPECT_EQ(p.width, 256u);
    EXPECT_EQ((int64_t)p.height, rows_from(52));
    EXPECT_EQ(p.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(p.depth, 8);
    ASSERT_EQ(p.pixels.size(), (size_t)rows_from(52) * 256);
    const size_t data = style.size() - 52;
    // With a whole number of rows there would be no fill, and the check for zeros below would pass
    // over an empty range.
    ASSERT_NE(data % 256, 0u) << "the fixture must end inside a row";
    EXPECT_TRUE(std::equal(style.begin() + 52, style.end(), p.pixels.begin()));
    EXPECT_TRUE(
        std::all_of(p.pixels.begin() + data, p.pixels.end(), [](uint8_t b) { return b == 0; }));
}

// Goes through read_test_png and write_test_png, so the import meets a PNG that the export did not
// encode itself.
TEST_F(PngTest, IndicesChangedByAnotherWriterChangeExactlyThoseBytes)
{
    ASSERT_EQ(run(export_png, job()), 0) << err;
    test_png p;
    ASSERT_TRUE(read_test_png(png_path, p));
    const size_t last = style.size() - 52 - 1;
    // The places sit at the borders: the first two bytes, the end of row 0 and the start of row 1,
    // one inside the file (12305 is row 48, column 17) and the last byte of the file, which is
    // followed by fill.
    const std::vector<size_t> changed = {0, 1, 255, 256, 4096 * 3 + 17, last};
    // XOR with a value other than 0 changes a byte whatever it held, so six places give exactly
    // six changed bytes. The same XOR on the copy of the style file below gives the expected
    // result.
    for (size_t n : changed)
        p.pixels[n] ^= 0xA5;
    ASSERT_TRUE(write_test_png(png_path, p));

    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_NE(out.find(", 6 bytes changed\n"), std::string::npos) << out;
    EXPECT_EQ(err, "") << "the palette is the exported one";
    std::vector<uint8_t> expected = style;
    for (size_t n : changed)
        expected[52 + n] ^= 0xA5;
    EXPECT_EQ(read_data_file("style001.gry"), expected);
}

TEST_F(PngTest, PaletteIsTheOneTheScreenShows)
{
    // The widening as a 24-bit X display shows an 8-bit screen, measured under
    // Xvfb: 6-bit components widen with their bits repeated, and the bits of a
    // component above 63 land in the next component up.
    struct entry {
        RGB file;
        png_color shown;
    };
    // Two rows traced: in {32, 64, 128} red widens to 130 and takes 1 from green (64 >> 6), giving
    // 131, while green keeps 0 and takes 2 from blue. In {200, 0, 0} red is 3 * 64 + 8; the 3 has
    // no component above it and is lost, and the 8 widens to 32.
    const entry measured[] = {
        {{0, 0, 0, 0}, {0, 0, 0}},         {{63, 63, 63, 0}, {255, 255, 255}},
        {{16, 32, 47, 0}, {65, 130, 190}}, {{0, 64, 0, 0}, {1, 0, 0}},
        {{0, 0, 255, 0}, {0, 3, 255}},     {{32, 64, 128, 0}, {131, 2, 0}},
        {{200, 0, 0, 0}, {32, 0, 0}},
    };
    // The style file's palette holds three bytes per entry, in the order red, green, blue, so
    // entry n starts at p + 3 * n.
    const size_t p = style_palette_offset(layout);
    for (int n = 0; n < 256; n++) {
        // These three formulas stay within 0 to 63, so nothing spills into another component and
        // widened() alone predicts entries 0 to 199. For n = 100 they give 36, 25 and 60.
        style[p + 3 * n] = (uint8_t)(n % 64);
        style[p + 3 * n + 1] = (uint8_t)(n / 4);
        style[p + 3 * n + 2] = (uint8_t)((n * 7) % 64);
    }
    // The measured entries overwrite 200 to 206, which is why the loop that compares with
    // widened() stops before 200.
    int at = 200;
    for (const entry &e : measured) {
        style[p + 3 * at] = e.file.r;
        style[p + 3 * at + 1] = e.file.g;
        style[p + 3 * at + 2] = e.file.b;
        at++;
    }
    write_data_file("style001.gry", style);
    ASSERT_EQ(run(export_png, job()), 0) << err;
    test_png png;
    ASSERT_TRUE(read_test_png(png_path, png));
    ASSERT_EQ(png.palette.size(), 256u);
    for (int n = 0; n < 200; n++) {
        EXPECT_EQ(png.palette[n].red, widened(style[p + 3 * n])) << n;
        EXPECT_EQ(png.palette[n].green, widened(style[p + 3 * n + 1])) << n;
        EXPECT_EQ(png.palette[n].blue, widened(style[p + 3 * n + 2])) << n;
    }
    at = 200;
    for (const entry &e : measured) {
        EXPECT_EQ(png.palette[at].red, e.shown.red) << at;
        EXPECT_EQ(png.palette[at].green, e.shown.green) << at;
        EXPECT_EQ(png.palette[at].blue, e.shown.blue) << at;
        at++;
    }
}

// Exports twice with a style file whose own palette cannot be reached: first without the datafile,
// which must fail and create no PNG, then with it, which must take the palette from there.
TEST_F(PngTest, PaletteOutsideTheFileGivesTheInterfacePaletteFromTheDatafile)
{
    put_word(style, 16, 0x40000000);  // the stretch before the palette runs past the end
    write_data_file("style001.gry", style);

    ASSERT_EQ(run(export_png, job()), 1);
    EXPECT_NE(err.find("kaldix.dat is not in this folder, nor where KALDIX is installed."),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(png_path));

    // The copy goes into the game folder, one of the places the message above names. From here on
    // the same job succeeds, so the datafile is what made the difference.
    fs::copy_file(KALDIX_DATAFILE, game_dir + "kaldix.dat");
    ASSERT_EQ(run(export_png, job()), 0) << err;
    EXPECT_NE(out.find(", the interface palette\n"), std::string::npos) << out;
    test_png png;
    ASSERT_TRUE(read_test_png(png_path, png));
    ASSERT_EQ(png.palette.size(), 256u);
    const RGB *interface = RES_PALETTE(INTERFACE_PAL);
    // The interface palette has 6-bit components too, and the export widens them by the same rule
    // as a style file's own palette.
    for (int n = 0; n < 256; n++) {
        EXPECT_EQ(png.palette[n].red, widened(interface[n].r)) << n;
        EXPECT_EQ(png.palette[n].green, widened(interface[n].g)) << n;
        EXPECT_EQ(png.palette[n].blue, widened(interface[n].b)) << n;
    }
    // The import compares with the same palette: no warning.
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_data_file("style001.gry"), style);
}

// Indices need no palette to be stored, so an indexed picture still goes in when there is nothing
// to compare with, and a warning says so. An RGB picture in the same position is refused, as the
// table of bad input shows.
TEST_F(PngTest, ImportWithoutTheDatafileSaysThePaletteWasNotCompared)
{
    put_word(style, 16, 0x40000000);
    write_data_file("style001.gry", style);
    // The index is n cut to 8 bits, so both rows hold 0 to 255, and 512 bytes from offset 52 must
    // take these values.
    ASSERT_TRUE(write_test_png(png_path, indexed(2, [](size_t n) { return (uint8_t)n; })));
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_NE(err.find("Warning: the picture's palette was not compared"), std::string::npos)
        << err;
    std::vector<uint8_t> expected = style;
    for (size_t n = 0; n < 512; n++)
        expected[52 + n] = (uint8_t)n;
    EXPECT_EQ(read_data_file("style001.gry"), expected);
}

// Runs one job through three ranges: a piece from the middle, the last byte of the file, and the
// very start. The job is reused, so its fields are set anew before each run.
TEST_F(PngTest, OffsetAndRowsExportAndImportPart)
{
    png_job j = job();
    j.offset = 1000;
    j.rows = 3;
    ASSERT_EQ(run(export_png, j), 0) << err;
    EXPECT_NE(out.find(": offset 1000, 3 rows of 256 bytes"), std::string::npos) << out;
    test_png p;
    ASSERT_TRUE(read_test_png(png_path, p));
    EXPECT_EQ(p.height, 3u);
    // The picture is 3 * 256 = 768 pixels, so it must equal bytes 1000 to 1767 of the file.
    EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), style.begin() + 1000));

    // The last byte of the file as the offset: one row, 255 of it fill.
    j.offset = (int64_t)style.size() - 1;
    j.rows = 1;
    ASSERT_EQ(run(export_png, j), 0) << err;
    ASSERT_TRUE(read_test_png(png_path, p));
    EXPECT_EQ(p.height, 1u);
    EXPECT_EQ(p.pixels[0], style.back());

    // Two rows into the header and beyond: any offset inside the file goes.
    ASSERT_TRUE(write_test_png(
        png_path, indexed(
                      2, [](size_t n) { return (uint8_t)(255 - n); }, view_colours())));
    // This picture was written by the test and carries no record, so the job's offset applies
    // without offset_given being set. The row count left over from the export is cleared.
    j.offset = 0;
    j.rows = 0;
    ASSERT_EQ(run(import_png, j), 0) << err;
    // The version word in the header is overwritten as well, and a file of another version is
    // refused, so no further run on this style file can follow in this test.
    std::vector<uint8_t> expected = style;
    for (size_t n = 0; n < 512; n++)
        expected[n] = (uint8_t)(255 - n);
    EXPECT_EQ(read_data_file("style001.gry"), expected);
}

// Rows are whole but the file may end inside one. Pixels past the end have no byte to go to, so
// the import drops them, and must neither lengthen the file nor count them as changed.
TEST_F(PngTest, FillOfTheLastRowIsLeftOutOnImport)
{
    const size_t data = style.size() - 52;
    // The picture repeats the file's own bytes and puts 0x77 where the export would have put 0.
    // Fill that is no longer zero is what brings the warning; the plain round trip gives none.
    test_png p =
        indexed((png_uint_32)rows_from(52),
                [&](size_t n) { return n < data ? style[52 + n] : (uint8_t)0x77; }, view_colours());
    p.pixels[data - 1] = 1;  // the last byte of the file changes
    ASSERT_TRUE(write_test_png(png_path, p));
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_NE(out.find(", 1 byte changed\n"), std::string::npos) << out;
    EXPECT_NE(err.find("Warning: " + std::to_string(rows_from(52) * 256 - data) +
                       " pixels of the last row lie past the end of the file and were left out."),
              std::string::npos)
        << err;
    std::vector<uint8_t> expected = style;
    expected.back() = 1;
    EXPECT_EQ(read_data_file("style001.gry"), expected);
}

// Adam7 stores a picture in seven passes, so the pixels do not come in the order of the file's
// bytes. The import must put them back in row order before it writes.
TEST_F(PngTest, InterlacedPictureImportsTheSameIndices)
{
    // As 13 is odd, the 256 pixels of a row take 256 different indices, so a pixel that lands in
    // the wrong column shows.
    test_png p = indexed(
        5, [](size_t n) { return (uint8_t)(n * 13 + 1); }, view_colours());
    p.interlace = PNG_INTERLACE_ADAM7;
    ASSERT_TRUE(write_test_png(png_path, p));
    ASSERT_EQ(run(import_png, job()), 0) << err;
    std::vector<uint8_t> got = read_data_file("style001.gry");
    EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), got.begin() + 52));
}

TEST_F(PngTest, PaletteThatKeepsEveryUsedEntryGoesByIndexWithoutAWord)
{
    // Shortened to the entries the pixels use, and changed beyond them: the
    // indices are the view's still. The fixture's palette holds each colour
    // four times, so that a colour would not tell the entries apart.
    std::vector<png_color> palette = view_colours();
    palette.resize(16);
    test_png p = indexed(
        3, [](size_t n) { return (uint8_t)(15 - n % 16); }, palette);
    // The pixels run through indices 15 down to 0, so they touch all 16 entries that are left and
    // none that was cut off.
    ASSERT_TRUE(write_test_png(png_path, p));
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.find("by colour"), std::string::npos) << out;
    std::vector<uint8_t> got = read_data_file("style001.gry");
    EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), got.begin() + 52));

    palette = view_colours();
    // The pixels below use indices 0 to 6, so the changed entry is never looked at. A comparison
    // of whole palettes would switch to colours here and say so.
    palette[200] = png_color{1, 2, 3};  // an entry no pixel uses
    ASSERT_TRUE(
        write_test_png(png_path, indexed(
                                     3, [](size_t n) { return (uint8_t)(n % 7); }, palette)));
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_EQ(err, "");
    got = read_data_file("style001.gry");
    for (size_t n = 0; n < 3 * 256; n++)
        EXPECT_EQ(got[52 + n], n % 7) << n;
}

// ---- bad input --------------------------------------------------------------

struct bad_case {
    // Shown by SCOPED_TRACE when a check fails, as the cases share the same checks.
    const char *what;
    // True runs export_png on the prepared job, false runs import_png. It also decides whether the
    // exported PNG is removed before prepare is called.
    bool exporting;
    // Prepares the files and the job; the fixture's style file and a good
    // exported PNG of it (whose bytes are `png`) exist before.
    std::function<void(png_job &, std::vector<uint8_t> &png)> prepare;
    std::string message;  // a piece of what standard error must say
};

}  // namespace

// A table of bad cases run through one loop. The helpers below each return a prepare function; the
// loop rebuilds the files, calls it, takes copies, runs the command and checks the exit code, the
// message and that the files are whole.
TEST_F(PngTest, EachIsRefusedWithAMessageAndNothingWritten)
{
    // Captures the picture by value, so that the case keeps its own copy. The ASSERT inside leaves
    // only this function; the loop goes on to its checks after it.
    auto picture = [](const test_png &p) {
        return [p](png_job &j, std::vector<uint8_t> &png) {
            ASSERT_TRUE(write_test_png(j.png, p));
            png = read_host_file(j.png);
        };
    };
    // By colour: the fixture's palette holds each grey four times.
    test_png rgb;
    // The palette's greys are 6-bit values widened, such as 8 for 2 and 12 for 3. No value gives
    // 9, so all 512 pixels lack an entry.
    rgb.colour_type = PNG_COLOR_TYPE_RGB;
    rgb.height = 2;
    rgb.pixels.assign(2 * 256 * 3, 9);  // a grey the palette lacks
    test_png black = rgb;
    // 504 of the 512 pixels are refused, not all. The loop fills the file with byte n at offset n,
    // so offsets 256 to 259 and 512 to 515 hold 0 to 3, which already show black. Those 8 pixels
    // keep their bytes; for the others black could mean any of four entries.
    black.pixels.assign(2 * 256 * 3, 0);  // the grey of entries 0 to 3
    test_png see_through = rgb;
    see_through.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    see_through.pixels.assign(2 * 256 * 4, 0);
    // Visits the alpha bytes, the fourth of every pixel. Pixel 300 alone gets 254, which already
    // counts as not opaque: row 1, column 300 - 256 = 44, file offset 52 + 300 = 352.
    for (size_t n = 3; n < see_through.pixels.size(); n += 4)
        see_through.pixels[n] = n == 3 + 4 * 300 ? 254 : 255;
    std::vector<png_color> sixteen = view_colours();
    sixteen.resize(16);
    // The palette ends at entry 15, so index 20 at pixel 7 points past it, while the other pixels
    // use entry 0.
    test_png past_palette = indexed(
        2, [](size_t n) { return n == 7 ? 20 : 0; }, sixteen);
    test_png record_of_5 = indexed(
        2, [](size_t) { return 1; }, view_colours());
    // The record is well formed and agrees with the file's offset and length, so its row count, 5
    // against the picture's 2, is the one thing left to refuse.
    record_of_5.text = {{"KALDIX", "offset=52 rows=5 length=" + std::to_string(style.size())}};
    test_png garbled_record = record_of_5;
    // The length field is left out. A record that is there but incomplete must stop the import
    // rather than count as no record.
    garbled_record.text = {{"KALDIX", "offset=52 rows=2"}};
    test_png narrow = indexed(2, [](size_t) { return 1; });
    narrow.width = 255;
    narrow.pixels.resize(2 * 255);
    test_png wide = indexed(2, [](size_t) { return 1; });
    wide.width = 512;
    wide.pixels.resize(2 * 512);
    // Rounds up, as the last row may be partly filled: with 300 bytes after the header it gives
    // (300 + 255) / 256 = 2 rows. One row more than this is the smallest picture that cannot fit.
    const int64_t file_rows = (int64_t)(style.size() - 52 + 255) / 256;
    test_png too_tall = indexed((png_uint_32)file_rows + 1, [](size_t) { return 1; });

    // Damages the good exported PNG, handed over in `png`, and writes it back, so what the change
    // touches is the only thing wrong with it.
    auto bytes = [](std::function<void(std::vector<uint8_t> &)> change) {
        return [change](png_job &j, std::vector<uint8_t> &png) {
            change(png);
            ASSERT_TRUE(write_bytes(j.png, png));
        };
    };
    // Changes the member `style` and the file together, because the loop later compares the file
    // on disk with `style`.
    auto style_bytes = [this](std::function<void(std::vector<uint8_t> &)> change) {
        return [this, change](png_job &, std::vector<uint8_t> &) {
            change(style);
            write_data_file("style001.gry", style);
        };
    };
    // ignore_record keeps the exported PNG's record, which says offset 52, from being the reason
    // for the refusal. What remains is the offset against the size of the file.
    auto offset = [](int64_t o) {
        return [o](png_job &j, std::vector<uint8_t> &) {
            j.offset = o;
            j.offset_given = true;
            j.ignore_record = true;
        };
    };
    // An existing file under the PNG's name that is not a PNG.
    auto over = [this](const char *name) {
        return [this, name](png_job &j, std::vector<uint8_t> &) {
            // j.png is a bare pointer, so the path has to live in a member that outlasts this
            // function. A local string would leave the job pointing at freed memory when the
            // command runs.
            elsewhere = game_dir + name;
            ASSERT_TRUE(write_bytes(elsewhere, style));
            j.png = elsewhere.c_str();
        };
    };
    // Taken before the loop, which gives `style` other contents, among them a city file and
    // nothing at all.
    const int64_t len = (int64_t)style.size();

    const std::vector<bad_case> cases = {
        {"missing PNG", false, [](png_job &j, std::vector<uint8_t> &) { fs::remove(j.png); },
         "No such file or directory"},
        {"PNG that is a folder", false,
         [](png_job &j, std::vector<uint8_t> &) {
             fs::remove(j.png);
             fs::create_directory(j.png);
         },
         "is not a PNG file!\nIt is a folder."},
        {"not a PNG", false, bytes([](std::vector<uint8_t> &p) {
             p.assign({'G', 'I', 'F', '8'});
         }),
         "is not a PNG file!"},
        {"cut in the middle of the image data", false,
         bytes([](std::vector<uint8_t> &p) { p.resize(chunk_data(p, "IDAT") + 100); }),
         "is a damaged PNG!"},
        {"bad checksum in the image data", false,
         bytes([](std::vector<uint8_t> &p) { p[chunk_data(p, "IDAT") + 50] ^= 1; }),
         "is a damaged PNG!"},
        {"bad checksum in the header", false,
         bytes([](std::vector<uint8_t> &p) { p[chunk_data(p, "IHDR") + 13] ^= 1; }),
         "is a damaged PNG!"},
        {"bad checksum in a text chunk", false, bytes([](std::vector<uint8_t> &p) {
             // A tEXt chunk holds a keyword, a zero byte and the text: 7 + 1 + 6 = 14 bytes here.
             // sizeof counts past the zero in the middle, where strlen would stop at 7; the 1
             // taken off is the literal's own closing zero.
             const char text[] = "Comment\0edited";
             std::vector<uint8_t> chunk = {0, 0, 0, (uint8_t)(sizeof text - 1), 't', 'E', 'X', 't'};
             chunk.insert(chunk.end(), text, text + sizeof text - 1);
             // The correct checksum over type and data, with one bit turned. The chunk is not
             // needed to show the picture, and a decoder may pass over a fault in it, but the
             // import must refuse the file all the same.
             uint32_t crc = (uint32_t)crc32(0, &chunk[4], (uInt)chunk.size() - 4) ^ 1;
             for (int i = 0; i < 4; i++)
                 chunk.push_back((uint8_t)(crc >> (24 - 8 * i)));
             // chunk_data gives the start of the IDAT data; 8 less is the start of its length
             // field, the border between two chunks.
             p.insert(p.begin() + (long)chunk_data(p, "IDAT") - 8, chunk.begin(), chunk.end());
         }),
         "is a damaged PNG!"},
        {"colours the palette lacks", false, picture(rgb),
         "cannot be taken by its colours into " + style_path +
             "!\n512 pixels have colours that "
             "the view's palette lacks, the first at row 0, column 0 (file offset 52).\nNothing "
             "was "
             "written: " +
             style_path + " is as it was."},
        {"colours the palette holds more than once", false, picture(black),
         "504 pixels have colours that the view's palette holds more than once, the first at row "
         "0, "
         "column 0 (file offset 52)."},
        {"not opaque", false, picture(see_through),
         "1 pixel has a colour that is not opaque, the first at row 1, column 44 (file offset "
         "352)."},
        {"index past a short palette", false, picture(past_palette),
         "1 pixel has an index past the end of the PNG's palette, the first at row 0, column 7"},
        {"RGB without the view's palette", false,
         [&](png_job &j, std::vector<uint8_t> &) {
             // Takes the style file's own palette out of reach while no datafile is in the game
             // folder. RGB pixels then have nothing to be matched against, so the import must stop
             // instead of warning and going on.
             put_word(style, 16, 0x40000000);
             write_data_file("style001.gry", style);
             ASSERT_TRUE(write_test_png(j.png, black));
         },
         "can only be taken by its colours, and the view's palette is missing!\nkaldix.dat is not "
         "in this folder"},
        {"offset against the record", false,
         [](png_job &j, std::vector<uint8_t> &) {
             // Both values are needed: offset_given marks the 1000 as asked for, and that is what
             // clashes with the record's 52. Without it the record's offset would be used.
             j.offset = 1000;
             j.offset_given = true;
         },
         "was exported from offset 52, not 1000!\nGive --ignore-record"},
        {"record of a file of another length", false,
         style_bytes([](std::vector<uint8_t> &s) { s.push_back(0); }),
         "was exported from a style file of " + std::to_string(style.size()) + " bytes, but " +
             style_path + " has " + std::to_string(style.size() + 1) + "!"},
        {"rows against the record", false, picture(record_of_5),
         "has 2 rows, but was exported with 5!"},
        {"record that cannot be read", false, picture(garbled_record),
         "The record of the export in " + png_path + " cannot be read!"},
        {"255 wide", false, picture(narrow), "is 255 pixels wide, not 256!"},
        {"512 wide", false, picture(wide), "is 512 pixels wide, not 256!"},
        {"more rows than the file", false, picture(too_tall), "rows of 256 bytes from offset 52!"},
        {"absurd declared height", false,
         [](png_job &j, std::vector<uint8_t> &png) {
             // 0x7fffffff is the greatest height PNG allows, so the header itself is valid and the
             // refusal must come from comparing it with the file. The record is ignored because
             // its row count would not match either and would be reported instead.
             declare_height(png, 0x7fffffff);
             ASSERT_TRUE(write_bytes(j.png, png));
             j.ignore_record = true;
         },
         "has 2147483647 rows, but the file holds only"},
        {"height past the PNG limit", false,
         bytes([](std::vector<uint8_t> &p) { declare_height(p, 0x80000000u); }),
         "is a damaged PNG!"},
        {"offset at the end of the file", false, offset(len), "is outside the file!"},
        {"negative offset", false, offset(-1), "The offset -1 is outside the file!"},
        {"export offset past the end", true, offset(len + 4096), "is outside the file!"},
        {"export negative offset", true, offset(-52), "The offset -52 is outside the file!"},
        {"export more rows than the file", true,
         [](png_job &j, std::vector<uint8_t> &) { j.rows = 1000000; },
         "rows of 256 bytes from offset 52, not 1000000!"},
        {"missing style file", false,
         [this](png_job &, std::vector<uint8_t> &) { fs::remove(style_path); },
         "No such file or directory"},
        {"style file shorter than its header", true,
         style_bytes([](std::vector<uint8_t> &s) { s.resize(30); }),
         "It is shorter than its 52-byte header."},
        {"style file of the wrong version", false,
         style_bytes([](std::vector<uint8_t> &s) { put_word(s, 0, 326); }),
         "Its version is 326, not 325."},
        {"city file as the style file", true,
         [this](png_job &, std::vector<uint8_t> &) {
             // `style` takes the city file's bytes, so the check after the run shows that the city
             // file, too, was left as it was.
             style = make_city_file(3);
             write_data_file("style001.gry", style);
         },
         "is a city file, not a style file!\nA city file holds no pictures; its pictures are in "
         "style003.gry."},
        {"style file that is a folder", true,
         [this](png_job &, std::vector<uint8_t> &) {
             fs::remove(style_path);
             fs::create_directory(style_path);
             // An empty `style` tells the loop not to read the path back and compare it, as it is
             // now a folder.
             style.clear();
         },
         "It is not a plain file."},
        {"export into a missing folder", true,
         [this](png_job &j, std::vector<uint8_t> &) {
             elsewhere = png_path + ".d/out.png";
             j.png = elsewhere.c_str();
         },
         "No such file or directory"},
        {"export over another style file", true, over("GTADATA/style002.gry"),
         "style002.gry is not a PNG file!\nAn export replaces only a PNG; the file is left as it "
         "is."},
        {"export over the configuration", true, over("KALDIX.CFG"),
         "KALDIX.CFG is not a PNG file!"},
    // Pseudo-terminals are POSIX's.
#ifndef _WIN32
        {"export to a terminal", true,
         [this](png_job &j, std::vector<uint8_t> &) {
             // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal.
             // grantpt and unlockpt must come before the other end can be opened by its name.
             int master = posix_openpt(O_RDWR | O_NOCTTY);
             ASSERT_GE(master, 0);
             ASSERT_EQ(grantpt(master), 0);
             ASSERT_EQ(unlockpt(master), 0);
             // The loop reads from this end to show that nothing arrived. Without O_NONBLOCK that
             // read could wait for ever.
             fcntl(master, F_SETFL, O_NONBLOCK);
             elsewhere = ptsname(master);
             j.png = elsewhere.c_str();
             // Kept open for the loop, which reads from it and closes it after the run.
             terminal = master;
         },
         "is a terminal!\nA PNG is binary"},
#endif
        {"export over the style file itself", true,
         [this](png_job &j, std::vector<uint8_t> &) { j.png = style_path.c_str(); },
         "is the style file itself!"},
    };

    // The cases share one fixture, so each round first undoes what the one before may have left:
    // folders in place of files, extra files, changed contents.
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.what);
        style = make_style_file(layout);
        // Known bytes after the header. The count of 504 refused pixels in the black picture
        // depends on this pattern.
        for (size_t n = 52; n < 5000; n++)
            style[n] = (uint8_t)n;
        std::error_code ec;
        // remove_all with an error code copes with a file, with a folder an earlier case made, and
        // with nothing there, and does not throw.
        fs::remove_all(style_path, ec);
        fs::remove_all(png_path, ec);
        fs::remove_all(png_path + ".d", ec);
        fs::remove(game_dir + "KALDIX.CFG", ec);
        fs::remove(data_dir + "style002.gry", ec);
        write_data_file("style001.gry", style);
        png_job j = job();
        ASSERT_EQ(run(export_png, j), 0) << err;
        std::vector<uint8_t> png = read_host_file(png_path);
        // An export case starts without a PNG, so that a refused export can be shown to have
        // created none. The bytes stay in `png` for prepare.
        if (c.exporting)
            fs::remove(png_path);
        c.prepare(j, png);
        // The copies are taken after prepare, so they hold the bad input itself; the command must
        // leave even a damaged PNG as it found it.
        const std::vector<uint8_t> png_before =
            fs::is_regular_file(png_path) ? read_host_file(png_path) : std::vector<uint8_t>{};
        // j.png may by now name something other than png_path, such as another style file, a
        // terminal or a path in a missing folder, so the target is looked at separately.
        const bool target_exists = fs::exists(j.png);
        const std::vector<uint8_t> target_before =
            fs::is_regular_file(j.png) ? read_host_file(j.png) : std::vector<uint8_t>{};

        EXPECT_EQ(run(c.exporting ? export_png : import_png, j), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("ERROR: "), std::string::npos) << err;
        EXPECT_EQ(out, "");
        // Skipped where there is nothing to compare: the style file was removed, or it became a
        // folder and `style` was cleared.
        if (!style.empty() && fs::exists(style_path)) {
            EXPECT_EQ(read_host_file(style_path), style);
        }
        if (c.exporting && !target_exists) {
            EXPECT_FALSE(fs::exists(j.png));
        } else if (fs::is_regular_file(j.png)) {
            EXPECT_EQ(read_host_file(j.png), target_before);
        }
        if (fs::is_regular_file(png_path)) {
            EXPECT_EQ(read_host_file(png_path), png_before);
        }
        // A read that returns 0 or -1 means no byte was sent. Setting the member back to -1 keeps
        // the next cases from reading a closed descriptor.
        if (terminal >= 0) {
            char got[64];
            EXPECT_LE(read(terminal, got, sizeof got), 0) << "nothing reaches the terminal";
            close(terminal);
            terminal = -1;
        }
        // Nothing half-written is left beside the files.
        for (const auto &e : fs::directory_iterator(data_dir))
            EXPECT_EQ(e.path().filename().string().find(".kaldix-"), std::string::npos) << e.path();
        // A save goes through a file under another name with ".kaldix-" in it. A failure must
        // remove that file as well as leave the target alone.
        for (const auto &e : fs::directory_iterator(game_dir))
            EXPECT_EQ(e.path().filename().string().find(".kaldix-"), std::string::npos) << e.path();
    }
}

// Makes the steps of a save fail in turn, for the import and the export, and checks that neither
// the old contents nor the folder shows a trace of the attempt.
TEST_F(PngTest, FailedSavesLeaveTheFilesAsTheyWere)
{
#ifdef _WIN32
    GTEST_SKIP() << "the failing steps are calls of the POSIX save (save_ops)";
#else
    ASSERT_EQ(run(export_png, job()), 0) << err;
    test_png p;
    ASSERT_TRUE(read_test_png(png_path, p));
    // Gives the import a byte to change, so that a save which went through in spite of the failure
    // would show in the style file.
    p.pixels[5] ^= 1;
    ASSERT_TRUE(write_test_png(png_path, p));
    const std::vector<uint8_t> png = read_host_file(png_path);

    save_calls = failing_save_calls;
    for (save_step step :
         {save_step::create, save_step::write, save_step::sync, save_step::rename}) {
        SCOPED_TRACE((int)step);
        failing_step = step;
        EXPECT_EQ(run(import_png, job()), 1);
        EXPECT_NE(err.find("ERROR: Cannot save " + style_path + "!"), std::string::npos) << err;
        EXPECT_EQ(read_data_file("style001.gry"), style);

        // A name that does not exist yet, so a failed export must leave no file there at all. The
        // earlier PNG is compared as well.
        std::string other = game_dir + "other.png";
        png_job j = job();
        j.png = other.c_str();
        EXPECT_EQ(run(export_png, j), 1);
        EXPECT_NE(err.find("ERROR: Cannot write " + other + "!"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(other));
        EXPECT_EQ(read_host_file(png_path), png);
        for (const auto &e : fs::directory_iterator(game_dir))
            EXPECT_EQ(e.path().filename().string().find(".kaldix-"), std::string::npos) << e.path();
    }
#endif
}

// A file replaced by rename needs write permission on its folder, not on the file itself, so a
// read-only file is protected only if the import looks for that and refuses.
TEST_F(PngTest, ImportIntoAReadOnlyFileIsRefusedAsSuch)
{
    ASSERT_EQ(run(export_png, job()), 0) << err;
    test_png p;
    ASSERT_TRUE(read_test_png(png_path, p));
    p.pixels[5] ^= 1;
    ASSERT_TRUE(write_test_png(png_path, p));

    // No write bit at all: refused also when the tests run as root.
    ASSERT_EQ(chmod(style_path.c_str(), 0444), 0);
    EXPECT_EQ(run(import_png, job()), 1);
    EXPECT_NE(err.find("The file is read-only."), std::string::npos) << err;
    EXPECT_EQ(read_data_file("style001.gry"), style);
    chmod(style_path.c_str(), 0644);
}

// ---- import by colour --------------------------------------------------------

namespace {

// A picture as a paint program that renumbers the palette saves it: entry n
// moves to place perm[n], every pixel follows its entry.
test_png renumbered(test_png p, const std::vector<int> &perm)
{
    // perm must hold each place from 0 to the palette's size less one exactly once, or entries
    // would be lost. With the reversed order entry 7 moves to place 248 and pixels of 7 become
    // 248, so the colours shown stay the same while all the indices change.
    std::vector<png_color> palette(p.palette.size());
    for (size_t n = 0; n < p.palette.size(); n++)
        palette[perm[n]] = p.palette[n];
    p.palette = palette;
    for (uint8_t &b : p.pixels)
        b = (uint8_t)perm[b];
    return p;
}

}  // namespace

// Saves the same painted picture in several forms whose indices or pixel format no longer match
// the style file, and expects the same bytes from them. The 4-bit case has its own picture and its
// own expected file.
TEST_F(PngTest, ChangedPalettesAndOtherKindsOfPictureComeBackByColour)
{
    // Has to come before the export, since the PNG, view_colours and the expected bytes all build
    // on this palette. With the fixture's repeated greys a painted colour would not name a single
    // entry.
    distinct_palette();
    ASSERT_EQ(run(export_png, job()), 0) << err;
    test_png exported;
    ASSERT_TRUE(read_test_png(png_path, exported));
    const std::vector<png_color> view = view_colours();
    // The pixels painted in each case: each takes the colour of another entry.
    const std::vector<std::pair<size_t, uint8_t>> painted = {{0, 7}, {300, 200}, {5000, 1}};
    std::vector<uint8_t> expected = style;
    for (const auto &p : painted)
        expected[52 + p.first] = p.second;

    std::vector<int> reverse(256), rotate(256);
    for (int n = 0; n < 256; n++) {
        // Neither order leaves an entry in place: 255 - n equals n for no whole n, and the other
        // moves by 17. That is why both warnings count 256 entries.
        reverse[n] = 255 - n;
        rotate[n] = (n + 17) % 256;
    }
    // Painting comes before the renumbering, so the painted pixels follow their entries like the
    // others.
    auto paint_indexed = [&](test_png p) {
        for (const auto &e : painted)
            p.pixels[e.first] = e.second;
        return p;
    };
    auto paint_rgb = [&](test_png p, int channels, int depth) {
        for (const auto &e : painted) {
            const png_color c = view[e.second];
            for (int k = 0; k < 3; k++) {
                const png_byte v = k == 0 ? c.red : k == 1 ? c.green : c.blue;
                if (depth == 16) {
                    // At 16 bits a component takes two bytes. Writing v in both gives v * 257, the
                    // exact 16-bit form of an 8-bit value: 65 becomes 16705, which scales back to
                    // 65.
                    p.pixels[(e.first * channels + k) * 2] = v;
                    p.pixels[(e.first * channels + k) * 2 + 1] = v;
                } else {
                    p.pixels[e.first * channels + k] = v;
                }
            }
        }
        return p;
    };
    // The whole picture as RGB, RGBA or 16-bit RGB of the view's colours.
    auto as_rgb = [&](int channels, int depth) {
        test_png rgb = rgb_picture();
        test_png p = rgb;
        p.colour_type = channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        p.depth = depth;
        const size_t pixels = (size_t)p.height * 256, size = depth / 8;
        // Fills everything with 255 first. The loop below sets just the three colour components,
        // so the fourth channel, where there is one, stays fully opaque.
        p.pixels.assign(pixels * channels * size, 255);
        for (size_t n = 0; n < pixels; n++)
            for (int k = 0; k < 3; k++)
                for (size_t b = 0; b < size; b++)
                    p.pixels[(n * channels + k) * size + b] = rgb.pixels[3 * n + k];
        return paint_rgb(p, channels, depth);
    };
    test_png interlaced_rgb = as_rgb(3, 8);
    interlaced_rgb.interlace = PNG_INTERLACE_ADAM7;
    // Four bits, as an optimiser saves a picture of few colours: the first
    // rows only, whose bytes take 16 values.
    test_png four_bit;
    four_bit.depth = 4;
    four_bit.height = 2;
    four_bit.pixels.assign(2 * 128, 0);
    std::vector<uint8_t> few = style;
    for (size_t n = 0; n < 512; n++) {
        // Byte n % 16 * 3 gives 0, 3, up to 45, and the pixel gets index 15 - n % 16. Two pixels
        // share a byte, the even one in the high four bits: n = 0 and 1 store 15 and 14, so the
        // first byte is 0xFE.
        few[52 + n] = (uint8_t)(n % 16 * 3);
        four_bit.pixels[n / 2] |= (uint8_t)((15 - n % 16) << (n % 2 ? 0 : 4));
    }
    // Entry 15 - k takes the colour of byte k * 3, which makes the picture show the file's bytes.
    // No entry n stands at its own number, as (15 - n) * 3 = n has no whole solution, so the
    // warning counts all 16.
    for (int n = 0; n < 16; n++)
        four_bit.palette.push_back(view[(15 - n) * 3]);
    four_bit.pixels[0] &= 0x0f;  // pixel 0 takes entry 0, the colour of byte 45
    std::vector<uint8_t> few_expected = few;
    few_expected[52] = 45;

    const struct {
        const char *what;
        test_png picture;
        // References to the vectors above, which outlive the table. The 4-bit case needs its own
        // pair, since its file has other bytes in the first two rows.
        const std::vector<uint8_t> &before, &after;
        std::string warning;  // a piece of what standard error says, or "" for nothing
    } cases[] = {
        {"palette reversed", renumbered(paint_indexed(exported), reverse), style, expected,
         "Warning: 256 entries of the palette of"},
        {"palette rotated", renumbered(paint_indexed(exported), rotate), style, expected,
         "Warning: 256 entries of the palette of " + png_path +
             " that its pixels use differ from the file's own palette; the pixels were taken by "
             "their colours.\n"},
        {"RGB", as_rgb(3, 8), style, expected, ""},
        {"opaque RGBA", as_rgb(4, 8), style, expected, ""},
        {"16-bit RGB", as_rgb(3, 16), style, expected, ""},
        {"interlaced RGB", interlaced_rgb, style, expected, ""},
        {"4-bit with its own order", four_bit, few, few_expected, "16 entries of the palette"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the starting bytes back, because the case before has already written its result
        // into the same file.
        write_data_file("style001.gry", c.before);
        ASSERT_TRUE(write_test_png(png_path, c.picture));
        ASSERT_EQ(run(import_png, job()), 0) << err;
        EXPECT_NE(out.find(" rows of 256 bytes taken by colour, "), std::string::npos) << out;
        if (!c.warning.empty())
            EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        EXPECT_EQ(read_data_file("style001.gry"), c.after);
    }
}

TEST_F(PngTest, ByColourAPixelThatStillShowsItsBytesColourKeepsTheByte)
{
    // The fixture's palette holds every grey four times: an RGB or grey
    // picture of the view's colours changes nothing, and a pixel painted in
    // a grey held twice is refused, since no single entry is meant.
    test_png rgb = rgb_picture();
    ASSERT_TRUE(write_test_png(png_path, rgb));
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_NE(out.find(" taken by colour, 0 bytes changed\n"), std::string::npos) << out;
    EXPECT_EQ(read_data_file("style001.gry"), style);

    test_png grey = rgb;
    grey.colour_type = PNG_COLOR_TYPE_GRAY;
    // The fixture's colours are greys with three equal components, so the first of each three
    // bytes is enough.
    grey.pixels.resize(rgb.pixels.size() / 3);
    for (size_t n = 0; n < grey.pixels.size(); n++)
        grey.pixels[n] = rgb.pixels[3 * n];
    ASSERT_TRUE(write_test_png(png_path, grey));
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_NE(out.find(" taken by colour, 0 bytes changed\n"), std::string::npos) << out;

    // Entries 77 and 78 the only ones of their greys (the others of these
    // greys no longer grey): a grey picture paints with them.
    const size_t p = style_palette_offset(layout);
    // Entries 80 to 83 hold grey 20 and 120 to 123 grey 30, four entries to a grey. They become
    // (1, 2, 3), which no grey pixel matches, and the two greys go to 77 and 78 alone.
    for (int k = 0; k < 3; k++) {
        for (int n = 80; n < 84; n++)
            style[p + 3 * n + k] = style[p + 3 * (n + 40) + k] = (uint8_t)(k + 1);
        style[p + 3 * 77 + k] = 20;
        style[p + 3 * 78 + k] = 30;
    }
    // The first two rows now hold byte 77 throughout, so a pixel of grey 20 keeps its byte and
    // just the pixels set apart below have to be looked up.
    for (size_t n = 52; n < 52 + 512; n++)
        style[n] = 77;
    write_data_file("style001.gry", style);
    test_png two_greys;
    two_greys.colour_type = PNG_COLOR_TYPE_GRAY;
    two_greys.height = 2;
    // widened(20) is 81 and widened(30) is 121. Pixel 6 gets 122, which no 6-bit value widens to,
    // as 31 gives 125; it lies at file offset 52 + 6 = 58.
    two_greys.pixels.assign(512, widened(20));
    two_greys.pixels[5] = widened(30);
    two_greys.pixels[6] = widened(30) + 1;
    ASSERT_TRUE(write_test_png(png_path, two_greys));
    EXPECT_EQ(run(import_png, job()), 1);
    EXPECT_NE(err.find("1 pixel has a colour that the view's palette lacks, the first at row 0, "
                       "column 6 (file offset 58)."),
              std::string::npos)
        << err;
    // Pixel 5 had a colour that could be taken, yet it was not written either: one bad pixel holds
    // back the whole picture.
    EXPECT_EQ(read_data_file("style001.gry"), style);
    two_greys.pixels[6] = widened(20);
    ASSERT_TRUE(write_test_png(png_path, two_greys));
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_NE(out.find(", 1 byte changed\n"), std::string::npos) << out;
    std::vector<uint8_t> expected = style;
    expected[57] = 78;
    EXPECT_EQ(read_data_file("style001.gry"), expected);
}

// The smallest change of palette: one used entry differs. The whole message is compared, since
// "entry", "differs" and the count change with the number.
TEST_F(PngTest, OneChangedEntryIsWarnedAboutInTheSingular)
{
    distinct_palette();
    // Entry 9 shows the colour of entry 3 in the PNG: its pixels become 3.
    std::vector<png_color> palette = view_colours();
    // Index 9 now shows what the view shows for 3, so taking it by colour gives 3. The nine other
    // indices in use still have their own colours and come back as they were.
    palette[9] = palette[3];
    test_png p = indexed(
        1, [](size_t n) { return (uint8_t)(n % 10); }, palette);
    ASSERT_TRUE(write_test_png(png_path, p));
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_EQ(err, "Warning: 1 entry of the palette of " + png_path +
                       " that its pixels use differs from the file's own palette; the pixels were "
                       "taken by their colours.\n");
    std::vector<uint8_t> expected = style;
    for (size_t n = 0; n < 256; n++)
        expected[52 + n] = n % 10 == 9 ? 3 : (uint8_t)(n % 10);
    EXPECT_EQ(read_data_file("style001.gry"), expected);
}

// ---- the record of the export -------------------------------------------------

TEST_F(PngTest, TheExportsRecordPutsThePixelsBackWhereTheyCameFrom)
{
    png_job j = job();
    j.offset = 1000;
    j.rows = 3;
    ASSERT_EQ(run(export_png, j), 0) << err;
    test_png p;
    ASSERT_TRUE(read_test_png(png_path, p));
    ASSERT_EQ(p.text.size(), 1u);
    EXPECT_EQ(p.text[0].first, "KALDIX");
    EXPECT_EQ(p.text[0].second, "offset=1000 rows=3 length=" + std::to_string(style.size()));
    // write_test_png writes the text along with the pixels, so the changed picture still carries
    // the record from the export.
    p.pixels[0] ^= 1;
    ASSERT_TRUE(write_test_png(png_path, p));
    std::vector<uint8_t> expected = style;
    expected[1000] ^= 1;

    // No offset given: the record's.
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_NE(out.find(": offset 1000, 3 rows of 256 bytes, 1 byte changed\n"), std::string::npos)
        << out;
    EXPECT_EQ(read_data_file("style001.gry"), expected);

    // The same offset given agrees with it.
    write_data_file("style001.gry", style);
    j = job();
    j.offset = 1000;
    j.offset_given = true;
    ASSERT_EQ(run(import_png, j), 0) << err;
    EXPECT_EQ(read_data_file("style001.gry"), expected);

    // Told plainly, another offset is taken, and without one the default.
    write_data_file("style001.gry", style);
    // With the record ignored and no offset given, the three rows go to 52, although they came
    // from 1000.
    j = job();
    j.ignore_record = true;
    ASSERT_EQ(run(import_png, j), 0) << err;
    EXPECT_NE(out.find(": offset 52, "), std::string::npos) << out;
    std::vector<uint8_t> at_52 = style;
    std::copy(p.pixels.begin(), p.pixels.end(), at_52.begin() + 52);
    EXPECT_EQ(read_data_file("style001.gry"), at_52);

    // A record that a program moved behind the pixels still counts.
    write_data_file("style001.gry", style);
    std::vector<uint8_t> bytes = encode_test_png(p);
    // Less 8 for both, to get from the data to where the chunk starts; whole chunks are moved, so
    // their checksums stay right.
    const size_t text_at = chunk_data(bytes, "tEXt") - 8, end_at = chunk_data(bytes, "IEND") - 8;
    const std::vector<uint8_t> text = chunk_at(bytes, text_at);
    // Puts the file together again in four pieces: what stood before the record, what stood
    // between it and IEND, the record, and IEND, which must remain the last chunk.
    std::vector<uint8_t> moved(bytes.begin(), bytes.begin() + (long)text_at);
    moved.insert(moved.end(), bytes.begin() + (long)(text_at + text.size()),
                 bytes.begin() + (long)end_at);
    moved.insert(moved.end(), text.begin(), text.end());
    moved.insert(moved.end(), bytes.begin() + (long)end_at, bytes.end());
    // Makes sure the record really comes after the image data, or the test would only repeat the
    // case above.
    ASSERT_LT(chunk_data(moved, "IDAT"), chunk_data(moved, "tEXt"));
    ASSERT_TRUE(write_bytes(png_path, moved));
    ASSERT_EQ(run(import_png, job()), 0) << err;
    EXPECT_NE(out.find(": offset 1000, "), std::string::npos) << out;
    EXPECT_EQ(read_data_file("style001.gry"), expected);
    j = job();
    // A clash with a record behind the pixels must be refused too, so the import has to read to
    // the end of the PNG before it writes into the style file.
    j.offset = 52;
    j.offset_given = true;
    EXPECT_EQ(run(import_png, j), 1);
    EXPECT_NE(err.find("was exported from offset 1000, not 52!"), std::string::npos) << err;
    EXPECT_EQ(read_data_file("style001.gry"), expected);
}

// ---- large pictures, names ---------------------------------------------------------

TEST_F(PngTest, MoreThanAMillionRowsAreExported)
{
    // A file of 1,000,001 rows from offset 52, mostly a hole of zeros.
    const int64_t rows = 1000001;
    // Lengthening a file with truncate fills it with zeros without writing them, so the 256 MB
    // need little room on most file systems.
    ASSERT_EQ(truncate(style_path.c_str(), (off_t)(52 + 256 * rows)), 0);
    png_job j = job();
    j.rows = rows;
    ASSERT_EQ(run(export_png, j), 0) << err;
    const std::vector<uint8_t> png = read_host_file(png_path);
    const size_t ihdr = chunk_data(png, "IHDR");
    EXPECT_EQ((uint32_t)png[ihdr + 4] << 24 | png[ihdr + 5] << 16 | png[ihdr + 6] << 8 |
                  png[ihdr + 7],
              (uint32_t)rows);
}

// Text from a file name goes to the terminal in messages, where 0x1b and 0x9b can begin a control
// sequence and 0x07 rings the bell. The messages must show such bytes as \x and two hex digits,
// while the files are still opened by their real names.
TEST_F(PngTest, ControlBytesInNamesAreShownEscaped)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes no backslash or control byte in a file name";
#else
    const std::string style_name = data_dir + "st\x1b[2Jyle.gry",
                      png_name = game_dir + "a\x07\x9b.png";
    fs::copy_file(style_path, style_name);
    png_job j = job();
    j.style = style_name.c_str();
    j.png = png_name.c_str();
    ASSERT_EQ(run(export_png, j), 0) << err;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_NE(out.find("st\\x1b[2Jyle.gry to " + game_dir + "a\\x07\\x9b.png"), std::string::npos)
        << out;
    ASSERT_EQ(run(import_png, j), 0) << err;
    EXPECT_NE(
        out.find("Imported " + game_dir + "a\\x07\\x9b.png into " + data_dir + "st\\x1b[2Jyle.gry"),
        std::string::npos)
        << out;
    // The refusal goes to standard error by another path than the reports above, and the name must
    // be escaped there too.
    j.png = style_name.c_str();
    EXPECT_EQ(run(export_png, j), 1);
    EXPECT_EQ(err, "ERROR: " + data_dir + "st\\x1b[2Jyle.gry is the style file itself!\n");
#endif
}
