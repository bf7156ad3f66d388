// Draws the desktop icon from the program's own art: the pointer sprite over a
// square of the title picture's brick wall, 16 by 16 pixels, written as PNG
// files scaled up by whole factors so that every source pixel stays a sharp
// square.
//
//   make_icon <data folder> <output folder>
//
// writes kaldix-16.png, kaldix-32.png, kaldix-48.png and kaldix-64.png.
#include <allegro.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int base = 16;
const int factors[] = {1, 2, 3, 4};

// Where the 16x16 square is taken from the 640x480 title picture: one joint
// and one bed of mortar of the wall at the bottom.
const int wall_x = 8;
const int wall_y = 310;

// The pointer's centre pixel (9, 9) lands on the square's pixel (8, 8).
const int pointer_x = 1;
const int pointer_y = 1;

struct picture {
    BITMAP *bitmap = nullptr;
    PALETTE palette;
};

bool load(const std::string &dir, const char *file, picture &p)
{
    std::string path = dir + "/" + file;
    p.bitmap = load_pcx(path.c_str(), p.palette);
    if (!p.bitmap)
        fprintf(stderr, "make_icon: cannot read %s\n", path.c_str());
    return p.bitmap != nullptr;
}

void put_rgb(std::vector<png_byte> &rgba, int i, const RGB &c)
{
    // the palette's 0..63 widened as the library widens it on the screen
    rgba[4 * i + 0] = (png_byte)_rgb_scale_6[c.r];
    rgba[4 * i + 1] = (png_byte)_rgb_scale_6[c.g];
    rgba[4 * i + 2] = (png_byte)_rgb_scale_6[c.b];
    rgba[4 * i + 3] = 255;
}

bool write_png(const std::string &path, const std::vector<png_byte> &icon, int factor)
{
    int size = base * factor;
    std::vector<png_byte> scaled((size_t)4 * size * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            for (int k = 0; k < 4; k++)
                scaled[4 * (y * size + x) + k] = icon[4 * ((y / factor) * base + x / factor) + k];

    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = size;
    image.height = size;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, scaled.data(), 0, nullptr)) {
        fprintf(stderr, "make_icon: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: make_icon <data folder> <output folder>\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "make_icon: %s\n", allegro_error);
        return 1;
    }
    set_color_conversion(COLORCONV_NONE);
    picture title, pointer;
    if (!load(argv[1], "3_title.pcx", title) || !load(argv[1], "0_pointer.pcx", pointer))
        return 1;

    std::vector<png_byte> icon((size_t)4 * base * base);
    for (int y = 0; y < base; y++)
        for (int x = 0; x < base; x++) {
            int p = getpixel(pointer.bitmap, pointer_x + x, pointer_y + y);
            // index 0 is the sprite's transparent colour
            if (p > 0)
                put_rgb(icon, y * base + x, pointer.palette[p]);
            else
                put_rgb(icon, y * base + x,
                        title.palette[getpixel(title.bitmap, wall_x + x, wall_y + y)]);
        }

    bool ok = true;
    for (int factor : factors)
        ok &= write_png(std::string(argv[2]) + "/kaldix-" + std::to_string(base * factor) + ".png",
                        icon, factor);
    destroy_bitmap(title.bitmap);
    destroy_bitmap(pointer.bitmap);
    return ok ? 0 : 1;
}
