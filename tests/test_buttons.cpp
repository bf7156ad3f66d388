// Buttons: box geometry, press and look, drawn on a memory bitmap.

#include <cstring>

#include "buttons.h"
#include "harness.h"

namespace {

class Buttons : public KaldixTest {
protected:
    // Each call stands for one frame: the pointer globals are set first because draw_buttons works
    // out `pressed` from them while it draws. The bitmap is wiped every time, but `pressed`
    // carries over from the call before, and the tests of holding and leaving rely on that.
    void draw_at(int x, int y, int b)
    {
        mx = x;
        my = y;
        mb = b;
        clear(scr);
        draw_buttons(scr, MAINSCREEN_SET);
    }
};

TEST_F(Buttons, MakeButtonsGivesTheFixedIdsAndBoxes)
{
    EXPECT_EQ(QUIT_BUT, 0);
    EXPECT_EQ(HELP_BUT, 1);
    EXPECT_EQ(LOAD_BUT, 2);
    EXPECT_EQ(SAVE_BUT, 3);
    EXPECT_EQ(COPYRIGHT_BUT, 4);
    EXPECT_EQ(HELP1_BUT, 5);
    EXPECT_EQ(ZOOM_BUT, 6);
    EXPECT_EQ(button[HELP1_BUT].set, HELPSCREEN_SET);

    draw_at(600, 400, 0);
    // Raised look of the Quit box 260,0-294,10: top-left edge 31, bottom-right 17, fill 24.
    EXPECT_EQ(getpixel(scr, 260, 0), 31);
    EXPECT_EQ(getpixel(scr, 294, 0), 31);
    EXPECT_EQ(getpixel(scr, 294, 10), 17);
    // The two corners shared by a light and a dark edge, (294,0) and (260,10), both come out
    // light, so only (294,10) is a dark corner.
    EXPECT_EQ(getpixel(scr, 260, 10), 31);
    EXPECT_EQ(getpixel(scr, 295, 5), 0);
    EXPECT_EQ(getpixel(scr, 277, 11), 0);
    // The banner panel 330,0-565,19 and the Zoom box 260,48-294,58.
    EXPECT_EQ(getpixel(scr, 330, 0), 31);
    EXPECT_EQ(getpixel(scr, 565, 19), 17);
    EXPECT_EQ(getpixel(scr, 400, 10), 24);
    EXPECT_EQ(getpixel(scr, 294, 58), 17);
    // The help panel belongs to another set and is not drawn here.
    EXPECT_EQ(getpixel(scr, 600, 300), 0);
}

TEST_F(Buttons, PointerOverTheQuitBoxOnlyStrictlyInside)
{
    // The edge pixels do not count as inside. For the box 260,0-294,10 the pressing range is x
    // 261..293 and y 1..9, so the first two entries test its extreme corners and the last four
    // step onto one edge each.
    struct {
        int x, y;
        bool pressed;
    } cases[] = {
        {261, 1, true},  {293, 9, true},  {277, 5, true},   {260, 5, false},
        {294, 5, false}, {277, 0, false}, {277, 10, false},
    };
    for (const auto &c : cases) {
        draw_at(c.x, c.y, 1);
        EXPECT_EQ(button[QUIT_BUT].pressed, c.pressed ? 1 : 0) << c.x << "," << c.y;
    }
}

TEST_F(Buttons, PressedFollowsTheHeldButtonAndLooksSunken)
{
    draw_at(277, 5, 1);
    EXPECT_EQ(button[QUIT_BUT].pressed, 1);
    EXPECT_EQ(getpixel(scr, 260, 0), 17) << "sunken: dark top-left";
    EXPECT_EQ(getpixel(scr, 294, 10), 31);
    draw_at(277, 5, 1);
    EXPECT_EQ(button[QUIT_BUT].pressed, 1);
    draw_at(277, 5, 0);
    EXPECT_EQ(button[QUIT_BUT].pressed, 0);
    draw_at(277, 5, 1);
    draw_at(277, 30, 1);
    EXPECT_EQ(button[QUIT_BUT].pressed, 0) << "pointer left the button";
    // The right button alone presses nothing.
    draw_at(277, 5, 2);
    EXPECT_EQ(button[QUIT_BUT].pressed, 0);
}

TEST_F(Buttons, UnpressableGreyedButtonNeverPressesAndStaysGrey)
{
    button[SAVE_BUT].pressable = 0;
    button[SAVE_BUT].greyed = 1;
    draw_at(270, 41, 1);
    EXPECT_EQ(button[SAVE_BUT].pressed, 0);
    EXPECT_EQ(getpixel(scr, 260, 36), 31) << "raised despite the click";
    // The scan stays inside the border of the box, so it should meet only fill 24 and caption 23.
    // `grey` proves that the caption was drawn at all, and `other` catches a pixel of any further
    // colour.
    bool grey = false, other = false;
    for (int y = 38; y <= 45; y++)
        for (int x = 262; x <= 293; x++) {
            int c = getpixel(scr, x, y);
            grey |= c == 23;
            other |= c != 23 && c != 24;
        }
    EXPECT_TRUE(grey);
    EXPECT_FALSE(other) << "caption only in the grey colour";
}

TEST_F(Buttons, CaptionHighlightsUnderThePointer)
{
    auto caption_has = [&](int colour) {
        for (int y = 2; y <= 9; y++)
            for (int x = 262; x <= 293; x++)
                if (getpixel(scr, x, y) == colour)
                    return true;
        return false;
    };
    draw_at(600, 400, 0);
    EXPECT_TRUE(caption_has(0));
    EXPECT_FALSE(caption_has(64));
    draw_at(277, 5, 0);
    EXPECT_TRUE(caption_has(64));
    EXPECT_EQ(button[QUIT_BUT].pressed, 0) << "hovering is not pressing";
}

TEST_F(Buttons, StuckLooksSunkenWithAndWithoutAPress)
{
    button[ZOOM_BUT].stuck = 1;
    draw_at(600, 400, 0);
    EXPECT_EQ(getpixel(scr, 260, 48), 17);
    EXPECT_EQ(getpixel(scr, 294, 58), 31);
    draw_at(270, 53, 1);
    // Stuck and pressed each ask for the sunken look. Exchanging the edge colours once for each
    // would cancel out and give the raised 31, so the next check wants 17 with both set.
    EXPECT_EQ(button[ZOOM_BUT].pressed, 1);
    EXPECT_EQ(getpixel(scr, 260, 48), 17) << "colours not exchanged back";
}

TEST_F(Buttons, TextlessButtonPressesAndSinks)
{
    draw_at(448, 10, 1);
    EXPECT_EQ(button[COPYRIGHT_BUT].pressed, 1);
    EXPECT_EQ(getpixel(scr, 330, 0), 17);
    EXPECT_EQ(getpixel(scr, 565, 19), 31);
}

TEST_F(Buttons, DrawingASetTouchesOnlyThatSet)
{
    mx = 400;
    my = 100;
    mb = 1;
    button[HELP1_BUT].pressed = 0;
    clear(scr);
    // No button belongs to set 7, so nothing may be drawn. The scan of every third pixel would
    // still meet any box at least three pixels wide and high.
    draw_buttons(scr, 7);
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 3)
            ASSERT_EQ(getpixel(scr, x, y), 0);
    draw_buttons(scr, MAINSCREEN_SET);
    EXPECT_EQ(button[HELP1_BUT].pressed, 0) << "the help panel keeps its flag";
    draw_buttons(scr, HELPSCREEN_SET);
    EXPECT_EQ(button[HELP1_BUT].pressed, 1);
    EXPECT_EQ(a, MAX_BUTTONS) << "the shared scratch integer is the loop index";
}

TEST_F(Buttons, FullTableRefusesFurtherButtons)
{
    for (int i = 7; i < MAX_BUTTONS; i++)
        EXPECT_EQ(mk_button(2, i, i, "x", -1, -1, 1, 2, 3, font, 1, 1), i);
    booton before[MAX_BUTTONS];
    memcpy(before, button, sizeof before);
    // With the table full the call returns 0, which is also the id of QUIT_BUT, so the return
    // value alone does not tell a refusal from slot 0. The byte comparison shows that slot 0 and
    // the rest were left as they were.
    EXPECT_EQ(mk_button(2, 1, 1, "extra", -1, -1, 1, 2, 3, font, 1, 1), 0);
    EXPECT_EQ(memcmp(before, button, sizeof before), 0);
}

}  // namespace
