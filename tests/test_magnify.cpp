// The zoom window's magnification against the library's stretch_blit, pixel
// for pixel: every size the window grows through, other sizes up and down,
// and the calls handed to the library (clipped, outside the source).

#include <cstdlib>
#include <cstring>

#include "harness.h"
#include "magnify.h"

namespace {

class Magnify : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        src = create_bitmap(64, 64);
        want = create_bitmap(640, 480);
        got = create_bitmap(640, 480);
        srand(7);
        for (int y = 0; y < src->h; y++)
            for (int x = 0; x < src->w; x++)
                src->line[y][x] = (unsigned char)rand();
    }
    void TearDown() override
    {
        destroy_bitmap(src);
        destroy_bitmap(want);
        destroy_bitmap(got);
        KaldixTest::TearDown();
    }
    int mismatches(int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh)
    {
        clear_to_color(want, 3);
        clear_to_color(got, 3);
        stretch_blit(src, want, sx, sy, sw, sh, dx, dy, dw, dh);
        magnify(src, got, sx, sy, sw, sh, dx, dy, dw, dh);
        int wrong = 0;
        for (int y = 0; y < 480; y++)
            wrong += memcmp(want->line[y], got->line[y], 640) != 0;
        return wrong;
    }
    BITMAP *src = nullptr, *want = nullptr, *got = nullptr;
};

TEST_F(Magnify, EverySizeOfTheZoomWindow)
{
    for (int inset = 127; inset > 0; inset -= 25)
        EXPECT_EQ(
            mismatches(0, 0, 41, 41, 266 + inset, 70 + inset, 364 - 2 * inset, 364 - 2 * inset), 0)
            << "inset " << inset;
    EXPECT_EQ(mismatches(0, 0, 41, 41, 266, 70, 364, 364), 0) << "full size";
}

TEST_F(Magnify, OtherSizesUpAndDown)
{
    struct size_case {
        int sx, sy, sw, sh, dw, dh;
    };
    const size_case cases[] = {
        {0, 0, 1, 1, 1, 1},       {0, 0, 1, 1, 300, 7},   {3, 5, 41, 41, 41, 41},
        {2, 1, 17, 9, 400, 90},   {0, 0, 64, 64, 20, 33}, {10, 20, 50, 3, 639, 479},
        {1, 1, 63, 63, 127, 250},
    };
    for (const size_case &c : cases)
        EXPECT_EQ(mismatches(c.sx, c.sy, c.sw, c.sh, 0, 0, c.dw, c.dh), 0)
            << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
}

TEST_F(Magnify, CallsTheTableDoesNotCoverGoToTheLibrary)
{
    // Cut by each edge of the destination, and a size of nothing. (A source
    // rectangle reaching outside its bitmap is no call to make: the library
    // reads past the bitmap then.)
    EXPECT_EQ(mismatches(0, 0, 41, 41, -30, 70, 364, 364), 0);
    EXPECT_EQ(mismatches(0, 0, 41, 41, 500, 70, 364, 364), 0);
    EXPECT_EQ(mismatches(0, 0, 41, 41, 266, -100, 364, 364), 0);
    EXPECT_EQ(mismatches(0, 0, 41, 41, 266, 300, 364, 364), 0);
    EXPECT_EQ(mismatches(0, 0, 41, 41, 266, 70, 0, 364), 0);
    set_clip_rect(want, 300, 100, 500, 300);
    set_clip_rect(got, 300, 100, 500, 300);
    EXPECT_EQ(mismatches(0, 0, 41, 41, 266, 70, 364, 364), 0) << "a clip rectangle";
}

}  // namespace
