// Writes style and city files for the demo game directory, for benchmarks and
// for trying out bad input:
//
//   make_gry demo <dir>           <dir>/GTADATA with three style files and the city files naming them
//   make_gry big <path> <MiB>     one style file of exactly that size
//   make_gry bad <dir>            <dir>/GTADATA with damaged style and city files
//
// The demo files themselves, their pictures drawn from code, come from gry_art.cpp.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "gry_art.h"
#include "gry_writer.h"

namespace fs = std::filesystem;

namespace {

bool write_or_say(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    if (write_bytes(path.string(), bytes))
        return true;
    fprintf(stderr, "make_gry: cannot write %s\n", path.string().c_str());
    return false;
}

bool make_data_dir(const fs::path &dir, fs::path &data)
{
    data = dir / "GTADATA";
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec)
        fprintf(stderr, "make_gry: cannot make %s: %s\n", data.string().c_str(),
                ec.message().c_str());
    return !ec;
}

int demo(const fs::path &dir)
{
    fs::path data;
    if (!make_data_dir(dir, data))
        return 1;
    for (const demo_file &d : demo_files())
        if (!write_or_say(data / d.name, d.bytes))
            return 1;
    return 0;
}

// Where the program looks for the palette of a style file; -1 when the
// header places it outside the file.
int64_t palette_at(const std::vector<uint8_t> &f)
{
    style_header h;
    if (read_style_header(f.data(), f.size(), h) == STYLE_HEADER_SHORT)
        return -1;
    int64_t p = header_palette_offset(h);
    return p >= 0 && p + 768 <= (int64_t)f.size() ? p : -1;
}

int big(const fs::path &path, long mib)
{
    if (mib < 1) {
        fprintf(stderr, "make_gry: the size is a whole number of MiB, at least 1\n");
        return 1;
    }
    style_sections s = sections_for_size((size_t)mib << 20);
    std::vector<uint8_t> f = make_style_file(s);
    // The demo city's first rows of blocks over and over, in its palette, so
    // that the file looks like one when it is opened.
    const std::vector<uint8_t> city = demo_files()[0].bytes;
    const size_t rows = (size_t)4 * 4 * 4096;
    for (size_t n = 52; n < style_palette_offset(s); n++)
        f[n] = city[52 + (n - 52) % rows];
    memcpy(&f[style_palette_offset(s)], &city[(size_t)palette_at(city)], 768);
    return write_or_say(path, f) ? 0 : 1;
}

// Damaged files, each named after what is wrong with it.
int bad(const fs::path &dir)
{
    fs::path data;
    if (!make_data_dir(dir, data))
        return 1;
    style_sections s;
    std::vector<uint8_t> good = make_style_file(s);
    auto header = [&](int32_t version, int32_t side, int32_t lid, int32_t aux, int32_t bit) {
        std::vector<uint8_t> f = good;
        put_word(f, 0, version);
        put_word(f, 4, side);
        put_word(f, 8, lid);
        put_word(f, 12, aux);
        put_word(f, 16, bit);
        return f;
    };
    std::vector<uint8_t> short_header(good.begin(), good.begin() + 51);
    std::vector<uint8_t> palette_past_end = good;
    palette_past_end.resize(style_palette_offset(s) + 767);
    const std::pair<const char *, std::vector<uint8_t>> files[] = {
        {"empty.gry", {}},
        {"short.gry", short_header},
        {"version.gry", header(324, 4 * 4096, 4 * 4096, 0, 0)},
        {"remainders.gry", header(325, 6000, 6000, 6000, 0)},
        {"negative.gry", header(325, -4096, -1, 4 * 4096, -100)},
        {"huge.gry", header(325, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX)},
        {"palpast.gry", palette_past_end},
        {"version.cmp", header(325, 0, 0, 0, 0)},
        {"short.cmp", {0x4b, 0x01, 0, 0}},
        {"minus1.cmp", make_city_file(-1)},
        {"style9.cmp", make_city_file(9)},
    };
    for (const auto &[name, bytes] : files)
        if (!write_or_say(data / name, bytes))
            return 1;
    return 0;
}

int usage()
{
    fprintf(stderr, "usage: make_gry demo <dir>\n"
                    "       make_gry big <file> <MiB>\n"
                    "       make_gry bad <dir>\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "demo") == 0)
        return demo(argv[2]);
    if (argc == 4 && strcmp(argv[1], "big") == 0)
        return big(argv[2], strtol(argv[3], nullptr, 10));
    if (argc == 3 && strcmp(argv[1], "bad") == 0)
        return bad(argv[2]);
    return usage();
}
