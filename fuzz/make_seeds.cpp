// Writes the seed corpora of the fuzz targets: well-formed files as the game
// lays them out, and the bad cases the loaders must refuse or survive.
#include <filesystem>
#include <string>
#include <vector>

#include "gry_writer.h"

namespace fs = std::filesystem;

static std::string root;

static void seed(const std::string &target, const std::string &name, const std::vector<uint8_t> &b)
{
    fs::create_directories(root + "/" + target);
    if (!write_bytes(root + "/" + target + "/" + name, b))
        exit(1);
}

static std::vector<uint8_t> text(const std::string &s) { return {s.begin(), s.end()}; }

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

    std::vector<uint8_t> f = good;
    put_word(f, 4, 6000);
    put_word(f, 8, 6000);
    put_word(f, 12, 6000);
    seed("style", "sizes-not-whole-blocks", f);

    f = good;
    put_word(f, 0, 326);
    seed("style", "wrong-version", f);

    f = good;
    put_word(f, 4, -4096);
    put_word(f, 16, -100);
    seed("style", "negative-sizes", f);

    f = good;
    put_word(f, 4, 0x7ffff000);
    put_word(f, 8, 0x7ffff000);
    put_word(f, 16, 0x7fffffff);
    seed("style", "huge-sizes", f);

    f = good;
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
    seed("city", "style12-missing", make_city_file(12));
    std::vector<uint8_t> f = make_city_file(2);
    put_word(f, 0, STYLE_VERSION);
    seed("city", "wrong-version", f);
    f = make_city_file(3, 0);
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
    seed("config", "long", text(std::string(300, 'a') + "/"));
    std::vector<uint8_t> f = text("/games/gta/");
    f.insert(f.begin() + 3, 0);
    seed("config", "nul-inside", f);
    seed("config", "empty", {});
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    root = argv[1];
    style_seeds();
    city_seeds();
    config_seeds();
    return 0;
}
