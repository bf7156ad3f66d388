// The global state's one reset: after a session that changed everything it
// can, reset_state gives the values a program has when it has started but
// loaded nothing, and leaves the game directory and the resources alone.

#include <cstdio>
#include <string>

#include "harness.h"
#include "state.h"

namespace {

using MainState = KaldixTest;

TEST_F(MainState, ResetPutsBackEveryValueOfAFreshProgram)
{
    load_test_style();
    ASSERT_NE(mem, nullptr);
    GFXSET = 3;
    mx = 10, my = 20, mb = 3;
    scrpos = 9999;
    scrmove = -4;
    update_display = 0;
    update_x1 = update_y1 = update_x2 = update_y2 = 7;
    poo = 5;
    boxx = boxy = 64;
    current_colour = 200;
    file_edited = 1;
    blkcpy = {100, 200};
    zoom_start = 0;
    mouse_speed = 20;
    copyright_colour = 135;
    copyright_direction = -1;
    frames = 6;
    shotno = 12;
    MAINSCREEN_SET = 4;
    HELPSCREEN_SET = 5;
    QUIT_BUT = HELP_BUT = LOAD_BUT = SAVE_BUT = COPYRIGHT_BUT = ZOOM_BUT = HELP1_BUT = 9;
    snprintf(tmpstr, sizeof tmpstr, "scratch");
    snprintf(tmpstr2, sizeof tmpstr2, "scratch");
    a = 77;
    const std::string game = gamepath;
    DATAFILE *const resources = datafil;
    BITMAP *const frame = scr, *const background = scr2, *const square = zoomscr;

    reset_state();

    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(GRY.real, 0);
    EXPECT_EQ(GRY.blocks, 0);
    EXPECT_EQ(GRY.bit, 0);
    EXPECT_EQ(GRY.loaded, 0);
    EXPECT_EQ(GRY.len, 0);
    EXPECT_STREQ(GRY.name, "");
    EXPECT_EQ(GFXSET, 0);
    for (const RGB &c : tp)
        EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 0);
    EXPECT_EQ(mb, 0);
    EXPECT_EQ(scrpos, 52);
    EXPECT_EQ(scrmove, 0);
    EXPECT_EQ(update_display, 1);
    EXPECT_EQ(update_x1 | update_y1 | update_x2 | update_y2, 0);
    EXPECT_EQ(poo, 0);
    EXPECT_EQ(boxx, 0);
    EXPECT_EQ(boxy, 0);
    EXPECT_EQ(current_colour, 32);
    EXPECT_EQ(file_edited, 0);
    EXPECT_EQ(blkcpy.srcpos, -1);
    EXPECT_EQ(blkcpy.destpos, -1);
    EXPECT_EQ(zoom_start, 127);
    EXPECT_EQ(mouse_speed, 6);
    EXPECT_EQ(copyright_colour, 128);
    EXPECT_EQ(copyright_direction, 1);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(shotno, 0);
    EXPECT_EQ(MAINSCREEN_SET, 0);
    EXPECT_EQ(HELPSCREEN_SET, 1);
    for (signed char id :
         {QUIT_BUT, HELP_BUT, LOAD_BUT, SAVE_BUT, COPYRIGHT_BUT, ZOOM_BUT, HELP1_BUT})
        EXPECT_EQ(id, -1);
    EXPECT_STREQ(tmpstr, "");
    EXPECT_STREQ(tmpstr2, "");
    EXPECT_EQ(a, 0);

    EXPECT_EQ(gamepath, game);
    EXPECT_EQ(datafil, resources);
    EXPECT_EQ(scr, frame);
    EXPECT_EQ(scr2, background);
    EXPECT_EQ(zoomscr, square);
}

}  // namespace
