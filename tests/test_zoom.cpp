// The zoom window: growth pass by pass, the source outline, clipping at the
// screen's edges, the zoom mode's transitions and the Zoom button.

#include <cstring>
#include <vector>

#include "buttons.h"
#include "byteview.h"
#include "harness.h"

namespace {

struct extent {
    int x1, y1, x2, y2;
    bool operator==(const extent &o) const
    {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

std::ostream &operator<<(std::ostream &os, const extent &e)
{
    return os << "(" << e.x1 << "," << e.y1 << ")-(" << e.x2 << "," << e.y2 << ")";
}

// The box around every pixel of colour c inside the window frame.
extent colour_extent(int c)
{
    extent e{640, 480, -1, -1};
    for (int y = 69; y <= 434; y++)
        for (int x = 265; x <= 630; x++)
            if (getpixel(screen, x, y) == c) {
                e.x1 = std::min(e.x1, x);
                e.y1 = std::min(e.y1, y);
                e.x2 = std::max(e.x2, x);
                e.y2 = std::max(e.y2, y);
            }
    return e;
}

bool window_shown() { return getpixel(screen, 264, 200) == 40 && getpixel(screen, 631, 300) == 40; }

// Compares the caption on the screen with the text drawn the way a caption is
// drawn (shadow 0 one pixel down and right, text 40), over the room of the
// longer caption so that the other text cannot pass for it.
int caption_mismatches(const char *text)
{
    const int w = 26 * 8 + 1, h = 9;
    BITMAP *ref = create_bitmap(w, h);
    clear_to_color(ref, 255);
    textout_ex(ref, font, text, 1, 1, 0, -1);
    textout_ex(ref, font, text, 0, 0, 40, -1);
    int wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int want = getpixel(ref, x, y), got = getpixel(screen, 266 + x, 71 + y);
            if (want != 255 ? got != want : got == 40)
                wrong++;
        }
    destroy_bitmap(ref);
    return wrong;
}

const char *const quick = "Quick Zoom..";
const char *const zooming = "Zooming, Z to deactivate..";

class ZoomWindow : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        // 32 blocks fill every row of the view from offset 52.
        load_test_style(32);
    }

    // Every byte from the view's first one in colour c, then one pass so
    // that the background holds it.
    void fill_view(int c)
    {
        memset(mem + 52, c, (size_t)GRY.len - 52);
        update_all();
        settle();
    }
    void settle()
    {
        script({{{}, 600, 300, 0}});
        run_passes(1);
    }
    void set_mode(char on)
    {
        constant_zoom = on;
        button[ZOOM_BUT].stuck = on;
    }
    void zoom_passes(int n, int x = 100, int y = 100)
    {
        script_repeat({{KEY_Z}, x, y, 0}, n);
        run_passes(n);
    }
};

TEST_F(ZoomWindow, GrowsFromRestToFullSizeCentredOnTheWindow)
{
    fill_view(200);
    struct {
        int used, size, x, y;
    } table[] = {
        {127, 110, 393, 197}, {102, 160, 368, 172}, {77, 210, 343, 147}, {52, 260, 318, 122},
        {27, 310, 293, 97},   {2, 360, 268, 72},    {0, 364, 266, 70},   {0, 364, 266, 70},
    };
    int pass = 1;
    for (const auto &row : table) {
        EXPECT_EQ(zoom_start, row.used) << "before pass " << pass;
        zoom_passes(1);
        EXPECT_TRUE(window_shown()) << "pass " << pass;
        extent want{row.x, row.y, row.x + row.size - 1, row.y + row.size - 1};
        EXPECT_EQ(colour_extent(200), want) << "pass " << pass;
        pass++;
    }
    EXPECT_EQ(zoom_start, 0);

    // Without Z, over the view, the window goes and the next one grows anew.
    settle();
    script({{{}, 100, 100, 0}});
    run_passes(1);
    EXPECT_FALSE(window_shown());
    EXPECT_EQ(zoom_start, 127);
}

TEST_F(ZoomWindow, SourceSquareIsOutlinedInTheBannerColourLess28)
{
    fill_view(200);
    for (int c : {128, 133, 138}) {
        settle();
        copyright_colour = (unsigned char)c;
        frames = 0;
        zoom_start = 127;
        // Seven passes (the colour holds for eight) bring the image to full size.
        zoom_passes(7);
        for (auto [x, y] :
             {std::pair{80, 80}, {120, 80}, {80, 120}, {120, 120}, {100, 80}, {80, 100}})
            EXPECT_EQ(getpixel(screen, x, y), c - 28) << c << " at " << x << "," << y;
        EXPECT_EQ(getpixel(screen, 79, 80), 200);
        EXPECT_EQ(getpixel(screen, 81, 81), 200);
        // The window copies the background, which has no outline.
        EXPECT_EQ(colour_extent(c - 28).x2, -1) << c;
    }
}

TEST_F(ZoomWindow, SquareCutAtTheScreenEdgesShowsColourZeroThere)
{
    struct {
        const char *edge;
        int x, y;
        int zero_x, zero_y1, zero_y2;  // a column of the window that lies beyond the edge
        int view_x, view_y;            // a window pixel that shows the view
    } cases[] = {
        // 15 columns cut: window columns 266..399 stay 0.
        {"left", 5, 100, 300, 90, 390, 402, 200},
        // 17 rows cut: window rows 70..220 stay 0.
        {"top", 100, 3, 400, 85, 215, 400, 225},
        // 17 rows beyond the bottom: window rows 284..433 stay 0.
        {"bottom", 100, 476, 400, 290, 395, 400, 260},
    };
    for (const auto &c : cases) {
        load_test_style(32);
        memset(mem + 52, 200, (size_t)GRY.len - 52);
        mem[52 + 256 * c.y + c.x] = 77;  // the byte under the pointer
        update_all();
        settle();
        zoom_start = 127;
        zoom_passes(7, c.x, c.y);

        int nonzero = 0;
        for (int y = c.zero_y1; y <= c.zero_y2; y++)
            if (getpixel(screen, c.zero_x, y) != 0)
                nonzero++;
        EXPECT_EQ(nonzero, 0) << c.edge;
        EXPECT_EQ(getpixel(screen, c.view_x, c.view_y), 200) << c.edge;
        // The pointed-at pixel stays in the middle, under the window's pointer.
        EXPECT_EQ(getpixel(screen, 446, 250), 77) << c.edge;
        EXPECT_EQ(getpixel(screen, 450, 254), 77) << c.edge;
        EXPECT_EQ(getpixel(screen, 448, 252), 40) << c.edge;
    }
}

TEST_F(ZoomWindow, ModeKeysAndCaption)
{
    struct {
        const char *what;
        char on_before;
        std::vector<int> keys;
        int x;
        const char *caption;  // null: the window is not shown
        char on_after;
    } cases[] = {
        {"Z from off", 0, {KEY_Z}, 100, quick, 0},
        {"nothing from off", 0, {}, 100, nullptr, 0},
        {"left Shift+Z from off", 0, {KEY_Z, KEY_LSHIFT}, 100, quick, 1},
        {"left Shift alone from off", 0, {KEY_LSHIFT}, 100, nullptr, 0},
        {"right Shift+Z from off", 0, {KEY_Z, KEY_RSHIFT}, 100, quick, 0},
        {"nothing while on", 1, {}, 100, zooming, 1},
        {"Z while on", 1, {KEY_Z}, 100, zooming, 0},
        {"left Shift+Z while on", 1, {KEY_Z, KEY_LSHIFT}, 100, zooming, 1},
        {"left Shift alone while on", 1, {KEY_LSHIFT}, 100, zooming, 1},
        {"right Shift+Z while on", 1, {KEY_Z, KEY_RSHIFT}, 100, zooming, 0},
        {"Z right of the view from off", 0, {KEY_Z}, 300, nullptr, 0},
        {"Shift+Z right of the view from off", 0, {KEY_Z, KEY_LSHIFT}, 300, nullptr, 0},
        {"Z right of the view while on", 1, {KEY_Z}, 300, nullptr, 1},
    };
    for (const auto &c : cases) {
        settle();
        set_mode(c.on_before);
        zoom_start = 60;
        input_state s;
        s.keys = c.keys;
        s.x = c.x;
        s.y = 100;
        script({s});
        run_passes(1);
        EXPECT_EQ(window_shown(), c.caption != nullptr) << c.what;
        if (c.caption) {
            EXPECT_EQ(caption_mismatches(c.caption), 0) << c.what;
        }
        // Grown when shown; back at rest when not shown over the view;
        // untouched right of it.
        EXPECT_EQ(zoom_start, c.caption ? 35 : c.x <= 255 ? 127 : 60) << c.what;
        EXPECT_EQ(constant_zoom, c.on_after) << c.what;
        EXPECT_EQ(button[ZOOM_BUT].stuck, c.on_after) << c.what;
    }
}

TEST_F(ZoomWindow, PointerRightOfTheViewFreezesTheGrowth)
{
    fill_view(200);
    zoom_passes(3);
    EXPECT_EQ(zoom_start, 52);
    zoom_passes(2, 300, 100);
    EXPECT_FALSE(window_shown());
    EXPECT_EQ(zoom_start, 52);
    // Back over the view: the size reached, then growing on.
    zoom_passes(1);
    EXPECT_EQ(colour_extent(200), (extent{318, 122, 577, 381}));
    EXPECT_EQ(zoom_start, 27);
}

TEST_F(ZoomWindow, ZoomButtonTogglesTheModeOncePerClickAndLooksStuck)
{
    const input_state held{{}, 277, 53, 1}, released{{}, 277, 53, 0};
    // The press is seen by the buttons step of pass 1 and acted on in pass 2,
    // whose wait then takes the further polls until the button is let go.
    script({held, held, held, held, released});
    run_passes(2);
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(constant_zoom, 1);
    EXPECT_EQ(button[ZOOM_BUT].stuck, 1);
    EXPECT_EQ(getpixel(screen, 260, 48), 17);  // sunken: dark top-left edge
    EXPECT_EQ(getpixel(screen, 294, 58), 31);

    // Back over the view without a key: the window shows, growing from rest.
    script({{{}, 100, 100, 0}});
    run_passes(1);
    EXPECT_TRUE(window_shown());
    EXPECT_EQ(caption_mismatches(zooming), 0);
    EXPECT_EQ(zoom_start, 102);

    script({held, held, released});
    run_passes(2);
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(constant_zoom, 0);
    EXPECT_EQ(button[ZOOM_BUT].stuck, 0);
    EXPECT_EQ(getpixel(screen, 260, 48), 31);  // raised again
}

TEST_F(ZoomWindow, ZoomButtonTurnsOffAModeThatShiftZTurnedOn)
{
    script({{{KEY_Z, KEY_LSHIFT}, 100, 100, 0}});
    run_passes(1);
    ASSERT_EQ(constant_zoom, 1);
    script({{{}, 277, 53, 1}, {{}, 277, 53, 1}, {{}, 277, 53, 0}});
    run_passes(2);
    EXPECT_EQ(constant_zoom, 0);
    EXPECT_EQ(button[ZOOM_BUT].stuck, 0);
}

}  // namespace
