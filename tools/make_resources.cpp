// Draws the source pictures and palettes of the resource datafile into a
// folder (data/ of the source tree): the build grabs them into kaldix.dat with
// the library's `dat` utility, one file per object, named in object order.
//
//   make_resources <folder>
//
// Every picture is an 8-bit image of palette indices; the palette saved with
// it only matters for the two palette objects, which `dat` takes from the
// colour table of their PCX file.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state.h"

namespace {

// ---- palettes ----------------------------------------------------------------

int vga(double v) { return std::clamp((int)std::lround(v * 63.0), 0, 63); }

void set_rgb(PALETTE pal, int i, double r, double g, double b)
{
    pal[i].r = (unsigned char)vga(r);
    pal[i].g = (unsigned char)vga(g);
    pal[i].b = (unsigned char)vga(b);
    pal[i].filler = 0;
}

void set_hsv(PALETTE pal, int i, float h, float s, float v)
{
    int r, g, b;
    hsv_to_rgb(h, s, v, &r, &g, &b);
    set_rgb(pal, i, r / 255.0, g / 255.0, b / 255.0);
}

// Sixteen rows of sixteen: a grey ramp, then hue ramps from dark to light, so
// that the colour chart reads as a table of real colours. The indices the
// screen furniture draws with are then set apart on top of the ramps.
void interface_palette(PALETTE pal)
{
    for (int i = 0; i < 16; i++)
        set_rgb(pal, i, i / 15.0, i / 15.0, i / 15.0);
    for (int row = 1; row < 16; row++) {
        float hue = (row - 1) * 24.0f;
        for (int k = 0; k < 16; k++) {
            // dark and saturated up to full value, then paler towards white
            float v = std::min(1.0f, 0.15f + k * 0.085f);
            float s = k < 10 ? 1.0f : 1.0f - (k - 9) * 0.11f;
            set_hsv(pal, row * 16 + k, hue, s, v);
        }
    }

    set_rgb(pal, 0, 0, 0, 0);            // black: button captions, cleared bitmaps
    set_rgb(pal, 2, 0.62, 0.88, 1.0);    // help text, pale blue on black
    set_rgb(pal, 5, 0.08, 0.06, 0.18);   // text shadows, a dark indigo
    set_rgb(pal, 17, 0.22, 0.22, 0.26);  // button dark edge
    set_rgb(pal, 23, 0.50, 0.50, 0.54);  // greyed caption on the button fill
    set_rgb(pal, 24, 0.72, 0.72, 0.76);  // button fill
    set_rgb(pal, 31, 0.86, 0.88, 0.94);  // button light edge
    set_rgb(pal, 32, 1.0, 0.86, 0.10);   // accent: chart label, grid box, chooser heading
    set_rgb(pal, 40, 1.0, 1.0, 1.0);     // text, frames and the divider
    set_rgb(pal, 43, 0.40, 1.0, 0.45);   // chooser's style-file entries

    // The banner pulses through 128..138 on the grey panel, from deep crimson
    // to a glowing red, all darker than the panel so that it always reads;
    // pressed, it drops by 64 into the same ramp at half strength.
    for (int k = 0; k <= 10; k++) {
        double t = k / 10.0;
        double r = 0.38 + 0.62 * t, g = 0.02 + 0.26 * t, b = 0.08 - 0.08 * t;
        set_rgb(pal, 128 + k, r, g, b);
        set_rgb(pal, 64 + k, r * 0.5, g * 0.5, b * 0.5);
    }
    // Button highlight: the caption under the pointer, on the grey fill.
    set_rgb(pal, 64, 0.05, 0.10, 0.55);
    // The zoom window's source square: a magenta ramp that shows on any picture.
    for (int k = 0; k <= 10; k++) {
        double t = k / 10.0;
        set_rgb(pal, 100 + k, 0.70 + 0.30 * t, 0.10 + 0.70 * t, 0.80 + 0.20 * t);
    }
    // "No file loaded!": a cyan ramp.
    for (int k = 0; k <= 10; k++) {
        double t = k / 10.0;
        set_rgb(pal, 144 + k, 0.10 + 0.55 * t, 0.45 + 0.55 * t, 0.55 + 0.45 * t);
    }
}

// The title picture's own palette: a night-blue ramp for the backdrop, a gold
// ramp for the name, a violet ramp for the picture blocks, an ice-blue ramp
// for the line under the name, and a few plain colours.
enum {
    T_SKY = 0,     // 0..63 backdrop, dark to light
    T_GOLD = 64,   // 64..127 name letters, dark to bright
    T_TILE = 128,  // 128..175 the picture blocks behind the name
    T_TILE_N = 48,
    T_ICE = 176,  // 176..239 the line under the name
    T_OUTLINE = 240,
    T_SHADOW = 241,
    T_ACCENT = 242,
};

void title_palette(PALETTE pal)
{
    for (int i = 0; i < 256; i++)
        set_rgb(pal, i, 0, 0, 0);
    for (int k = 0; k < 64; k++) {
        double t = k / 63.0;
        set_rgb(pal, T_SKY + k, 0.02 + 0.10 * t, 0.03 + 0.16 * t, 0.10 + 0.40 * t);
        set_rgb(pal, T_GOLD + k, 0.45 + 0.55 * std::min(1.0, t * 1.4), 0.20 + 0.75 * t,
                0.02 + 0.55 * t * t);
        set_rgb(pal, T_ICE + k, 0.25 + 0.70 * t, 0.45 + 0.55 * t, 0.70 + 0.30 * t);
    }
    for (int k = 0; k < T_TILE_N; k++) {
        float t = k / (float)(T_TILE_N - 1);
        set_hsv(pal, T_TILE + k, 200.0f + 160.0f * t, 0.55f, 0.18f + 0.32f * t);
    }
    set_rgb(pal, T_OUTLINE, 0.12, 0.05, 0.0);
    set_rgb(pal, T_SHADOW, 0.0, 0.0, 0.04);
    set_rgb(pal, T_ACCENT, 0.55, 0.85, 1.0);
}

// ---- glyphs ------------------------------------------------------------------

// A monochrome picture as rows of booleans.
struct mask {
    int w, h;
    std::vector<char> px;
    mask(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_, 0) {}
    char at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : px[(size_t)y * w + x];
    }
    void set(int x, int y, char v) { px[(size_t)y * w + x] = v; }
};

// The library's 8x8 glyph of a character.
mask glyph8(int c)
{
    BITMAP *b = create_bitmap_ex(8, 8, 8);
    clear_to_color(b, 0);
    char s[2] = {(char)c, 0};
    textout_ex(b, font, s, 0, 0, 1, -1);
    mask m(8, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            m.set(x, y, getpixel(b, x, y) != 0);
    destroy_bitmap(b);
    return m;
}

// Doubles a mask, rounding off its diagonal steps (the EPX rule) so that
// enlarged glyphs keep smooth slopes instead of staircases.
mask smooth_double(const mask &m)
{
    mask d(m.w * 2, m.h * 2);
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++) {
            char p = m.at(x, y), a = m.at(x, y - 1), b = m.at(x + 1, y), c = m.at(x - 1, y),
                 e = m.at(x, y + 1);
            char p1 = p, p2 = p, p3 = p, p4 = p;
            if (c == a && c != e && a != b)
                p1 = a;
            if (a == b && a != c && b != e)
                p2 = b;
            if (e == c && e != b && c != a)
                p3 = c;
            if (b == e && b != a && e != c)
                p4 = e;
            d.set(2 * x, 2 * y, p1);
            d.set(2 * x + 1, 2 * y, p2);
            d.set(2 * x, 2 * y + 1, p3);
            d.set(2 * x + 1, 2 * y + 1, p4);
        }
    return d;
}

// ---- the pictures ------------------------------------------------------------

// The pointer: a crosshair whose centre pixel (9, 9) is the pointing pixel,
// white strokes in a dark outline so that it shows over any picture; index 0
// around it is transparent.
BITMAP *pointer_sprite()
{
    BITMAP *b = create_bitmap_ex(8, 19, 19);
    clear_to_color(b, 0);
    mask m(19, 19);
    for (int i = 1; i <= 17; i++)
        if (i < 7 || i > 11) {
            m.set(i, 9, 1);
            m.set(9, i, 1);
        }
    m.set(9, 9, 1);
    // the outline: every transparent pixel next to a stroke
    for (int y = 0; y < 19; y++)
        for (int x = 0; x < 19; x++) {
            if (m.at(x, y))
                putpixel(b, x, y, 40);
            else
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        if ((dx || dy) && m.at(x + dx, y + dy))
                            putpixel(b, x, y, 17);
        }
    return b;
}

// The heading font as the grid of glyphs that `dat` grabs a font from: the
// 8x8 glyphs of space to tilde at twice their size, each cell bordered by
// index 255, glyph pixels index 1 on index 0.
BITMAP *heading_font_grid()
{
    const int cell = 16, cols = 16, rows = 6;
    BITMAP *b = create_bitmap_ex(8, 1 + cols * (cell + 1), 1 + rows * (cell + 1));
    clear_to_color(b, 255);
    for (int c = 32; c < 128; c++) {
        int x0 = 1 + ((c - 32) % cols) * (cell + 1), y0 = 1 + ((c - 32) / cols) * (cell + 1);
        rectfill(b, x0, y0, x0 + cell - 1, y0 + cell - 1, 0);
        if (c == 127)
            continue;
        mask g = smooth_double(glyph8(c));
        for (int y = 0; y < cell; y++)
            for (int x = 0; x < cell; x++)
                if (g.at(x, y))
                    putpixel(b, x0 + x, y0 + y, 1);
    }
    return b;
}

// A picture that shows each palette index once, row by row, so that `dat`
// takes the palette from the file and a look at the file shows the colours.
BITMAP *palette_swatch()
{
    BITMAP *b = create_bitmap_ex(8, 16, 16);
    for (int i = 0; i < 256; i++)
        putpixel(b, i % 16, i / 16, i);
    return b;
}

// The colour chart: sixteen rows of sixteen 9x9 cells, index 16 * row + column,
// one pixel of black between them, in a two-pixel frame. Every index 0..255
// fills a cell, so the right button can pick any of them.
BITMAP *colour_chart()
{
    BITMAP *b = create_bitmap_ex(8, 164, 164);
    clear_to_color(b, 0);
    rect(b, 0, 0, 163, 163, 31);
    rect(b, 1, 1, 162, 162, 17);
    for (int i = 0; i < 256; i++) {
        int x = 2 + (i % 16) * 10, y = 2 + (i / 16) * 10;
        rectfill(b, x, y, x + 8, y + 8, i);
    }
    return b;
}

// The message box: a dark plate with a bevelled edge behind two lines of the
// 8x8 font set 5 pixels in (the longest line is 29 characters, 232 pixels).
// Only its rounded corners are index 0, so only they let the screen through.
BITMAP *message_box()
{
    const int w = 5 + 29 * 8 + 5 + 6, h = 5 + 16 + 5 + 2;
    BITMAP *b = create_bitmap_ex(8, w, h);
    clear_to_color(b, 0);
    const int fill = 16 * 10 + 3;  // a deep blue of the hue ramps
    rectfill(b, 1, 0, w - 2, h - 1, fill);
    rectfill(b, 0, 1, w - 1, h - 2, fill);
    hline(b, 1, 0, w - 2, 31);
    vline(b, 0, 1, h - 2, 31);
    hline(b, 1, h - 1, w - 2, 17);
    vline(b, w - 1, 1, h - 2, 17);
    hline(b, 2, 1, w - 3, 16 * 10 + 8);
    vline(b, 1, 2, h - 3, 16 * 10 + 8);
    return b;
}

// Draws a mask scaled by `scale` at (x, y), shaded top to bottom through
// `ramp` (64 indices, light at the top edge), with an outline and a shadow.
void draw_big_text(BITMAP *b, const char *text, int x, int y, int doublings, int ramp, int outline,
                   int shadow, int shadow_offset)
{
    std::vector<mask> glyphs;
    for (const char *p = text; *p; p++) {
        mask g = glyph8((unsigned char)*p);
        for (int i = 0; i < doublings; i++)
            g = smooth_double(g);
        glyphs.push_back(g);
    }
    int size = 8 << doublings, thick = std::max(1, size / 24);
    auto each_pixel = [&](auto fn) {
        for (size_t n = 0; n < glyphs.size(); n++)
            for (int gy = 0; gy < size; gy++)
                for (int gx = 0; gx < size; gx++)
                    if (glyphs[n].at(gx, gy))
                        fn(x + (int)n * size + gx, y + gy, gy);
    };
    each_pixel([&](int px, int py, int) {
        rectfill(b, px + shadow_offset - thick, py + shadow_offset - thick,
                 px + shadow_offset + thick, py + shadow_offset + thick, shadow);
    });
    each_pixel([&](int px, int py, int) {
        rectfill(b, px - thick, py - thick, px + thick, py + thick, outline);
    });
    each_pixel([&](int px, int py, int gy) {
        // bright at the top, a band of glare a third of the way down, deeper below
        double t = gy / (double)(size - 1);
        double v = t < 0.35 ? 1.0 - t * 0.6 : 0.95 - (t - 0.35) * 1.1;
        putpixel(b, px, py, ramp + std::clamp((int)(v * 63), 0, 63));
    });
}

// The title: the name in large gold letters over a night-blue backdrop of
// picture blocks, with the version and what the program is for below.
BITMAP *title_picture()
{
    BITMAP *b = create_bitmap_ex(8, 640, 480);
    for (int y = 0; y < 480; y++)
        hline(b, 0, y, 639, T_SKY + 63 - y * 56 / 479);

    // rows of 64x64 blocks fading in towards the bottom, each a small pattern
    unsigned seed = 12345;
    auto rnd = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int by = 0; by < 8; by++)
        for (int bx = 0; bx < 10; bx++) {
            int x0 = bx * 64, y0 = by * 64 - 32;
            int base = (int)(rnd() % 24), kind = (int)(rnd() % 4);
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++) {
                    int py = y0 + y;
                    if (py < 0 || py >= 480)
                        continue;
                    int v;
                    switch (kind) {
                    case 0:
                        v = ((y % 16 < 1) || ((x + (y / 16) * 16) % 32 < 1)) ? 0 : 18;
                        break;                                                          // bricks
                    case 1: v = ((x / 8 + y / 8) % 2) ? 14 : 6; break;                  // checks
                    case 2: v = (int)(rnd() % 12) + 6; break;                           // noise
                    default: v = (x == 31 || x == 32) && (y / 8) % 2 ? 30 : 10; break;  // road
                    }
                    // fade: blocks melt into the backdrop towards the top
                    int fade = std::clamp(py * 40 / 480, 0, 40);
                    int idx =
                        std::clamp((base + v * fade / 40 + fade / 2) * 3 / 4, 0, T_TILE_N - 1);
                    if (x == 0 || y == 0)
                        idx = std::max(0, idx - 10);
                    if ((py + x) % 2 == 0 || fade > 8)
                        putpixel(b, x0 + x, py, T_TILE + idx);
                }
        }
    // a dark band to set the letters on
    for (int y = 96; y < 300; y++) {
        int edge = std::min(y - 96, 299 - y);
        for (int x = 0; x < 640; x++)
            if (edge > 12 || (x + y) % (13 - edge) == 0)
                putpixel(b, x, y, T_SKY + std::min(6, 12 - std::min(edge, 12) / 2));
    }

    const char *name = "KALDIX";
    int size = 8 << 3, width = (int)strlen(name) * size;
    draw_big_text(b, name, (640 - width) / 2, 120, 3, T_GOLD, T_OUTLINE, T_SHADOW, 6);

    char version[32];
    snprintf(version, sizeof version, "v%s", KALDIX_VERSION);
    int vw = (int)strlen(version) * 32;
    draw_big_text(b, version, (640 - vw) / 2, 212, 2, T_GOLD, T_OUTLINE, T_SHADOW, 3);

    const char *what = "Style file viewer and editor";
    int ww = (int)strlen(what) * 16;
    draw_big_text(b, what, (640 - ww) / 2, 262, 1, T_ICE, T_SHADOW, T_SHADOW, 2);
    textout_centre_ex(b, font, "view - paint - copy - save", 320, 430, T_ACCENT, -1);
    return b;
}

bool save(const std::string &dir, const char *file, BITMAP *b, const RGB *pal)
{
    std::string path = dir + "/" + file;
    bool ok = save_pcx(path.c_str(), b, pal) == 0;
    if (!ok)
        fprintf(stderr, "make_resources: cannot write %s\n", path.c_str());
    destroy_bitmap(b);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_resources <folder>\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "make_resources: %s\n", allegro_error);
        return 1;
    }
    std::string dir = argv[1];
    PALETTE ipal, tpal;
    interface_palette(ipal);
    title_palette(tpal);

    bool ok = save(dir, "0_pointer.pcx", pointer_sprite(), ipal);
    ok &= save(dir, "1_heading_font.pcx", heading_font_grid(), ipal);
    ok &= save(dir, "2_interface_palette.pcx", palette_swatch(), ipal);
    ok &= save(dir, "3_title.pcx", title_picture(), tpal);
    ok &= save(dir, "4_title_palette.pcx", palette_swatch(), tpal);
    ok &= save(dir, "5_colour_chart.pcx", colour_chart(), ipal);
    ok &= save(dir, "6_message_box.pcx", message_box(), ipal);
    return ok ? 0 : 1;
}
