// The library draws its 8x8 font glyph by glyph and pixel by pixel through
// a call per glyph, which made the status panel, the banner and the buttons
// about half of a pass. Here each glyph row is a 64-bit mask over the eight
// destination bytes, so a row of a glyph is one read, one blend and one write.
// Names are shown through the characters the font can tell apart, everything
// else as a visible escape.

#include "text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform.h"
#include "state.h"

namespace {

const int FIRST = 0x20;  // the table holds the printable ASCII range of the font
const int LAST = 0x7F;

struct glyph_table {
    FONT *from = nullptr;                          // the font the table was read from
    bool known[LAST + 1] = {};                     // the glyph is 8 pixels wide and in the table
    uint64_t rows[LAST + 1][8] = {};               // byte k of a row is 0xFF where pixel k is set
    int first[LAST + 1] = {}, end[LAST + 1] = {};  // its rows with any pixel set: first..end-1
};

glyph_table table;

// The table is read back from what the library itself draws, so it holds the
// font's glyphs whatever they are; a glyph of another width stays with the library.
bool table_ready()
{
    if (table.from == font)
        return true;
    if (text_height(font) != 8)
        return false;
    BITMAP *cell = create_bitmap_ex(8, 8, 8);
    if (!cell)
        return false;
    for (int c = FIRST; c <= LAST; c++) {
        const char s[2] = {(char)c, 0};
        table.known[c] = text_length(font, s) == 8;
        clear_to_color(cell, 0);
        textout_ex(cell, font, s, 0, 0, 1, -1);
        for (int r = 0; r < 8; r++) {
            uint64_t m = 0;
            for (int k = 0; k < 8; k++)
                if (cell->line[r][k])
                    m |= (uint64_t)0xFF << (8 * k);
            table.rows[c][r] = m;
        }
        int first = 0, end = 8;
        while (first < end && !table.rows[c][first])
            first++;
        while (end > first && !table.rows[c][end - 1])
            end--;
        table.first[c] = first;
        table.end[c] = end;
    }
    destroy_bitmap(cell);
    table.from = font;
    return true;
}

// Whether the table can draw this call exactly as the library would.
bool by_table(BITMAP *bmp, FONT *f, const char *s, int colour)
{
    if (plain_drawing || f != font || colour < 0 || colour > 255)
        return false;
    if (!is_memory_bitmap(bmp) || bitmap_color_depth(bmp) != 8 || !bmp->clip)
        return false;
    if (!table_ready())
        return false;
    for (const unsigned char *c = (const unsigned char *)s; *c; c++)
        if (*c > LAST || !table.known[*c])
            return false;
    return true;
}

void draw_by_table(BITMAP *bmp, const char *s, long x, long y, int colour)
{
    // The library's clip rectangle: cl..cr and ct..cb, right and bottom exclusive.
    const int top = y < bmp->ct ? bmp->ct : (int)y;
    const int bottom = y + 8 > bmp->cb ? bmp->cb : (int)(y + 8);
    if (top >= bottom)
        return;
    const uint64_t fill = 0x0101010101010101ULL * (uint64_t)colour;
    for (const unsigned char *c = (const unsigned char *)s; *c; c++, x += 8) {
        if (x >= bmp->cr)
            return;
        if (x + 8 <= bmp->cl)
            continue;
        const uint64_t *rows = table.rows[*c];
        // Blank rows above and below (a space is all blank) cost nothing.
        const int from = y + table.first[*c] > top ? (int)(y + table.first[*c]) : top;
        const int to = y + table.end[*c] < bottom ? (int)(y + table.end[*c]) : bottom;
        if (x >= bmp->cl && x + 8 <= bmp->cr) {
            for (int r = from; r < to; r++) {
                const uint64_t m = rows[r - y];
                unsigned char *d = bmp->line[r] + x;
                uint64_t v;
                memcpy(&v, d, 8);
                v = (v & ~m) | (fill & m);
                memcpy(d, &v, 8);
            }
        } else {
            const int left = x < bmp->cl ? (int)(bmp->cl - x) : 0;
            const int right = x + 8 > bmp->cr ? (int)(bmp->cr - x) : 8;
            for (int r = from; r < to; r++)
                for (int k = left; k < right; k++)
                    if ((rows[r - y] >> (8 * k)) & 1)
                        bmp->line[r][x + k] = (unsigned char)colour;
        }
    }
}

// The characters the font draws unlike any character below them, read back
// from what the library draws, like the table.
struct distinct_glyphs {
    FONT *from = nullptr;
    std::vector<bool> shown;  // by code point
};

distinct_glyphs distinct;

void read_distinct_glyphs()
{
    distinct.shown.clear();
    std::set<std::string> seen;
    const int h = text_height(font);
    BITMAP *cell = create_bitmap_ex(8, 16, h);
    for (int r = 0; cell && r < get_font_ranges(font); r++) {
        for (int g = get_font_range_begin(font, r); g <= get_font_range_end(font, r); g++) {
            char s[8] = {};
            usetc(s + usetc(s, g), 0);
            clear_to_color(cell, 0);
            textout_ex(cell, font, s, 0, 0, 1, -1);
            std::string pixels(std::to_string(text_length(font, s)));
            for (int y = 0; y < h; y++)
                pixels.append((const char *)cell->line[y], 16);
            if (!seen.insert(pixels).second)
                continue;
            if ((size_t)g >= distinct.shown.size())
                distinct.shown.resize((size_t)g + 1);
            distinct.shown[(size_t)g] = true;
        }
    }
    if (cell)
        destroy_bitmap(cell);
    distinct.from = font;
}

bool drawn_distinctly(int c)
{
    if (distinct.from != font)
        read_distinct_glyphs();
    return (size_t)c < distinct.shown.size() && distinct.shown[(size_t)c];
}

}  // namespace

std::string shown_text(const char *text)
{
    std::string out;
    out.reserve(strlen(text));
    bool lone_backslash = false;  // what `out` ends in
    const unsigned char *s = (const unsigned char *)text;
    while (*s) {
        const int n = *s < 0x80 ? 1 : utf8_length(s);
        // A byte outside well-formed UTF-8 is escaped as a control byte is.
        const int c = n == 0 ? -1 : *s < 0x80 ? *s : ugetc((const char *)s);
        char escape[16];
        const char *piece = escape;
        if (c < 0x20 || c == 0x7f)
            snprintf(escape, sizeof escape, "\\x%02x", *s);
        else if (!drawn_distinctly(c))
            snprintf(escape, sizeof escape, c > 0xffff ? "\\U%08x" : "\\u%04x", c);
        else
            piece = nullptr;
        const char first = piece ? '\\' : (char)*s;
        // A backslash before what would make it read as an escape is doubled.
        if (lone_backslash && (first == '\\' || first == 'x' || first == 'u' || first == 'U'))
            out += '\\';
        if (piece)
            out += piece;
        else
            out.append((const char *)s, (size_t)n);
        lone_backslash = c == '\\';
        s += n == 0 ? 1 : n;
    }
    return out;
}

// The bytes of the shown character at `at` of a shown_text: an escape, a
// doubled or a lone backslash, or one UTF-8 character.
static size_t piece_bytes(const std::string &shown, size_t at)
{
    if (shown[at] == '\\') {
        const char next = at + 1 < shown.size() ? shown[at + 1] : 0;
        return next == '\\' ? 2 : next == 'x' ? 4 : next == 'u' ? 6 : next == 'U' ? 10 : 1;
    }
    const int n =
        (unsigned char)shown[at] < 0x80 ? 1 : utf8_length((const unsigned char *)&shown[at]);
    return n ? (size_t)n : 1;
}

// What that character takes on the screen: an escape is plain ASCII.
static size_t piece_width(const std::string &shown, size_t at, size_t bytes)
{
    return shown[at] == '\\' ? bytes : 1;
}

size_t shown_width(const std::string &shown)
{
    size_t width = 0;
    for (size_t at = 0; at < shown.size();) {
        const size_t bytes = piece_bytes(shown, at);
        width += piece_width(shown, at, bytes);
        at += bytes;
    }
    return width;
}

std::string shown_start(const std::string &shown, size_t room)
{
    size_t at = 0;
    while (at < shown.size()) {
        const size_t bytes = piece_bytes(shown, at);
        const size_t width = piece_width(shown, at, bytes);
        if (width > room)
            break;
        room -= width;
        at += bytes;
    }
    return shown.substr(0, at);
}

std::string shown_end(const std::string &shown, size_t room)
{
    size_t left = shown_width(shown), at = 0;
    while (left > room) {
        const size_t bytes = piece_bytes(shown, at);
        left -= piece_width(shown, at, bytes);
        at += bytes;
    }
    return shown.substr(at);
}

void draw_text(BITMAP *bmp, FONT *f, const char *s, int x, int y, int colour)
{
    if (by_table(bmp, f, s, colour))
        draw_by_table(bmp, s, x, y, colour);
    else
        textout_ex(bmp, f, s, x, y, colour, -1);
}

void draw_text_centre(BITMAP *bmp, FONT *f, const char *s, int x, int y, int colour)
{
    if (by_table(bmp, f, s, colour))
        draw_by_table(bmp, s, x - (long)(8 * strlen(s)) / 2, y, colour);
    else
        textout_centre_ex(bmp, f, s, x, y, colour, -1);
}
