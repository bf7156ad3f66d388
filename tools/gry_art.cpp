// The demo game's files: its style files with their pictures drawn from
// code (walls, roads, grass, water, roofs and a page of sprites, coloured
// through a palette of sixteen ramps of sixteen shades), and the city files
// that name them.

#include "gry_art.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "gry_writer.h"

namespace {

// ---- palette -------------------------------------------------------------------

// Ramps of the palette: colour index = ramp * 16 + shade, shade 0 darkest.
// The order puts the ramps where the program's own furniture takes its fixed
// colours from: greys under the buttons (16..31), a light ramp that runs from
// light to dark under the texts and the grid box (32..47), warm ramps under
// the banner's cycle (64..74, 128..138).
enum ramp {
    // Ramp 0 starts at index 0, which make_palette forces to black, so PURPLE has no usable shade
    // 0. The order must stay in step with city_ramps and light_first, which are indexed by these
    // values.
    PURPLE,
    GREY,
    CREAM,
    GRASS,
    LEAF,
    WATER,
    GLASS,
    YELLOW,
    ORANGE,
    ASPHALT,
    SAND,
    BRICK,
    SKIN,
    TEAL,
    PAINT,
    BROWN
};
// Only CREAM, ramp 2, is stored light end first: index 32 is its shade 15 and index 47 its shade
// 0. The entries left out are false.
const bool light_first[16] = {false, false, true};

// Components run from 0 to 63, the range of a VGA palette register, and stay fractional until vga
// rounds them.
struct rgb {
    double r, g, b;
};

struct ramp_ends {
    rgb dark, light;
};

// One pair of ends for each ramp, in the enum's order. CREAM is given dark end first like the
// others; make_palette does the turning round.
const ramp_ends city_ramps[16] = {
    {{4, 1, 7}, {46, 30, 58}},   {{1, 1, 1}, {60, 60, 60}},   {{30, 29, 26}, {63, 63, 62}},
    {{3, 9, 2}, {36, 56, 20}},   {{1, 6, 2}, {22, 44, 16}},   {{1, 5, 15}, {18, 40, 60}},
    {{6, 11, 18}, {44, 56, 63}}, {{14, 11, 1}, {63, 60, 22}}, {{16, 6, 1}, {63, 46, 14}},
    {{3, 3, 4}, {40, 40, 43}},   {{18, 15, 9}, {62, 57, 45}}, {{12, 3, 2}, {60, 32, 24}},
    {{15, 8, 5}, {62, 48, 38}},  {{1, 9, 9}, {20, 54, 48}},   {{14, 1, 1}, {63, 22, 16}},
    {{9, 5, 2}, {52, 39, 25}},
};

// Each city of the demo sees the same ramps in its own light.
struct style_look {
    // The tint is on the same 0 to 63 scale as the ramp ends.
    rgb tint;     // mixed into every colour
    // At 0 the ramp's colour stays as it is, at 1 it would be the tint itself.
    double mix;   // how much of the tint
    // The share of the way to 63 that shade 0 is raised; it fades to nothing at shade 15.
    double lift;  // brightens the darker shades (pastel)
};

// Rounds to the nearest step after clamping, so an overshoot stays at 0 or 63 and cannot wrap in
// the byte.
uint8_t vga(double v) { return (uint8_t)std::lround(std::fmin(63, std::fmax(0, v))); }

// Fills 768 bytes at pal, three for each of the 256 indices, and the caller must provide that
// room.
void make_palette(uint8_t *pal, const style_look &look)
{
    for (int r = 0; r < 16; r++)
        for (int k = 0; k < 16; k++) {
            // k is the place in the file and s the logical shade. For CREAM, k = 0 gives s = 15,
            // which must agree with the reversal in C and shade_of.
            const int s = light_first[r] ? 15 - k : k;
            const ramp_ends &e = city_ramps[r];
            // A power just under 1 lifts the middle of the ramp and leaves both ends alone: shade
            // 7 gives about 0.50 instead of 0.47.
            double t = std::pow(s / 15.0, 0.9);
            rgb c{e.dark.r + (e.light.r - e.dark.r) * t, e.dark.g + (e.light.g - e.dark.g) * t,
                  e.dark.b + (e.light.b - e.dark.b) * t};
            c = {c.r + (look.tint.r - c.r) * look.mix, c.g + (look.tint.g - c.g) * look.mix,
                 c.b + (look.tint.b - c.b) * look.mix};
            // Works on the tinted colour, so the order matters. For the red of GREY's shade 0 in
            // style003.gry, 1 becomes 5.72 with the tint, then 12.59 with the lift, and is stored
            // as 13.
            c = {c.r + (63 - c.r) * look.lift * (1 - t), c.g + (63 - c.g) * look.lift * (1 - t),
                 c.b + (63 - c.b) * look.lift * (1 - t)};
            uint8_t *p = pal + 3 * (size_t)(r * 16 + k);
            p[0] = vga(c.r);
            p[1] = vga(c.g);
            p[2] = vga(c.b);
        }
    pal[0] = pal[1] = pal[2] = 0;  // index 0 is the black of empty blocks and sprite backgrounds
}

// ---- drawing -------------------------------------------------------------------

struct rng {
    // The state must start nonzero: the shifts and xors in next turn zero into zero, and all draws
    // would then be 0.
    uint32_t s;
    uint32_t next()
    {
        // One step of a 32-bit xorshift generator. The same seed gives the same numbers on each
        // run, so the pictures are reproducible as long as the order of draws stays the same.
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Gives 0 to n - 1; n must be positive, since 0 would divide by zero.
    int upto(int n) { return (int)(next() % (uint32_t)n); }
    // Both ends can come up, and lo must not be above hi: between(-1, 1) is upto(3) - 1.
    int between(int lo, int hi) { return lo + upto(hi - lo + 1); }
};

// Turns a ramp and a logical shade into a palette index. C(CREAM, 14) is 2 * 16 + 1 = 33, while
// C(GREY, 14) is 30.
uint8_t C(int r, int shade)
{
    // Clamping lets callers add noise or bevels freely: a shade that runs off its ramp stops at
    // the end instead of landing in the neighbouring ramp's colours.
    int s = shade < 0 ? 0 : shade > 15 ? 15 : shade;
    return (uint8_t)(r * 16 + (light_first[r] ? 15 - s : s));
}
int ramp_of(uint8_t c) { return c / 16; }
// Undoes C for the shade as ramp_of does for the ramp. The remap tables in build_style depend on
// this pair: PAINT index 236 is shade 12, and moved to CREAM it becomes 35, still shade 12
// although that ramp is reversed.
int shade_of(uint8_t c) { return light_first[c / 16] ? 15 - c % 16 : c % 16; }

// A picture of w x h pixels, one palette index each.
struct canvas {
    int w, h;
    // Rows from top to bottom, w bytes each. Pixels start as index 0, the background.
    std::vector<uint8_t> px;
    canvas(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_, 0) {}
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    // Outside the picture it reads as 0, the same as background.
    uint8_t get(int x, int y) const { return inside(x, y) ? px[(size_t)y * w + x] : 0; }
    void set(int x, int y, uint8_t c)
    {
        // Pixels outside are dropped. The textures rely on this when they draw bricks, tiles and
        // discs across the block's edges.
        if (inside(x, y))
            px[(size_t)y * w + x] = c;
    }
    void rect(int x0, int y0, int x1, int y1, uint8_t c)
    {
        // Both corners are included, so a rectangle from 0 to 14 is 15 pixels wide; nothing is
        // drawn if an end comes before its start.
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                set(x, y, c);
    }
    void frame(int x0, int y0, int x1, int y1, uint8_t c)
    {
        for (int x = x0; x <= x1; x++) {
            set(x, y0, c);
            set(x, y1, c);
        }
        for (int y = y0; y <= y1; y++) {
            set(x0, y, c);
            set(x1, y, c);
        }
    }
    // Raised edges: light above and left, dark below and right.
    void bevel(int x0, int y0, int x1, int y1, int light, int dark)
    {
        // Both amounts are given as positive numbers; dark is negated here.
        for (int x = x0; x <= x1; x++) {
            shift(x, y0, light);
            shift(x, y1, -dark);
        }
        // Leaves out the first and last row, so the corners, already shifted with the horizontal
        // edges, are not shifted twice.
        for (int y = y0 + 1; y < y1; y++) {
            shift(x0, y, light);
            shift(x1, y, -dark);
        }
    }
    void disc(double cx, double cy, double r, uint8_t c)
    {
        // Tests pixel centres, so the fraction of cx and cy shapes small discs. Radius 1 around a
        // whole number covers 2 by 2 pixels, and radius 1.5 around a number ending in .5 covers 3
        // by 3. The scanned box is a little larger than the disc to allow for the truncation to
        // int.
        for (int y = (int)(cy - r - 1); y <= (int)(cy + r + 1); y++)
            for (int x = (int)(cx - r - 1); x <= (int)(cx + r + 1); x++)
                if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r)
                    set(x, y, c);
    }
    // Lightens or darkens a pixel within its own ramp.
    void shift(int x, int y, int by)
    {
        if (!inside(x, y))
            return;
        // An index 0 pixel counts as PURPLE shade 0, so lightening untouched background turns it
        // purple. Paint a base colour before shifting.
        uint8_t c = get(x, y);
        set(x, y, C(ramp_of(c), shade_of(c) + by));
    }
    void noise(rng &g, int amount)
    {
        // About one pixel in three is touched, and some of those draw a shift of 0. The second
        // draw depends on the first, so the number of draws used varies with the generator's
        // state.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (g.upto(3) == 0)
                    shift(x, y, g.between(-amount, amount));
    }
    void paste(const canvas &src, int at_x, int at_y, bool skip_zero = true)
    {
        for (int y = 0; y < src.h; y++)
            for (int x = 0; x < src.w; x++) {
                uint8_t c = src.get(x, y);
                if (c || !skip_zero)
                    set(at_x + x, at_y + y, c);
            }
    }
};

using texture = std::function<void(canvas &, rng &)>;

// ---- walls ---------------------------------------------------------------------

void bricks(canvas &b, rng &g, int r, int base)
{
    b.rect(0, 0, 63, 63, C(GREY, 9));  // mortar
    // Eight courses of 8 rows: a brick is 15 by 7 pixels and the remaining column and row show the
    // mortar.
    for (int row = 0; row < 8; row++) {
        int off = row % 2 ? 8 : 0;
        // Starts one brick to the left to fill the gap in the shifted courses: there column -1
        // covers x from -8 to 6, and set drops the part below 0. In the unshifted courses that
        // brick falls wholly outside but still uses a draw.
        for (int col = -1; col < 4; col++) {
            int x0 = col * 16 + off, y0 = row * 8;
            uint8_t c = C(r, base + g.between(-1, 1));
            b.rect(x0, y0, x0 + 14, y0 + 6, c);
            // Light top edge and dark bottom edge, placed before the noise so that the noise
            // roughens them as well.
            for (int x = x0; x <= x0 + 14; x++)
                b.shift(x, y0, 1);
            for (int x = x0; x <= x0 + 14; x++)
                b.shift(x, y0 + 6, -1);
        }
    }
    b.noise(g, 1);
}

void stone(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(GREY, 4));
    for (int row = 0; row < 4; row++) {
        // Blocks of 30 by 14 pixels on a grid of 32 by 16 leave joints two pixels wide; odd rows
        // move by half a block, as in bricks.
        int off = row % 2 ? 16 : 0;
        for (int col = -1; col < 3; col++) {
            int x0 = col * 32 + off + 1, y0 = row * 16 + 1;
            b.rect(x0, y0, x0 + 29, y0 + 13, C(GREY, 8 + g.between(-1, 1)));
            b.bevel(x0, y0, x0 + 29, y0 + 13, 3, 2);
        }
    }
    b.noise(g, 1);
}

void window_pane(canvas &b, int x0, int y0, int w, int h, bool lit)
{
    // x0, y0, w and h describe the glass alone; the frame goes one pixel outside it, so callers
    // must leave that margin.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Integer steps down the pane: lit glass goes from shade 10 to 13, dark glass from 3
            // to 7.
            int s = lit ? 10 + (y * 4) / h : 3 + (y * 5) / h;
            b.set(x0 + x, y0 + y, C(lit ? YELLOW : GLASS, s));
        }
    if (!lit)  // a streak of reflected sky
        for (int i = 0; i < std::min(w, h); i++)
            b.set(x0 + w - 1 - i - 1, y0 + i, C(GLASS, 12));
    // Drawn last because the streak can run one pixel too far: in a pane 10 wide and 13 high, i =
    // 9 lands on x0 - 1, which the frame covers here.
    b.frame(x0 - 1, y0 - 1, x0 + w, y0 + h, C(GREY, 3));
}

void office(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(GREY, 10));
    b.noise(g, 1);
    // Panes repeat every 16 columns, a divisor of 64, so the spacing carries on across blocks
    // placed side by side.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 4; col++)
            window_pane(b, 3 + col * 16, 4 + row * 20, 10, 13, false);
    for (int x = 0; x < 64; x++)
        b.set(x, 63, C(GREY, 6));
}

void apartments(canvas &b, rng &g)
{
    bricks(b, g, BROWN, 7);
    for (int row = 0; row < 2; row++)
        for (int col = 0; col < 3; col++) {
            // Glass is 11 by 16, with its frame on rows y0 - 1 and y0 + 16. The sill and lintel
            // start just beyond those rows and do not cut into the frame.
            int x0 = 6 + col * 20, y0 = 6 + row * 31;
            window_pane(b, x0, y0, 11, 16, g.upto(3) == 0);
            b.rect(x0 - 2, y0 + 17, x0 + 12, y0 + 18, C(CREAM, 9));  // sill
            b.rect(x0 - 2, y0 - 3, x0 + 12, y0 - 2, C(CREAM, 7));    // lintel
        }
}

void shopfront(canvas &b, rng &g, int sign)
{
    b.rect(0, 0, 63, 63, C(CREAM, 8));
    b.noise(g, 1);
    // The board's ramp comes from the caller, which lets one function make several different
    // shops; the lettering and awning keep their colours.
    b.rect(0, 2, 63, 11, C(sign, 8));
    for (int x = 4; x < 60; x += 6)  // letters of the shop's sign
        b.rect(x, 5, x + 3, 8, C(CREAM, 14));
    for (int x = 0; x < 64; x++)  // striped awning
        for (int y = 13; y < 20; y++)
            b.set(x, y, (x / 6) % 2 ? C(PAINT, 9) : C(CREAM, 14));
    for (int x = 0; x < 64; x++)
        b.set(x, 20, C(GREY, 3));
    window_pane(b, 4, 25, 34, 33, false);
    b.rect(44, 26, 58, 63, C(BROWN, 5));  // door
    // The pane and the handle come after the bevel, so it shades just the door's own edges.
    b.bevel(44, 26, 58, 63, 2, 2);
    window_pane(b, 47, 30, 9, 14, true);
    b.set(46, 48, C(YELLOW, 13));
}

void planks(canvas &b, rng &g)
{
    for (int col = 0; col < 8; col++) {
        int s = 7 + g.between(-1, 1);
        b.rect(col * 8, 0, col * 8 + 7, 63, C(BROWN, s));
        // The left column of each board is darkened as a seam; in about a quarter of the rows one
        // more pixel is darkened as grain.
        for (int y = 0; y < 64; y++) {
            b.shift(col * 8, y, -3);
            if (g.upto(4) == 0)
                b.shift(col * 8 + g.between(2, 6), y, -1);
        }
        // The centre ends up between rows 4 and 59, so a knot of radius 1.5 is not cut at the top
        // or bottom.
        int knot = g.upto(56);
        b.disc(col * 8 + 4, knot + 4, 1.5, C(BROWN, 4));
    }
}

void corrugated(canvas &b, rng &g)
{
    for (int x = 0; x < 64; x++) {
        // One wave takes 8 columns and s runs from 4 to 10, so the stored shades run from 2 to 8.
        // Eight waves fill the block and meet at its sides.
        int s = 7 + (int)std::lround(3 * std::sin(x * 2 * M_PI / 8));
        for (int y = 0; y < 64; y++)
            b.set(x, y, C(TEAL, s - 2));
    }
    for (int y = 0; y < 64; y += 21)
        for (int x = 0; x < 64; x++)
            b.set(x, y, C(GREY, 4));
    for (int i = 0; i < 40; i++)  // rust
        b.disc(g.upto(64), g.upto(64), g.between(1, 2), C(ORANGE, g.between(4, 7)));
}

void garage(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(GREY, 7));
    b.noise(g, 1);
    b.rect(6, 10, 57, 63, C(CREAM, 10));
    // A dark line with a light one under it marks each slat, every 6 rows from 10 to 58.
    for (int y = 10; y < 64; y += 6) {
        for (int x = 6; x <= 57; x++) {
            b.set(x, y, C(CREAM, 6));
            b.set(x, y + 1, C(CREAM, 13));
        }
    }
    // With light at 0 the top and left edges keep their colour; just the right and bottom edges
    // are darkened.
    b.bevel(5, 9, 58, 63, 0, 3);
    b.rect(28, 56, 35, 57, C(GREY, 3));  // handle
}

void glass_tower(canvas &b, rng &g)
{
    (void)g;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Adding 64 keeps the value positive before the remainder. The bands run diagonally
            // from shade 4 to 11 and start again after 64 pixels, so they continue into the next
            // block.
            int s = 4 + ((x + 64 - y) % 64) / 9;
            b.set(x, y, C(GLASS, s));
        }
    // The bars go over the finished glass; the horizontal ones come second and win where they
    // cross.
    for (int x = 0; x < 64; x += 8)
        for (int y = 0; y < 64; y++)
            b.set(x, y, C(GREY, 11));
    for (int y = 0; y < 64; y += 16)
        for (int x = 0; x < 64; x++)
            b.set(x, y, C(GREY, 8));
}

void concrete(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(GREY, 9));
    b.noise(g, 1);
    for (int i = 0; i < 5; i++) {  // water stains running down
        int x = g.upto(64), top = g.upto(30);
        // The limit is drawn again for each row, so a stain has at least 10 rows and at most 30,
        // and each row uses up a draw. On every fifth row the stain steps one pixel to the right.
        for (int y = top; y < top + g.between(10, 30); y++)
            b.shift(x + (y % 5 == 0), y, -2);
    }
    for (int y = 0; y < 64; y += 32)
        for (int x = 0; x < 64; x++)
            b.shift(x, y, -3);
}

void plaster(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(SAND, 10));
    b.noise(g, 1);
    for (int col = 0; col < 2; col++) {
        int x0 = 9 + col * 30;
        window_pane(b, x0, 12, 16, 24, false);
        // Alternating shades on even and odd rows make the slats. The two columns on each side
        // stand one pixel clear of the window's frame.
        for (int y = 11; y < 37; y++) {  // shutters
            b.set(x0 - 4, y, C(TEAL, 8 - (y % 2)));
            b.set(x0 - 3, y, C(TEAL, 8 - (y % 2)));
            b.set(x0 + 18, y, C(TEAL, 8 - (y % 2)));
            b.set(x0 + 19, y, C(TEAL, 8 - (y % 2)));
        }
    }
    b.rect(0, 50, 63, 63, C(SAND, 7));
    for (int x = 0; x < 64; x++)
        b.set(x, 50, C(SAND, 12));
}

void fence(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(LEAF, 3));
    b.noise(g, 2);
    // Two sets of diagonals 8 pixels apart form the mesh; 8 divides 64, so the wires meet in
    // neighbouring blocks.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            if ((x + y) % 8 == 0 || (x - y + 64) % 8 == 0)
                b.set(x, y, C(GREY, 11));
    for (int x = 0; x < 64; x += 32)
        b.rect(x, 0, x + 2, 63, C(GREY, 6));
}

// ---- ground and roofs -----------------------------------------------------------

void asphalt(canvas &b, rng &g)
{
    // The noise keeps the surface between shades 4 and 8. crossing relies on this being well below
    // its paint.
    b.rect(0, 0, 63, 63, C(ASPHALT, 6));
    b.noise(g, 2);
}

void dashes(canvas &b, int x0, int y0, bool vertical, uint8_t c, int width)
{
    // Eight pixels on, eight off, a period of 16 that continues across blocks. A vertical line
    // uses x0 and ignores y0; a horizontal one does the opposite.
    for (int i = 0; i < 64; i++)
        if ((i / 8) % 2 == 0)
            for (int k = 0; k < width; k++)
                b.set(vertical ? x0 + k : i, vertical ? i : y0 + k, c);
}

void road_centre(canvas &b, rng &g)
{
    asphalt(b, g);
    // The lines run from top to bottom, two pixels apart around the block's middle; road_lanes
    // runs from left to right instead.
    for (int y = 0; y < 64; y++) {
        b.set(30, y, C(YELLOW, 11));
        b.set(33, y, C(YELLOW, 11));
    }
    for (int y = 0; y < 64; y++) {  // kerbs
        b.set(0, y, C(GREY, 12));
        b.set(63, y, C(GREY, 12));
    }
}

void road_lanes(canvas &b, rng &g)
{
    asphalt(b, g);
    dashes(b, 0, 31, false, C(CREAM, 13), 2);
}

void crossing(canvas &b, rng &g)
{
    asphalt(b, g);
    for (int x = 4; x < 60; x += 8)
        b.rect(x, 8, x + 4, 55, C(CREAM, 14));
    // The shade test picks out the stripes, which are shade 14, and passes over the asphalt, which
    // is at most 8.
    for (int y = 8; y <= 55; y++)
        for (int x = 4; x < 60; x++)
            if (g.upto(9) == 0 && shade_of(b.get(x, y)) > 12)
                b.shift(x, y, -2);  // worn paint
}

void pavement(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(SAND, 9));
    b.noise(g, 1);
    for (int i = 0; i < 64; i += 16)
        for (int k = 0; k < 64; k++) {
            b.set(i, k, C(SAND, 6));
            b.set(k, i, C(SAND, 6));
        }
}

void kerb(canvas &b, rng &g)
{
    asphalt(b, g);
    // The paving is drawn whole on a canvas of its own, because drawn on b it would cover the
    // road; the right 28 columns are then copied over.
    canvas p(64, 64);
    pavement(p, g);
    for (int y = 0; y < 64; y++)
        for (int x = 36; x < 64; x++)
            b.set(x, y, p.get(x, y));
    // Gutter, lit edge and kerb face at columns 33 to 35 hide the straight join between the two
    // surfaces.
    for (int y = 0; y < 64; y++) {
        b.set(34, y, C(GREY, 13));
        b.set(35, y, C(GREY, 9));
        b.set(33, y, C(ASPHALT, 2));
    }
    b.rect(10, 26, 24, 37, C(ASPHALT, 3));  // drain
    for (int x = 11; x < 24; x += 2)
        for (int y = 27; y < 37; y++)
            b.set(x, y, C(GREY, 10));
}

void grass(canvas &b, rng &g)
{
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            b.set(x, y, C(GRASS, 7 + g.between(-2, 2)));
    for (int i = 0; i < 90; i++)  // blades catching the light
        b.set(g.upto(64), g.upto(64), C(GRASS, 11));
    for (int i = 0; i < 6; i++)
        b.disc(g.upto(64), g.upto(64), 1, C(YELLOW, 13));
}

void water(canvas &b, rng &g)
{
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Two waves crossing at different angles. Their sum lies between -2 and 2, which puts
            // the shade between 3 and 9, below the glints at 13.
            double w = std::sin((x + 2 * y) * 2 * M_PI / 32) + std::sin((x - y) * 2 * M_PI / 21);
            b.set(x, y, C(WATER, 6 + (int)std::lround(w * 1.5)));
        }
    for (int i = 0; i < 14; i++) {  // glints
        // Starting below 60 leaves room for all four pixels of the glint.
        int x = g.upto(60), y = g.upto(64);
        for (int k = 0; k < 4; k++)
            b.set(x + k, y, C(WATER, 13));
    }
}

void sand(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(SAND, 11));
    b.noise(g, 2);
    for (int y = 4; y < 64; y += 12)  // ripples left by the wind
        for (int x = 0; x < 64; x++)
            b.shift(x, y + (int)std::lround(2 * std::sin(x / 6.0)), -2);
}

void shore(canvas &b, rng &g)
{
    // Both surfaces are drawn in full on their own canvases and chosen pixel by pixel along a wavy
    // edge between columns 23 and 33, land on the left.
    canvas s(64, 64), w(64, 64);
    sand(s, g);
    water(w, g);
    for (int y = 0; y < 64; y++) {
        int edge = 28 + (int)std::lround(5 * std::sin(y / 7.0));
        for (int x = 0; x < 64; x++)
            b.set(x, y, x < edge ? s.get(x, y) : w.get(x, y));
        // Foam goes on after the row has been copied, over the first three water pixels, fading
        // from shade 15 to 13.
        for (int k = 0; k < 3; k++)
            b.set(edge + k, y, C(CREAM, 15 - k));  // foam
    }
}

void gravel_roof(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(GREY, 7));
    b.noise(g, 3);
    // A light outer frame and a dark inner one make the parapet; they follow the noise so that
    // their lines stay clean.
    b.frame(0, 0, 63, 63, C(GREY, 12));
    b.frame(1, 1, 62, 62, C(GREY, 4));
    b.rect(36, 10, 53, 25, C(GREY, 11));  // air conditioning unit
    b.bevel(36, 10, 53, 25, 2, 4);
    b.disc(44.5, 17.5, 5, C(GREY, 5));
    for (int i = -4; i <= 4; i++)
        b.set(44 + i, 17 + i / 2, C(GREY, 12));
    b.rect(10, 40, 17, 47, C(GREY, 3));  // vent
    b.rect(11, 41, 16, 46, C(GREY, 1));
}

void tile_roof(canvas &b, rng &g)
{
    // Rows go from top to bottom, so each laps over the one above. Columns -1 and 8 supply the
    // tiles cut by the sides of the block.
    for (int row = 0; row < 8; row++)
        for (int col = -1; col < 9; col++) {
            double cx = col * 8 + (row % 2) * 4 + 4, cy = row * 8 + 2;
            b.disc(cx, cy, 5, C(BRICK, 7 + g.between(-1, 1)));
            b.disc(cx - 1, cy - 1, 2.5, C(BRICK, 9));
        }
    for (int x = 0; x < 64; x++)  // the ridge
        b.set(x, 63, C(BRICK, 3));
}

void helipad(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(GREY, 5));
    b.noise(g, 1);
    b.disc(32, 32, 27, C(YELLOW, 11));
    // The smaller disc in the roof's own grey leaves a yellow ring about two pixels wide.
    b.disc(32, 32, 25, C(GREY, 5));
    b.rect(22, 20, 25, 43, C(CREAM, 14));  // H
    b.rect(38, 20, 41, 43, C(CREAM, 14));
    b.rect(22, 30, 41, 33, C(CREAM, 14));
    for (int i : {2, 61})
        for (int k : {2, 61})
            b.disc(i + 0.5, k + 0.5, 1.5, C(PAINT, 12));
}

void green_roof(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(TEAL, 6));
    for (int x = 0; x < 64; x += 4)
        for (int y = 0; y < 64; y++)
            b.set(x, y, C(TEAL, 9));
    // The noise comes before the grey strip at the top, which therefore stays even.
    b.noise(g, 1);
    b.rect(0, 0, 63, 2, C(GREY, 11));
}

void parking(canvas &b, rng &g)
{
    asphalt(b, g);
    // Bays open from the top and bottom edges, with rows 26 to 37 left free between them as the
    // lane.
    for (int x = 0; x < 64; x += 16)
        for (int y = 0; y < 26; y++)
            b.set(x, y, C(CREAM, 13));
    for (int x = 0; x < 64; x += 16)
        for (int y = 38; y < 64; y++)
            b.set(x, y, C(CREAM, 13));
    for (int i = 0; i < 3; i++) {  // oil stains
        int x = g.between(4, 60), y = g.between(6, 58);
        b.disc(x, y, 2.5, C(ASPHALT, 3));
    }
}

void railway(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(BROWN, 5));
    b.noise(g, 2);
    for (int y = 2; y < 64; y += 8)
        b.rect(10, y, 53, y + 3, C(BROWN, 3));  // sleepers
    // Rails go over the sleepers, each a bright column with a darker one to its right.
    for (int y = 0; y < 64; y++)
        for (int x : {18, 45}) {
            b.set(x, y, C(GREY, 13));
            b.set(x + 1, y, C(GREY, 8));
        }
}

void dirt(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(BROWN, 7));
    b.noise(g, 2);
    for (int i = 0; i < 20; i++)
        b.disc(g.upto(64), g.upto(64), 1.2, C(GREY, g.between(6, 10)));
    for (int y = 0; y < 64; y++)  // tyre tracks
        for (int x : {20, 21, 42, 43})
            b.shift(x + (int)std::lround(std::sin(y / 9.0)), y, -2);
}

void tree_top(canvas &b, double cx, double cy, double r, rng &g)
{
    // Light comes from the upper left, as in bevel. The shadow reaches r + 3 to the right and
    // below, so a tree that must not be cut needs that much room there. Each later layer covers
    // part of the one before it.
    b.disc(cx + 3, cy + 3, r, C(LEAF, 1));  // shadow
    for (int i = 0; i < 7; i++) {
        double a = i * 2 * M_PI / 7;
        b.disc(cx + std::cos(a) * r * 0.45, cy + std::sin(a) * r * 0.45, r * 0.6,
               C(LEAF, 6 + g.between(-1, 1)));
    }
    b.disc(cx - r * 0.2, cy - r * 0.2, r * 0.45, C(LEAF, 9));
    b.disc(cx - r * 0.35, cy - r * 0.35, r * 0.2, C(LEAF, 12));
}

void park(canvas &b, rng &g)
{
    grass(b, g);
    // The path winds around column 44 and is 9 pixels wide, since the distance must be under 5.
    // The trees come last and lie over the grass.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            if (std::abs(x - 44 + (int)std::lround(6 * std::sin(y / 10.0))) < 5)
                b.set(x, y, C(SAND, 10 + g.between(-1, 0)));
    tree_top(b, 16, 18, 11, g);
    tree_top(b, 18, 48, 9, g);
}

void flowers(canvas &b, rng &g)
{
    b.rect(0, 0, 63, 63, C(BROWN, 4));
    b.noise(g, 1);
    for (int row = 0; row < 6; row++)
        for (int col = 0; col < 6; col++) {
            double cx = 6 + col * 10 + (row % 2) * 5, cy = 6 + row * 10;
            b.disc(cx, cy, 3.5, C(GRASS, 6));
            // Adding row and column before taking the remainder gives neighbours in a row
            // different colours.
            int hue = (row + col) % 3 == 0 ? PAINT : (row + col) % 3 == 1 ? YELLOW : PURPLE;
            b.disc(cx, cy, 1.5, C(hue, 12));
        }
    b.frame(0, 0, 63, 63, C(GREY, 11));
}

void arrow(canvas &b, rng &g)
{
    asphalt(b, g);
    b.rect(28, 28, 35, 58, C(CREAM, 14));
    // The head widens downwards, so the arrow points up: row 8 has half = 0 and draws nothing, row
    // 27 has half = 12 and covers columns 20 to 43.
    for (int y = 8; y < 28; y++) {
        int half = (y - 8) * 13 / 20;
        for (int x = 32 - half; x < 32 + half; x++)
            b.set(x, y, C(CREAM, 14));
    }
}

void manhole(canvas &b, rng &g)
{
    asphalt(b, g);
    b.disc(32, 32, 12, C(GREY, 4));
    b.disc(32, 32, 10, C(GREY, 7));
    // The test for GREY shade 7 keeps the grooves on the cover: the rim is shade 4 and the road
    // belongs to another ramp.
    for (int y = 23; y < 42; y += 3)
        for (int x = 22; x < 43; x++)
            if (shade_of(b.get(x, y)) == 7 && ramp_of(b.get(x, y)) == GREY)
                b.set(x, y, C(GREY, 4));
}

void hedge(canvas &b, rng &g)
{
    grass(b, g);
    b.rect(0, 20, 63, 43, C(LEAF, 4));
    // Discs of radius 6 every 5 pixels overlap into one bumpy mass that sticks out above and below
    // the strip.
    for (int x = 0; x < 64; x += 5)
        b.disc(x + 2, 31, 6, C(LEAF, 5 + g.between(0, 2)));
    for (int x = 0; x < 64; x += 7)
        b.disc(x + 1, 27, 2, C(LEAF, 10));
}

// ---- sprites (a page 256 bytes wide) ---------------------------------------------

void car(canvas &s, int x0, int y0, int w, int h, int paint, rng &g)
{
    (void)g;
    // Body with rounded corners, shaded towards its sides.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Distances to the nearest side and end. Skipping a sum under 3 leaves six pixels at
            // each corner as background, which rounds the body.
            int dx = std::min(x, w - 1 - x), dy = std::min(y, h - 1 - y);
            if (dx + dy < 3)
                continue;
            // Gives shade 7 for the four columns nearest each side, then 10, and 11 from the
            // eighth column inwards.
            int shade = 9 + (dx > 3 ? 1 : -2) + (dx > 6 ? 1 : 0);
            s.set(x0 + x, y0 + y, C(paint, shade));
        }
    // Wheels just showing at the corners.
    for (int wy : {7, h - 12})
        for (int wx : {-1, w - 1})
            s.rect(x0 + wx, y0 + wy, x0 + wx + 1, y0 + wy + 6, C(GREY, 1));
    // Windscreen, roof and rear window.
    int front = h / 4, rear = h - h / 4;
    // The front is at the top. The windscreen widens towards the roof: its inset is 5 pixels in
    // the first row and 3 in the last.
    for (int y = front; y < front + 7; y++)
        for (int x = 3 + (front + 7 - y) / 3; x < w - 3 - (front + 7 - y) / 3; x++)
            s.set(x0 + x, y0 + y, C(GLASS, 3 + (y - front) / 2));
    s.rect(x0 + 4, y0 + front + 8, x0 + w - 5, y0 + rear - 7, C(paint, 12));
    for (int y = rear - 6; y < rear - 1; y++)
        for (int x = 4; x < w - 4; x++)
            s.set(x0 + x, y0 + y, C(GLASS, 4));
    // Lights.
    s.rect(x0 + 2, y0 + 1, x0 + 4, y0 + 2, C(YELLOW, 14));
    s.rect(x0 + w - 5, y0 + 1, x0 + w - 3, y0 + 2, C(YELLOW, 14));
    // The tail lights use the PAINT ramp, so the remap tables recolour them together with the
    // bodywork.
    s.rect(x0 + 2, y0 + h - 3, x0 + 4, y0 + h - 2, C(PAINT, 8));
    s.rect(x0 + w - 5, y0 + h - 3, x0 + w - 3, y0 + h - 2, C(PAINT, 8));
}

void police_lights(canvas &s, int x0, int y0, int w, int h)
{
    // Must follow car, whose roof it paints over: for a car 44 high the bar takes rows 21 to 23,
    // inside the roof's rows 19 to 26.
    int y = y0 + h / 2 - 1;
    s.rect(x0 + 4, y, x0 + w / 2 - 1, y + 2, C(WATER, 12));
    s.rect(x0 + w / 2, y, x0 + w - 5, y + 2, C(PAINT, 11));
}

void bus(canvas &s, int x0, int y0, int w, int h)
{
    // Two overlapping rectangles, one narrower and one shorter, leave the four corner pixels
    // empty.
    s.rect(x0, y0 + 1, x0 + w - 1, y0 + h - 2, C(YELLOW, 10));
    s.rect(x0 + 1, y0, x0 + w - 2, y0 + h - 1, C(YELLOW, 10));
    s.rect(x0 + 3, y0 + 3, x0 + w - 4, y0 + h - 4, C(YELLOW, 12));
    s.rect(x0 + 2, y0 + 2, x0 + w - 3, y0 + 6, C(GLASS, 5));  // windscreen
    for (int y = y0 + 12; y < y0 + h - 6; y += 10)            // roof vents
        s.rect(x0 + w / 2 - 3, y, x0 + w / 2 + 2, y + 4, C(GREY, 10));
    s.rect(x0 + 2, y0 + h - 3, x0 + 4, y0 + h - 2, C(PAINT, 8));
    s.rect(x0 + w - 5, y0 + h - 3, x0 + w - 3, y0 + h - 2, C(PAINT, 8));
}

void person(canvas &s, int x0, int y0, int frame, int shirt, int hair)
{
    // Seen from above: shoulders, arms swinging with the step, the head.
    int swing = frame % 2 ? 2 : -2;
    s.disc(x0 + 8, y0 + 9, 5, C(shirt, 8));
    s.disc(x0 + 8, y0 + 8, 3.5, C(shirt, 10));
    // The arms take swing with opposite signs, so one is forward while the other is back, and they
    // change over between even and odd frames.
    s.rect(x0 + 1, y0 + 7 + swing, x0 + 2, y0 + 11 + swing, C(SKIN, 9));
    s.rect(x0 + 14, y0 + 7 - swing, x0 + 15, y0 + 11 - swing, C(SKIN, 9));
    s.disc(x0 + 8, y0 + 8, 3, C(hair, 4));
    s.disc(x0 + 7.5, y0 + 7.5, 1.2, C(hair, 7));
}

void boat(canvas &s, int x0, int y0, int w, int h)
{
    for (int y = 0; y < h; y++) {
        const int third = h / 3;
        // The bow is the top third; the square root rounds it. The first row has no width. With h
        // under 3, third is 0 and the comparison fails first, so there is no division by zero.
        double t = y < third ? (double)y / third : 1.0;
        int half = (int)std::lround(w / 2.0 * std::sqrt(t));
        for (int x = w / 2 - half; x < w / 2 + half; x++)
            s.set(x0 + x, y0 + y, C(CREAM, 13 - (x == w / 2 - half || x == w / 2 + half - 1)));
    }
    s.rect(x0 + 4, y0 + h / 2 - 4, x0 + w - 5, y0 + h / 2 + 6, C(GLASS, 5));
    s.rect(x0 + 3, y0 + h - 6, x0 + w - 4, y0 + h - 2, C(WATER, 4));  // the stern
}

canvas sprite_page(rng &g)
{
    // The size must equal sprite_graphics_size in build_style, as the page is copied there whole.
    // Places are set by hand with gaps around them; a car needs one more column on each side for
    // its wheels.
    canvas s(256, 128);
    const int paints[] = {PAINT, WATER, YELLOW, GRASS, CREAM, PURPLE};
    for (int i = 0; i < 6; i++)
        car(s, 4 + i * 30, 4, 22, 44, paints[i], g);
    car(s, 184, 4, 22, 44, CREAM, g);  // police car
    police_lights(s, 184, 4, 22, 44);
    bus(s, 214, 2, 26, 60);
    for (int i = 0; i < 3; i++)
        tree_top(s, 20 + i * 40, 88, 15 - i * 2, g);
    const int shirts[] = {PAINT, WATER, GRASS, PURPLE};
    for (int f = 0; f < 4; f++)
        person(s, 128 + f * 20, 70, f, shirts[f], f % 2 ? BROWN : GREY);
    for (int f = 0; f < 4; f++)
        person(s, 128 + f * 20, 92, f, ORANGE, YELLOW);
    boat(s, 216, 68, 22, 52);
    return s;
}

// ---- a style file ----------------------------------------------------------------

struct demo_style {
    const char *name;
    style_look look;
    // Must not be 0. The one generator runs through all blocks and then the sprites, so adding,
    // removing or reordering a texture also changes the details of what is drawn after it.
    uint32_t seed;
    // The position in these lists sets the block's number: sides first, then lids, then aux. The
    // animation data refers to lids by position.
    std::vector<texture> sides, lids, aux;
};

std::vector<uint8_t> build_style(const demo_style &d)
{
    style_sections s;
    s.side_blocks = (int)d.sides.size();
    s.lid_blocks = (int)d.lids.size();
    s.aux_blocks = (int)d.aux.size();
    // Sections sized so that the sprite page begins on a row of the view.
    s.anim_size = 1 + 3 * 5;
    // From the animation data to the sprite page there are 16 + 768 + 4096 + 256 + 240 + 256 + 256
    // = 5888 bytes, 23 rows of 256. If one size changes, the sum must stay a multiple of 256.
    s.remap_size = 16 * 256;
    s.remap_index_size = 4 * 64;
    s.object_info_size = 12 * 20;
    s.car_info_size = 8 * 32;
    s.sprite_info_size = 16 * 16;
    s.sprite_graphics_size = 256 * 128;
    s.sprite_numbers_size = 2 * 21;
    std::vector<uint8_t> f = make_style_file(s);

    rng g{d.seed};
    std::vector<const texture *> all;
    for (const auto *list : {&d.sides, &d.lids, &d.aux})
        for (const auto &t : *list)
            all.push_back(&t);
    // Blocks lie four abreast, so a row of 256 bytes crosses four blocks.
    for (size_t k = 0; k < all.size(); k++) {
        // A new canvas for each block, so nothing of the previous texture shows through where this
        // one leaves pixels unset.
        canvas b(64, 64);
        (*all[k])(b, g);
        // Four blocks together take 4 * 4096 bytes, 64 rows of 256. Block 5 starts 16384 + 64
        // bytes after the first: second group, second column. Its rows then lie 256 bytes apart.
        size_t base = style_blocks_offset() + (k / 4) * 4 * 4096 + (k % 4) * 64;
        for (int y = 0; y < 64; y++)
            memcpy(&f[base + (size_t)y * 256], &b.px[(size_t)y * 64], 64);
    }

    // Animation data: a count, then the block, frame count and speed of each.
    size_t at = style_palette_offset(s) - s.anim_size;
    // The count must agree with anim_size, which has room for five entries of three bytes.
    f[at] = 5;
    for (size_t i = 0; i < 5; i++) {
        // Lids are numbered after the sides, so these are lids 8 to 12, and a style needs at least
        // 13 of them. With 12 sides they are blocks 20 to 24.
        f[at + 1 + 3 * i] = (uint8_t)(s.side_blocks + 8 + i);
        f[at + 2 + 3 * i] = 4;
        f[at + 3 + 3 * i] = (uint8_t)(2 + i);
    }

    at = style_palette_offset(s);
    // From here on, at moves through the sections in file order; each step must add exactly the
    // size of the section just filled.
    make_palette(&f[at], d.look);
    at += 768;
    // Remap tables: table r moves the body paint of a car onto ramp r.
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 256; c++)
            f[at + (size_t)r * 256 + c] =
                (uint8_t)(ramp_of((uint8_t)c) == PAINT ? C(r, shade_of((uint8_t)c)) : c);
    at += s.remap_size;
    for (uint32_t i = 0; i < s.remap_index_size; i++)
        f[at + i] = (uint8_t)(i % 16);
    at += s.remap_index_size;
    for (uint32_t i = 0; i < s.object_info_size;
         i++)  // width, height, depth, sprite of each object
        f[at + i] = (uint8_t)(i % 20 < 3 ? 64 : i % 20 == 3 ? i / 20 : 0);
    at += s.object_info_size;
    // 22 and 44 are the width and height in which sprite_page draws its cars.
    for (uint32_t i = 0; i < s.car_info_size; i++)
        f[at + i] = (uint8_t)(i % 32 == 0 ? 22 : i % 32 == 2 ? 44 : i % 32 == 4 ? i / 32 : 0);
    at += s.car_info_size;
    for (uint32_t i = 0; i < s.sprite_info_size; i++)
        f[at + i] = (uint8_t)(i % 16 == 0 ? 22 : i % 16 == 1 ? 44 : 0);
    at += s.sprite_info_size;
    canvas page = sprite_page(g);
    memcpy(&f[at], page.px.data(), page.px.size());
    at += s.sprite_graphics_size;
    // Seven cars including the police car, one bus, three trees, eight figures and one boat, in
    // the order sprite_page draws them. A sprite added there must be counted here too.
    const uint16_t counts[21] = {0, 0, 7, 1, 3, 8, 1};  // sprites of each kind
    for (size_t i = 0; i < 21; i++) {
        // Low byte first, written byte by byte so that the file does not depend on the machine's
        // byte order.
        f[at + 2 * i] = (uint8_t)counts[i];
        f[at + 2 * i + 1] = (uint8_t)(counts[i] >> 8);
    }
    return f;
}

std::vector<demo_style> demo_styles()
{
    // The inner lambda copies its parameters, because the texture is called long after brick or
    // shop has returned.
    auto brick = [](int r, int base) { return [=](canvas &b, rng &g) { bricks(b, g, r, base); }; };
    auto shop = [](int sign) { return [=](canvas &b, rng &g) { shopfront(b, g, sign); }; };

    demo_style city{"style001.gry",
                    {{40, 44, 52}, 0.06, 0.0},
                    0x1234567u,
                    {brick(BRICK, 7), apartments, office, shop(PAINT), stone, glass_tower,
                     brick(BRICK, 5), shop(WATER), garage, concrete, corrugated, fence},
                    {road_centre, road_lanes, crossing,    asphalt,   pavement, kerb,    grass,
                     park,        water,      gravel_roof, tile_roof, helipad,  parking, railway,
                     arrow,       manhole,    green_roof,  flowers,   dirt,     hedge},
                    {shore, sand}};
    demo_style desert{"style002.gry",
                      {{62, 46, 24}, 0.14, 0.0},
                      0x2345678u,
                      {plaster, brick(BROWN, 8), planks, shop(ORANGE), corrugated, stone,
                       apartments, garage, concrete, brick(BRICK, 6), fence, office},
                      {dirt, road_centre, sand, asphalt, kerb, pavement, grass, tile_roof, parking,
                       railway, road_lanes, crossing, water, gravel_roof, hedge, park, arrow,
                       flowers},
                      {shore, manhole, green_roof}};
    // The one style with a lift, which softens its dark shades; the other two just take a tint.
    demo_style coast{"style003.gry",
                     {{60, 40, 58}, 0.08, 0.12},
                     0x3456789u,
                     {plaster, glass_tower, shop(PURPLE), office, shop(TEAL), apartments,
                      brick(SAND, 9), planks, concrete, garage, corrugated, fence},
                     {shore, sand, water, road_centre, crossing, pavement, park, green_roof,
                      helipad, tile_roof, road_lanes, kerb, flowers, hedge, asphalt, parking},
                     {grass, arrow, manhole, gravel_roof, dirt, railway}};
    return {city, desert, coast};
}

}  // namespace

std::vector<demo_file> demo_files()
{
    std::vector<demo_file> files;
    for (const demo_style &d : demo_styles())
        files.push_back({d.name, build_style(d)});
    // The number says which style a city uses: 1 stands for style001.gry, and so on.
    const std::pair<const char *, int> cities[] = {
        {"nyc.cmp", 1}, {"sanb.cmp", 2}, {"miami.cmp", 3}};
    for (const auto &[name, number] : cities) {
        std::vector<uint8_t> f = make_city_file(number, 4096);
        // Each city gets its own nonzero seed, so the maps differ from one another but come out
        // the same on each run.
        rng g{(uint32_t)number * 7919u};
        // Starts at 5 to keep the first five bytes as make_city_file wrote them.
        for (size_t i = 5; i < f.size(); i++)  // the map: raw to the program
            f[i] = (uint8_t)g.upto(64);
        files.push_back({name, f});
    }
    return files;
}
