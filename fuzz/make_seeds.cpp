// Writes the seed corpora of the fuzz targets: well-formed files as the game
// lays them out, and the bad cases the loaders must refuse or survive.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "gry_writer.h"
#include "png_style.h"

namespace fs = std::filesystem;

// Builds style, city, config and PNG files in memory, damages copies of some, and writes each one
// as a seed below the folder named on the command line. The *_seeds functions share no state but
// this folder, which seed() puts in front of every path, so main sets it before calling them. The
// pixels and colours in colour_seeds come from the same png_style() that the PNG target imports
// into.
static std::string root;

// Within a target the names must differ, since the name is the file's path. A failed write ends
// the run with status 1, so that a short corpus does not pass for a full one.
static void seed(const std::string &target, const std::string &name, const std::vector<uint8_t> &b)
{
    fs::create_directories(root + "/" + target);
    if (!write_bytes(root + "/" + target + "/" + name, b))
        exit(1);
}

static std::vector<uint8_t> text(const std::string &s) { return {s.begin(), s.end()}; }

// Fills everything between the header and the palette with a pattern. As 7 is odd, any 256 bytes
// in a row all differ, so data read from a slightly wrong offset shows.
static std::vector<uint8_t> style(const style_sections &s)
{
    std::vector<uint8_t> f = make_style_file(s);
    for (size_t n = 52; n < style_palette_offset(s); n++)
        f[n] = (uint8_t)(n * 7);
    return f;
}

static void style_seeds()
{
    style_sections none;
    none.side_blocks = none.lid_blocks = 0;
    seed("style", "no-blocks", style(none));

    style_sections small;
    small.side_blocks = 1;
    small.lid_blocks = 1;
    small.anim_size = 40;
    small.remap_size = 16;
    small.sprite_graphics_size = 256;
    std::vector<uint8_t> good = style(small);
    seed("style", "two-blocks", good);

    // Each damaged seed starts again from the good file, so it carries one kind of damage. Here
    // every size counts by itself: 6000 >> 12 is 1, giving 3 blocks, where the sum 18000 would
    // give 4.
    std::vector<uint8_t> f = good;
    put_word(f, 4, 6000);
    put_word(f, 8, 6000);
    put_word(f, 12, 6000);
    seed("style", "sizes-not-whole-blocks", f);

    f = good;
    put_word(f, 0, 326);
    seed("style", "wrong-version", f);

    // A size of -4096 shifts down to -1 block.
    f = good;
    put_word(f, 4, -4096);
    put_word(f, 16, -100);
    seed("style", "negative-sizes", f);

    // Each 0x7ffff000 is 524287 blocks. The two make 1048574, rounded up to 1048576, and times
    // 4096 that is already 2^32, so the palette offset only comes out right in 64 bits.
    f = good;
    put_word(f, 4, 0x7ffff000);
    put_word(f, 8, 0x7ffff000);
    put_word(f, 16, 0x7fffffff);
    seed("style", "huge-sizes", f);

    f = good;
    // Keeps 100 of the palette's 768 bytes; the style target then expects the interface palette.
    f.resize(style_palette_offset(small) + 100);
    seed("style", "palette-past-end", f);

    f = good;
    f.resize(30);
    seed("style", "shorter-than-header", f);

    seed("style", "empty", {});
}

static void city_seeds()
{
    seed("city", "style1", make_city_file(1));
    seed("city", "style-minus1", make_city_file(-1));
    // The number 12 gives "style0012.gry", which the city target never writes, so this load has to
    // end in the message for a missing file.
    seed("city", "style12-missing", make_city_file(12));
    std::vector<uint8_t> f = make_city_file(2);
    put_word(f, 0, STYLE_VERSION);
    seed("city", "wrong-version", f);
    f = make_city_file(3, 0);
    // Leaves the version word but not byte 4, which holds the style number; the target counts a
    // city file as real from 5 bytes on.
    f.resize(4);
    seed("city", "no-style-byte", f);
    seed("city", "empty", {});
}

static void config_seeds()
{
    seed("config", "dos-path", text("C:\\GAMES\\GTA\\"));
    seed("config", "posix-path", text("/usr/local/games/gta/"));
    seed("config", "line-end-lf", text("/games/gta/\n"));
    seed("config", "line-end-crlf", text("C:\\GTA\\\r\n"));
    seed("config", "line-end-cr", text("C:\\GTA\\\r"));
    seed("config", "two-lines", text("/games/gta/\nsecond line\n"));
    // With 301 bytes the line passes the 255 that are kept, so the closing slash is cut off.
    seed("config", "long", text(std::string(300, 'a') + "/"));
    std::vector<uint8_t> f = text("/games/gta/");
    // Put in afterwards, because a string made from a literal would stop at the zero. The
    // directory expected from this file is "/ga".
    f.insert(f.begin() + 3, 0);
    seed("config", "nul-inside", f);
    seed("config", "empty", {});
}

// Sends what libpng writes to the end of `out`.
static void write_into(png_structp png, std::vector<uint8_t> &out)
{
    // libpng takes a plain function, which cannot capture, so the vector travels as the io pointer
    // and must outlive the last write.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, size_t n) {
            auto *o = (std::vector<uint8_t> *)png_get_io_ptr(p);
            o->insert(o->end(), d, d + n);
        },
        nullptr);
}

// A PNG made by libpng in memory: `width` pixels a row at `depth` bits of
// `colour_type`, every row byte `row_byte`, with a palette of `entries` greys.
static std::vector<uint8_t> png_bytes(png_uint_32 width, png_uint_32 height, int depth,
                                      int colour_type, int entries,
                                      int interlace = PNG_INTERLACE_NONE)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where the run ends before any
    // half-made picture is stored.
    if (setjmp(png_jmpbuf(png)))
        exit(1);
    write_into(png, out);
    png_set_IHDR(png, info, width, height, depth, colour_type, interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (int n = 0; n < entries; n++)
        palette.push_back(png_color{(png_byte)n, (png_byte)n, (png_byte)n});
    if (entries)
        png_set_PLTE(png, info, palette.data(), entries);
    png_write_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    // This is 7 for Adam7 and 1 otherwise. Every pass must be given the complete rows again, and
    // libpng picks out the pixels it needs, so the row values depend on x and y but not on the
    // pass.
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++)
        for (png_uint_32 y = 0; y < height; y++) {
            // With a palette at 8 bits a byte is one index and stays below the number of entries:
            // with 16 of them, x = 5 and y = 2 give 17 % 16 = 1. At 4 bits a byte holds two
            // indexes, and 16 entries cover every value.
            for (size_t x = 0; x < row.size(); x++)
                row[x] = (png_byte)((x * 3 + y) % (depth == 8 && entries ? entries : 256));
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PNG 256 wide of whole rows of stored bytes (`rows` of them), with a
// palette when one is given and text chunks before the pixels.
static std::vector<uint8_t>
png_of(const std::vector<uint8_t> &stored, png_uint_32 rows, int depth, int colour_type,
       const std::vector<png_color> &palette,
       const std::vector<std::pair<std::string, std::string>> &text = {})
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        exit(1);
    write_into(png, out);
    png_set_IHDR(png, info, 256, rows, depth, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), (int)palette.size());
    std::vector<png_text> chunks;
    for (const auto &t : text) {
        png_text one{};
        one.compression = PNG_TEXT_COMPRESSION_NONE;
        one.key = (png_charp)t.first.c_str();
        one.text = (png_charp)t.second.c_str();
        chunks.push_back(one);
    }
    // Has to come before png_write_info, which writes the text out ahead of the image data; text
    // set later would follow the pixels.
    if (!chunks.empty())
        png_set_text(png, info, chunks.data(), (int)chunks.size());
    png_write_info(png, info);
    // The bytes must divide evenly into rows of the length the format needs, for example 768 for
    // 8-bit RGB: libpng gets only a pointer and reads a full row from it.
    const size_t row = stored.size() / rows;
    for (png_uint_32 y = 0; y < rows; y++)
        png_write_row(png, (png_bytep)&stored[y * row]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The colours the view shows the fuzz target's style file in: each 6-bit
// component as the screen shows it.
static std::vector<png_color> png_style_view(const std::vector<uint8_t> &file)
{
    const size_t p = style_palette_offset(png_style_layout());
    // Repeats the top two bits at the bottom so that the range is filled: 0 stays 0, 32 becomes
    // 130 and 63 becomes 255. Different components stay different, so each colour still belongs to
    // one index.
    auto widen = [](int v) { return (png_byte)(v << 2 | v >> 4); };
    std::vector<png_color> view;
    for (int n = 0; n < 256; n++)
        view.push_back(png_color{widen(file[p + 3 * n]), widen(file[p + 3 * n + 1]),
                                 widen(file[p + 3 * n + 2])});
    return view;
}

// Pictures of the fuzz target's style file as a paint program gives them
// back: RGB, RGBA, 16 bits, a renumbered palette, a record of the export.
static void colour_seeds()
{
    const std::vector<uint8_t> file = png_style();
    const std::vector<png_color> view = png_style_view(file);
    const png_uint_32 rows = 69;
    // The file ends inside the last row, so pixels past its end take byte 0.
    auto byte_at = [&](size_t n) { return 52 + n < file.size() ? file[52 + n] : 0; };
    std::vector<uint8_t> rgb, rgba, rgb16, renumbered;
    for (size_t n = 0; n < (size_t)rows * 256; n++) {
        const png_color c = view[byte_at(n)];
        for (png_byte v : {c.red, c.green, c.blue}) {
            rgb.push_back(v);
            rgba.push_back(v);
            // The same byte twice is the exact 16-bit form of an 8-bit sample (130 becomes
            // 0x8282), whichever byte comes first.
            rgb16.insert(rgb16.end(), {v, v});
        }
        // Pixel 1000, at row 3 and column 232, is the only one not fully opaque.
        rgba.push_back(n == 1000 ? 128 : 255);
        // Goes with the reversed palette below: byte 10 is stored as 245, and entry 245 there is
        // colour 10. The picture looks the same, but copying its indexes instead of matching
        // colours would give wrong bytes.
        renumbered.push_back((uint8_t)(255 - byte_at(n)));
    }
    seed("png", "rgb-whole-file", png_of(rgb, rows, 8, PNG_COLOR_TYPE_RGB, {}));
    seed("png", "rgba-one-translucent", png_of(rgba, rows, 8, PNG_COLOR_TYPE_RGB_ALPHA, {}));
    seed("png", "rgb16-whole-file", png_of(rgb16, rows, 16, PNG_COLOR_TYPE_RGB, {}));
    std::vector<png_color> reversed(view.rbegin(), view.rend());
    seed("png", "palette-reversed", png_of(renumbered, rows, 8, PNG_COLOR_TYPE_PALETTE, reversed));
    // These pixels show the bytes from offset 52 while the record names 1000, so following the
    // record really changes the file.
    std::vector<uint8_t> two_rows(renumbered.begin(), renumbered.begin() + 512);
    seed("png", "record-offset-1000",
         png_of(two_rows, 2, 8, PNG_COLOR_TYPE_PALETTE, reversed,
                {{"KALDIX", "offset=1000 rows=2 length=" + std::to_string(file.size())}}));
    // Grey 0 is black, which is exactly colour 0 of the style file's palette.
    std::vector<uint8_t> grey(512, 0);
    seed("png", "grey-two-rows", png_of(grey, 2, 8, PNG_COLOR_TYPE_GRAY, {}));
}

// The pictures an import meets: fitting ones and each kind it must refuse.
// The fuzz target's style file holds 69 rows from offset 52.
static void png_seeds()
{
    colour_seeds();
    const int indexed = PNG_COLOR_TYPE_PALETTE;
    seed("png", "one-row", png_bytes(256, 1, 8, indexed, 256));
    std::vector<uint8_t> whole = png_bytes(256, 69, 8, indexed, 256);
    seed("png", "whole-file", whole);
    seed("png", "one-row-too-many", png_bytes(256, 70, 8, indexed, 256));
    seed("png", "short-palette", png_bytes(256, 4, 8, indexed, 16));
    seed("png", "interlaced", png_bytes(256, 9, 8, indexed, 256, PNG_INTERLACE_ADAM7));
    seed("png", "rgb", png_bytes(256, 2, 8, PNG_COLOR_TYPE_RGB, 0));
    seed("png", "rgba", png_bytes(256, 2, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0));
    seed("png", "grey", png_bytes(256, 2, 8, PNG_COLOR_TYPE_GRAY, 0));
    seed("png", "four-bit", png_bytes(256, 2, 4, indexed, 16));
    seed("png", "width-255", png_bytes(255, 2, 8, indexed, 256));

    std::vector<uint8_t> f = whole;
    f.resize(f.size() / 2);
    seed("png", "cut-in-the-image-data", f);
    f = whole;
    // The last 12 bytes are the IEND chunk and the 4 before them the checksum of the image data
    // chunk, so this flips a bit in the checksum that closes the compressed stream. The chunk's
    // own checksum no longer fits either.
    f[f.size() - 20] ^= 1;
    seed("png", "bad-checksum", f);
    f = whole;
    // The largest height a PNG can declare, with the header's checksum made
    // right, so that the size check itself is what refuses it.
    f[20] = 0x7f;
    f[21] = f[22] = f[23] = 0xff;
    // The checksum covers the chunk's type and its 13 data bytes, offsets 12 to 28, and is stored
    // at 29 to 32 with the high byte first.
    uint32_t crc = (uint32_t)crc32(0, &f[12], 4 + 13);
    for (int i = 0; i < 4; i++)
        f[29 + i] = (uint8_t)(crc >> (24 - 8 * i));
    seed("png", "absurd-height", f);
    seed("png", "signature-only", std::vector<uint8_t>(whole.begin(), whole.begin() + 8));
    seed("png", "empty", {});
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    root = argv[1];
    style_seeds();
    city_seeds();
    config_seeds();
    png_seeds();
    return 0;
}
