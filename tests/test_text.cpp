// Text from the glyph table against the library's own textout, pixel for
// pixel: every character of the table in every colour, at places that clip on
// each edge and against a clip rectangle, and the calls the table hands over.

#include <string>
#include <vector>

#include "harness.h"
#include "resources.h"
#include "state.h"
#include "text.h"

namespace {

const int W = 40, H = 20;

// A background in which every pixel differs from its neighbours, so that a
// pixel the text should have left alone shows when it is overwritten.
void fill_noise(BITMAP *b)
{
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            b->line[y][x] = (unsigned char)(x * 37 + y * 101 + 7);
}

class Text : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        plain_drawing = 0;
        want = create_bitmap(W, H);
        got = create_bitmap(W, H);
    }
    void TearDown() override
    {
        destroy_bitmap(want);
        destroy_bitmap(got);
        KaldixTest::TearDown();
    }
    // Draws `s` both ways on the noise and returns the pixels that differ.
    int mismatches(FONT *f, const std::string &s, int x, int y, int colour, bool centre = false)
    {
        fill_noise(want);
        fill_noise(got);
        if (centre) {
            textout_centre_ex(want, f, s.c_str(), x, y, colour, -1);
            draw_text_centre(got, f, s.c_str(), x, y, colour);
        } else {
            textout_ex(want, f, s.c_str(), x, y, colour, -1);
            draw_text(got, f, s.c_str(), x, y, colour);
        }
        int wrong = 0;
        for (int r = 0; r < H; r++)
            for (int c = 0; c < W; c++)
                wrong += want->line[r][c] != got->line[r][c];
        return wrong;
    }
    BITMAP *want = nullptr, *got = nullptr;
};

// Whole, and cut by each edge and by the corners; wholly outside too.
struct place {
    const char *name;
    int x, y;
};
const place places[] = {
    {"inside", 3, 5},
    {"left edge", -13, 5},
    {"right edge", W - 11, 6},
    {"top edge", 2, -3},
    {"bottom edge", 1, H - 5},
    {"top left", -5, -6},
    {"bottom right", W - 3, H - 2},
    {"outside left", -40, 4},
    {"outside below", 0, H},
    {"outside above", 0, -8},
};

// The table's characters four at a time: the second and later glyphs of a
// string are placed by the ones before them.
std::vector<std::string> table_strings()
{
    std::vector<std::string> out;
    for (int c = 0x20; c <= 0x7F; c += 4) {
        std::string s;
        for (int k = 0; k < 4; k++)
            s += (char)(c + k);
        out.push_back(s);
    }
    return out;
}

TEST_F(Text, EveryCharacterInEveryColourAtEveryEdge)
{
    for (int colour = 0; colour < 256; colour++)
        for (const std::string &s : table_strings())
            for (const place &p : places) {
                const int wrong = mismatches(font, s, p.x, p.y, colour);
                if (wrong) {
                    ADD_FAILURE() << wrong << " pixels differ for \"" << s << "\" in colour "
                                  << colour << " at " << p.name;
                    return;
                }
            }
}

TEST_F(Text, CentredTextSplitsOddLengthsLikeTheLibrary)
{
    for (const std::string s : {"", "a", "ab", "abc", "Zoom", "KALDIX v0.6i"})
        for (const place &p : places)
            for (int colour : {0, 40, 255})
                EXPECT_EQ(mismatches(font, s, p.x + 7, p.y, colour, true), 0)
                    << "\"" << s << "\" at " << p.name;
}

TEST_F(Text, HonoursTheClipRectangle)
{
    struct clip_case {
        int x1, y1, x2, y2;
    };
    // Edges inside a glyph on every side, one that keeps a single pixel, and
    // one that shuts all out.
    for (clip_case c : {clip_case{5, 3, 30, 12}, clip_case{9, 9, 9, 9}, clip_case{0, 0, 0, 0}}) {
        for (BITMAP *b : {want, got})
            set_clip_rect(b, c.x1, c.y1, c.x2, c.y2);
        for (const std::string &s : table_strings())
            for (const place &p : places)
                EXPECT_EQ(mismatches(font, s, p.x + 2, p.y + 1, 77), 0)
                    << "\"" << s << "\" at " << p.name << " clipped to " << c.x1 << "," << c.y1
                    << "-" << c.x2 << "," << c.y2;
    }
    for (BITMAP *b : {want, got})
        set_clip_rect(b, 0, 0, W - 1, H - 1);
}

TEST_F(Text, SubBitmapDrawsIntoItsParentWithinItsOwnEdges)
{
    BITMAP *want_sub = create_sub_bitmap(want, 6, 4, 20, 9);
    BITMAP *got_sub = create_sub_bitmap(got, 6, 4, 20, 9);
    for (const place &p : places) {
        fill_noise(want);
        fill_noise(got);
        textout_ex(want_sub, font, "Save", p.x, p.y, 40, -1);
        draw_text(got_sub, font, "Save", p.x, p.y, 40);
        int wrong = 0;
        for (int r = 0; r < H; r++)
            for (int c = 0; c < W; c++)
                wrong += want->line[r][c] != got->line[r][c];
        EXPECT_EQ(wrong, 0) << p.name;
    }
    destroy_bitmap(want_sub);
    destroy_bitmap(got_sub);
}

TEST_F(Text, WhatTheTableDoesNotHoldGoesToTheLibrary)
{
    // Bytes above 0x7F are UTF-8 to the library, control bytes its
    // replacement glyph; a colour outside 0..255 is the library's to read.
    const std::string odd[] = {"caf\xc3\xa9", "\x01\x1f", "a\x7f\x80z", "\xff"};
    for (const std::string &s : odd)
        for (const place &p : places)
            EXPECT_EQ(mismatches(font, s, p.x, p.y, 40), 0) << p.name;
    for (int colour : {-1, 256, 300})
        EXPECT_EQ(mismatches(font, "Load", 2, 2, colour), 0) << colour;
}

TEST_F(Text, AnotherFontGoesToTheLibrary)
{
    for (const place &p : places)
        EXPECT_EQ(mismatches(RES_FONT(HEADING_FONT), "Choose", p.x, p.y, 32), 0) << p.name;
}

TEST_F(Text, BitmapOfAnotherDepthGoesToTheLibrary)
{
    BITMAP *want32 = create_bitmap_ex(32, W, H), *got32 = create_bitmap_ex(32, W, H);
    clear_to_color(want32, 0x123456);
    clear_to_color(got32, 0x123456);
    textout_ex(want32, font, "Help", -3, 2, 0xABCDEF, -1);
    draw_text(got32, font, "Help", -3, 2, 0xABCDEF);
    int wrong = 0;
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++)
            wrong += getpixel(want32, c, r) != getpixel(got32, c, r);
    EXPECT_EQ(wrong, 0);
    destroy_bitmap(want32);
    destroy_bitmap(got32);
}

}  // namespace
