// What the tests of the PNG codec and of the PNG commands share: a PNG
// writer and reader of their own on libpng's plain calls, and a fixture with
// a style file whose sections do not end on a whole row.
#ifndef PNG_TESTING_H
#define PNG_TESTING_H

#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gry_writer.h"
#include "harness.h"
#include "pngio.h"

// ---- an independent PNG writer and reader, on libpng's plain calls ----------

struct test_png {
    png_uint_32 width = 256, height = 0;
    int colour_type = PNG_COLOR_TYPE_PALETTE, depth = 8;
    int interlace = PNG_INTERLACE_NONE;
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;  // a tRNS chunk of these entries
    std::vector<uint8_t> pixels;  // rows of png_get_rowbytes bytes, as stored
    std::vector<std::pair<std::string, std::string>> text;  // tEXt chunks before the pixels
};

inline size_t row_bytes(const test_png &p)
{
    int channels = p.colour_type == PNG_COLOR_TYPE_RGB          ? 3
                   : p.colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                   : p.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                : 1;
    return ((size_t)p.width * channels * p.depth + 7) / 8;
}

// The encoded bytes of a picture, as a paint program would write it.
inline std::vector<uint8_t> encode_test_png(const test_png &p)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp w, png_bytep d, size_t n) {
            auto *o = (std::vector<uint8_t> *)png_get_io_ptr(w);
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    // Indices past a short palette are written as given, as some programs do.
    png_set_check_for_invalid_index(png, 0);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, p.width, p.height, p.depth, p.colour_type, p.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty())
        png_set_PLTE(png, info, p.palette.data(), (int)p.palette.size());
    if (!p.alpha.empty())
        png_set_tRNS(png, info, p.alpha.data(), (int)p.alpha.size(), nullptr);
    std::vector<png_text> texts;
    for (const auto &t : p.text) {
        png_text one{};
        one.compression = PNG_TEXT_COMPRESSION_NONE;
        one.key = (png_charp)t.first.c_str();
        one.text = (png_charp)t.second.c_str();
        texts.push_back(one);
    }
    if (!texts.empty())
        png_set_text(png, info, texts.data(), (int)texts.size());
    png_write_info(png, info);
    std::vector<png_bytep> rows(p.height);
    for (png_uint_32 y = 0; y < p.height; y++)
        rows[y] = (png_bytep)&p.pixels[y * row_bytes(p)];
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline bool write_test_png(const std::string &path, const test_png &p)
{
    std::vector<uint8_t> bytes = encode_test_png(p);
    return !bytes.empty() && write_bytes(path, bytes);
}

inline bool read_test_png(const std::string &path, test_png &p)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_get_IHDR(png, info, &p.width, &p.height, &p.depth, &p.colour_type, &p.interlace, nullptr,
                 nullptr);
    png_colorp plte = nullptr;
    int n = 0;
    if (png_get_PLTE(png, info, &plte, &n))
        p.palette.assign(plte, plte + n);
    png_textp text = nullptr;
    int texts = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < texts; i++)
        p.text.emplace_back(text[i].key, text[i].text);
    p.pixels.assign(p.height * png_get_rowbytes(png, info), 0);
    std::vector<png_bytep> rows(p.height);
    for (png_uint_32 y = 0; y < p.height; y++)
        rows[y] = &p.pixels[y * png_get_rowbytes(png, info)];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

// ---- the fixture ----------------------------------------------------------

class PngTest : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        old_cwd = std::filesystem::current_path();
        // The game directory doubles as the current folder, without kaldix.dat.
        std::filesystem::current_path(game_dir);
        layout.side_blocks = 5;
        layout.lid_blocks = 2;
        layout.anim_size = 300;
        layout.sprite_graphics_size = 256 * 20 + 77;  // the last row is cut short
        style = make_style_file(layout);
        for (size_t n = 52; n < style.size(); n++)
            if (n < style_palette_offset(layout) || n >= style_palette_offset(layout) + 768)
                style[n] = (uint8_t)(n * 7 + n / 256);
        style_path = write_data_file("style001.gry", style);
        png_path = game_dir + "out.png";
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_cwd);
#ifndef _WIN32  // the POSIX save's calls
        save_calls = real_save_calls;
#endif
        failing_step = save_step::none;
        KaldixTest::TearDown();
    }

    // Runs a command on the job; its report and messages land in out and err.
    int run(int (*command)(const png_job &, FILE *, FILE *), png_job job)
    {
        FILE *o = tmpfile(), *e = tmpfile();
        int status = command(job, o, e);
        out = slurp(o);
        err = slurp(e);
        return status;
    }
    static std::string slurp(FILE *f)
    {
        std::string s;
        rewind(f);
        int c;
        while ((c = fgetc(f)) != EOF)
            s += (char)c;
        fclose(f);
        return s;
    }
    png_job job() const
    {
        png_job j;
        j.style = style_path.c_str();
        j.png = png_path.c_str();
        return j;
    }
    int64_t rows_from(int64_t offset) const { return ((int64_t)style.size() - offset + 255) / 256; }

    // The colours the view shows the fixture's bytes in, as the export writes them.
    std::vector<png_color> view_colours() const
    {
        std::vector<png_color> v;
        const size_t p = style_palette_offset(layout);
        for (int n = 0; n < 256; n++)
            v.push_back(screen_colour(
                RGB{style[p + 3 * n], style[p + 3 * n + 1], style[p + 3 * n + 2], 0}));
        return v;
    }
    // Gives the fixture's file a palette of 256 different colours.
    void distinct_palette()
    {
        const size_t p = style_palette_offset(layout);
        for (int n = 0; n < 256; n++) {
            style[p + 3 * n] = (uint8_t)(n % 64);
            style[p + 3 * n + 1] = (uint8_t)(n / 4);
            style[p + 3 * n + 2] = (uint8_t)((n * 7) % 64);
        }
        write_data_file("style001.gry", style);
    }
    // The fixture's picture data from `offset` as an RGB picture in the view's colours.
    test_png rgb_picture(int64_t offset = 52) const
    {
        const std::vector<png_color> v = view_colours();
        test_png p;
        p.colour_type = PNG_COLOR_TYPE_RGB;
        p.height = (png_uint_32)rows_from(offset);
        p.pixels.resize((size_t)p.height * 256 * 3);
        for (size_t n = 0; n < (size_t)p.height * 256; n++) {
            const png_color c =
                v[offset + (int64_t)n < (int64_t)style.size() ? style[offset + n] : 0];
            p.pixels[3 * n] = c.red;
            p.pixels[3 * n + 1] = c.green;
            p.pixels[3 * n + 2] = c.blue;
        }
        return p;
    }

    style_sections layout;
    std::vector<uint8_t> style;
    std::string style_path, png_path;
    std::string out, err;
    std::string elsewhere;  // a PNG path that a case makes up
    int terminal = -1;      // the other end of a terminal that a case made
    std::filesystem::path old_cwd;
};

#endif
