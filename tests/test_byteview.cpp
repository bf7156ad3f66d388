// Byte view: scrolling pass by pass, the block grid, the dirty region and
// the refresh that copies it from the file buffer into the background.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "byteview.h"
#include "harness.h"
#include "shell.h"

namespace {

// load_test_style() with its 16 side blocks: header, blocks, palette.
constexpr long L = 52 + 16 * 4096 + 768;
// The view shows the file 256 bytes to a row. L is 52 + 65536 + 768 = 66356, and L - 52 = 259 *
// 256, so seen from offset 52 the file ends exactly where row 259 starts.
constexpr long ROW = 256;

// The pointer rests right of the view, away from the top and bottom rows.
input_state at_rest(std::vector<int> keys = {}) { return {keys, 600, 300, 0}; }
const input_state on_top_row{{}, 600, 0, 0};
const input_state on_bottom_row{{}, 600, 479, 0};

class ByteView : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        load_test_style();
        ASSERT_EQ(GRY.len, L);
    }

    // Pixels of the view area of scr2, row by row.
    std::vector<uint8_t> view_pixels()
    {
        std::vector<uint8_t> v;
        for (int y = 0; y < 479; y++)
            v.insert(v.end(), scr2->line[y], scr2->line[y] + 256);
        return v;
    }

    // Marks every view pixel so that whatever a refresh copies stands out.
    void paint_view_with(int colour) { rectfill(scr2, 0, 0, 255, 478, colour); }

    // Every view pixel shows its byte of the file at view position `top`, or
    // colour 0 where the byte lies past the end.
    void expect_view_shows_file_at(long top)
    {
        for (int y = 0; y < 479; y++)
            for (int x = 0; x < 256; x++) {
                // The byte at (x, y) is `top` plus 256 per row plus the column: with top 52, pixel
                // (3, 2) shows offset 52 + 512 + 3 = 567.
                const long o = top + ROW * y + x;
                const int want = o < GRY.len ? mem[o] : 0;
                ASSERT_EQ(getpixel(scr2, x, y), want)
                    << "scrpos " << top << " at " << x << "," << y;
            }
    }
};

// ---------------------------------------------------------------------------
// Scrolling, pass by pass
// ---------------------------------------------------------------------------

struct scroll_pass {
    input_state in;                   // state at the top of the pass
    std::vector<input_state> during;  // states the pass's waits poll
    int times;                        // passes run with this input
    long pos;                         // scrpos after each of them
    int move;                         // scrmove after each of them
    bool last_only = false;           // check only after the last of them
};

struct scroll_case {
    const char *name;
    long start;
    std::vector<scroll_pass> passes;
};

TEST_F(ByteView, ScrollingPassByPass)
{
    const input_state idle = at_rest();
    const input_state up = at_rest({KEY_UP});
    const input_state down = at_rest({KEY_DOWN});
    const input_state space = at_rest({KEY_SPACE});
    const input_state six = at_rest({KEY_6});
    const input_state seven = at_rest({KEY_7});

    // Positions read as rows from offset 52. A scroll key changes only the velocity, which moves
    // the view in the next pass and then shrinks by 2. With UP held, -3 moves 3 rows and shrinks
    // to -1, and the key's further -3 makes it -4, so from row 100 the view goes to 97, 93, 88, 82
    // and 75. An odd velocity ends at -1, which gives no net movement and is still -1 after the
    // pass.
    const scroll_case cases[] = {
        {"UP for one pass, then the odd velocity's alternation",
         52 + ROW * 10,
         {{up, {}, 1, 52 + ROW * 10, -3},
          {idle, {}, 1, 52 + ROW * 7, -1},
          {idle, {}, 3, 52 + ROW * 7, -1}}},
        {"DOWN for one pass: three rows, then one",
         52,
         {{down, {}, 1, 52, 3},
          {idle, {}, 1, 52 + ROW * 3, 1},
          {idle, {}, 1, 52 + ROW * 4, -1},
          {idle, {}, 3, 52 + ROW * 4, -1}}},
        {"UP at the top rebounds two rows",
         52,
         {{up, {}, 1, 52, -3}, {idle, {}, 1, 52 + ROW * 2, 0}, {idle, {}, 2, 52 + ROW * 2, 0}}},
        {"UP held at the top stays two rows down",
         52,
         {{up, {}, 1, 52, -3}, {up, {}, 4, 52 + ROW * 2, -3}, {idle, {}, 3, 52 + ROW * 2, 0}}},
        {"UP for five passes: 3, 4, 5, 6, 7, 5, 3 rows",
         52 + ROW * 100,
         {{up, {}, 1, 52 + ROW * 100, -3},
          {up, {}, 1, 52 + ROW * 97, -4},
          {up, {}, 1, 52 + ROW * 93, -5},
          {up, {}, 1, 52 + ROW * 88, -6},
          {up, {}, 1, 52 + ROW * 82, -7},
          {idle, {}, 1, 52 + ROW * 75, -5},
          {idle, {}, 1, 52 + ROW * 70, -3},
          {idle, {}, 1, 52 + ROW * 67, -1},
          {idle, {}, 3, 52 + ROW * 67, -1}}},
        {"UP and DOWN together cancel",
         52 + ROW * 10,
         {{at_rest({KEY_UP, KEY_DOWN}), {}, 1, 52 + ROW * 10, 0}, {idle, {}, 1, 52 + ROW * 10, 0}}},
        {"pointer on the top row accelerates and stops at 52 without rebound",
         52 + ROW * 20,
         {{on_top_row, {}, 1, 52 + ROW * 19, -1},
          {on_top_row, {}, 1, 52 + ROW * 17, -2},
          {on_top_row, {}, 1, 52 + ROW * 14, -3},
          {on_top_row, {}, 1, 52 + ROW * 10, -4},
          {on_top_row, {}, 1, 52 + ROW * 5, -5},
          {on_top_row, {}, 1, 52, 0},
          {on_top_row, {}, 3, 52, 0}}},
        {"pointer on the bottom row accelerates and stops at the end",
         L - ROW * 20,
         {{on_bottom_row, {}, 1, L - ROW * 19, 1},
          {on_bottom_row, {}, 1, L - ROW * 17, 2},
          {on_bottom_row, {}, 1, L - ROW * 14, 3},
          {on_bottom_row, {}, 1, L - ROW * 10, 4},
          {on_bottom_row, {}, 1, L - ROW * 5, 5},
          {on_bottom_row, {}, 1, L, 0},
          {on_bottom_row, {}, 3, L, 0}}},
        {"DOWN near the end clamps, then rebounds two rows",
         L - 100,
         {{down, {}, 1, L - 100, 3},
          {idle, {}, 1, L, -2},
          {idle, {}, 1, L - 512, 0},
          {idle, {}, 2, L - 512, 0}}},
        {"SPACE near the end stops at the end", L - 100, {{space, {idle}, 1, L, 0}}},
        {"SPACE held through its wait pages once",
         52,
         {{space, {space, space, idle}, 1, 52 + 64 * ROW, 0}, {idle, {}, 1, 52 + 64 * ROW, 0}}},
        {"LEFT SHIFT+SPACE pages in every pass without waiting",
         52,
         {{at_rest({KEY_LSHIFT, KEY_SPACE}), {}, 1, 52 + 64 * ROW, 0},
          {at_rest({KEY_LSHIFT, KEY_SPACE}), {}, 1, 52 + 128 * ROW, 0},
          {at_rest({KEY_LSHIFT, KEY_SPACE}), {}, 1, 52 + 192 * ROW, 0}}},
        {"CONTROL+SPACE at 1000 goes back to 52",
         1000,
         {{at_rest({KEY_LCONTROL, KEY_SPACE}), {at_rest({KEY_LCONTROL})}, 1, 52, 0}}},
        {"CONTROL+SPACE pages back 64 rows",
         52 + ROW * 70 + 3,
         {{at_rest({KEY_LCONTROL, KEY_SPACE}), {idle}, 1, 52 + ROW * 6 + 3, 0}}},
        {"a page stops the scrolling",
         52,
         {{down, {}, 1, 52, 3},
          {space, {idle}, 1, 52 + ROW * 3 + 64 * ROW, 0},
          {idle, {}, 1, 52 + ROW * 3 + 64 * ROW, 0}}},
        {"6 steps back one byte per press, down to 0 and no further",
         52,
         {{six, {idle}, 1, 51, 0}, {six, {idle}, 51, 0, 0, true}, {six, {idle}, 2, 0, 0}}},
        {"LEFT SHIFT+6 steps back in every pass",
         60,
         {{at_rest({KEY_LSHIFT, KEY_6}), {}, 3, 57, 0, true}}},
        {"7 steps on one byte and stops at the end",
         L - 1,
         {{seven, {idle}, 1, L, 0}, {seven, {idle}, 1, L, 0}}},
        {"7 after UP ends the scrolling",
         52 + ROW * 10,
         {{up, {}, 1, 52 + ROW * 10, -3},
          {seven, {idle}, 1, 52 + ROW * 7 + 1, 0},
          {idle, {}, 1, 52 + ROW * 7 + 1, 0}}},
    };

    // Hitting an end by velocity rebounds two rows, but not with the same timing. At the top, the
    // clamp to 52 and the two rows down fall in one pass; at the end, one pass stops on L with
    // velocity -2 and the next goes back to L - 512. The pointer on an edge row gains 1 each pass
    // and moves in that same pass: 1 + 2 + 3 + 4 + 5 = 15 of 20 rows, then a step of 6 exceeds the
    // 5 left, so the view stops there with velocity 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Paging moves 64 rows, 16384 bytes, and keeps the column offset: row 70 plus 3 goes back
        // to row 6 plus 3. From 1000 that would fall below the start, so the result is 52. The
        // one-byte step with 6 has a lower floor and reaches 0, inside the header.
        scrpos = c.start;
        scrmove = 0;
        int pass = 0;
        for (const auto &p : c.passes) {
            for (int i = 0; i < p.times; i++) {
                pass++;
                // The states are queued in the order the pass polls them: the one read at its top,
                // then those read by its wait for release. The check after the pass wants an empty
                // queue, so a step that skips or cuts short its wait shows as states left over.
                script({p.in});
                for (const auto &s : p.during)
                    script({s});
                run_passes(1);
                ASSERT_EQ(script_left(), 0u) << "pass " << pass;
                // In the run of 51 presses of 6 the position differs after each press, 50, 49 and
                // so on down to 0, so only the final one can match `pos`.
                if (p.last_only && i + 1 < p.times)
                    continue;
                EXPECT_EQ(scrpos, p.pos) << "pass " << pass;
                EXPECT_EQ(scrmove, p.move) << "pass " << pass;
            }
        }
        EXPECT_EQ(quit, 0);
    }
}

TEST_F(ByteView, EveryMoveRedrawsTheWholeView)
{
    struct move_case {
        const char *name;
        input_state in;
        std::vector<input_state> during;
        int scrmove;
    };
    const move_case cases[] = {
        {"7", at_rest({KEY_7}), {at_rest()}, 0},
        {"6 with LEFT SHIFT", at_rest({KEY_LSHIFT, KEY_6}), {}, 0},
        {"SPACE with LEFT SHIFT", at_rest({KEY_LSHIFT, KEY_SPACE}), {}, 0},
        {"CONTROL+SPACE", at_rest({KEY_LCONTROL, KEY_SPACE}), {at_rest()}, 0},
        {"pointer on the top row", on_top_row, {}, 0},
        {"odd velocity at rest, no net movement", at_rest(), {}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Row 100 lets each move finish without a clamp: 64 rows back is row 36 and 64 rows on is
        // row 164, both within the file's 259 rows. From row 164 the lower part of the view lies
        // past the end and must come out as colour 0.
        scrpos = 52 + ROW * 100;
        scrmove = c.scrmove;
        // Clearing the flag and marking the view make the pass itself answer for the redraw: a
        // move that asked for too small a region would leave 0xEE pixels behind. Velocity -1 has
        // to redraw as well, though the position ends where it began.
        update_display = 0;
        paint_view_with(0xEE);
        script({c.in});
        for (const auto &s : c.during)
            script({s});
        run_passes(1);
        ASSERT_EQ(script_left(), 0u);
        EXPECT_EQ(update_display, 0);
        expect_view_shows_file_at(scrpos);
    }
}

// ---------------------------------------------------------------------------
// The block grid
// ---------------------------------------------------------------------------

TEST_F(ByteView, BlockGridFollowsTheFilesRowsNotTheScreen)
{
    // Cells are 64 rows high, counted from offset 52. With the view at row 70, `poo` is 70 mod 64
    // = 6, the rows of the top cell already scrolled away. The pointer at screen row 3 is on file
    // row 73, in the cell that starts at row 64, and column 100 rounds down to 64.
    scrpos = 52 + ROW * 70;
    mx = 100;
    my = 3;
    clear(scr);
    block_grid();
    EXPECT_EQ(poo, 6);
    EXPECT_EQ(boxx, 64);
    EXPECT_EQ(boxy, 0);
    EXPECT_EQ(block_offset(), 52 + ROW * 64 + 64);

    // The box spans rows -6..57: its top edge lies above the screen.
    for (int y = 0; y <= 57; y++) {
        EXPECT_EQ(getpixel(scr, 64, y), 32) << "left edge, row " << y;
        EXPECT_EQ(getpixel(scr, 127, y), 32) << "right edge, row " << y;
    }
    for (int x = 64; x <= 127; x++)
        EXPECT_EQ(getpixel(scr, x, 57), 32) << "bottom edge, column " << x;
    for (int x = 65; x <= 126; x++)
        EXPECT_EQ(getpixel(scr, x, 0), 0) << "no top edge on row 0, column " << x;
    EXPECT_EQ(getpixel(scr, 63, 20), 0);
    EXPECT_EQ(getpixel(scr, 128, 20), 0);
    EXPECT_EQ(getpixel(scr, 100, 58), 0);
    EXPECT_EQ(getpixel(scr, 100, 30), 0) << "only the outline is drawn";

    // Lower down the pointer falls in the next cell: rows 58..121.
    my = 58;
    clear(scr);
    block_grid();
    // 58 + 6 = 64, the first row of the next cell, so the offset starts at file row 70 - 6 + 64 =
    // 128.
    EXPECT_EQ(boxy, 64);
    EXPECT_EQ(block_offset(), 52 + ROW * 128 + 64);
    EXPECT_EQ(getpixel(scr, 100, 58), 32);
    EXPECT_EQ(getpixel(scr, 100, 121), 32);
    EXPECT_EQ(getpixel(scr, 100, 57), 0);
}

TEST_F(ByteView, BlockGridDrawsNoBoxOutsideTheView)
{
    struct {
        int x, y, boxx, boxy;
    } cases[] = {
        {300, 100, 256, 64},  // right of the view: boxx still follows
        {639, 100, 576, 64},
        {100, 479, 64, 448},  // the bottom row, which the view does not show
    };
    // At 52 no rows are scrolled off, so both coordinates simply round down to a multiple of 64:
    // 300 gives 256, 639 gives 576 and 479 gives 448. They are updated even when no outline is
    // drawn.
    scrpos = 52;
    for (const auto &c : cases) {
        mx = c.x;
        my = c.y;
        clear(scr);
        block_grid();
        EXPECT_EQ(boxx, c.boxx) << c.x << "," << c.y;
        EXPECT_EQ(boxy, c.boxy) << c.x << "," << c.y;
        bool drawn = false;
        for (int y = 0; y < 480 && !drawn; y++)
            for (int x = 0; x < 640 && !drawn; x++)
                drawn = getpixel(scr, x, y) != 0;
        EXPECT_FALSE(drawn) << c.x << "," << c.y;
    }
}

// ---------------------------------------------------------------------------
// Dirty region and refresh
// ---------------------------------------------------------------------------

TEST_F(ByteView, UpdateBitClampsOnlyTheOuterSides)
{
    // The left and top sides are only raised to 0, the right and bottom only lowered to 256 and
    // 479. A region wholly outside therefore comes out inverted, as {300, 500, 256, 479} or {0, 0,
    // -5, -5}, and InvertedRegionStopsTheProgram shows what a refresh does with an inverted one.
    struct {
        int in[4], out[4];
    } cases[] = {
        {{-5, -5, 300, 500}, {0, 0, 256, 479}},       {{10, 20, 30, 40}, {10, 20, 30, 40}},
        {{254, 477, 258, 481}, {254, 477, 256, 479}}, {{300, 500, 400, 600}, {300, 500, 256, 479}},
        {{-10, -10, -5, -5}, {0, 0, -5, -5}},
    };
    for (const auto &c : cases) {
        update_display = 0;
        update_bit(c.in[0], c.in[1], c.in[2], c.in[3]);
        EXPECT_EQ(update_display, 1);
        EXPECT_EQ(update_x1, c.out[0]) << c.in[0];
        EXPECT_EQ(update_y1, c.out[1]) << c.in[1];
        EXPECT_EQ(update_x2, c.out[2]) << c.in[2];
        EXPECT_EQ(update_y2, c.out[3]) << c.in[3];
    }
    update_display = 0;
    update_all();
    EXPECT_EQ(update_display, 1);
    EXPECT_EQ(update_x1, 0);
    EXPECT_EQ(update_y1, 0);
    EXPECT_EQ(update_x2, 256);
    EXPECT_EQ(update_y2, 479);
}

TEST_F(ByteView, RefreshCopiesTheWholeViewAndColourZeroPastTheEnd)
{
    paint_view_with(0xEE);
    update_all();
    refresh_view();
    EXPECT_EQ(update_display, 0);
    // scrpos 52: rows 0..258 lie in the file, row 259 starts at its end.
    expect_view_shows_file_at(52);
    EXPECT_EQ(getpixel(scr2, 0, 259), 0);
    EXPECT_EQ(getpixel(scr2, 256, 10), 0) << "column 256 is not the view's";
    EXPECT_EQ(getpixel(scr2, 10, 479), 0) << "row 479 is not the view's";
    // The markers sit just outside the view, where paint_view_with does not reach, so a copy one
    // row or one column too large would overwrite them.
    scr2->line[479][10] = 0xEE;
    scr2->line[10][256] = 0xEE;
    update_all();
    refresh_view();
    EXPECT_EQ(getpixel(scr2, 10, 479), 0xEE) << "row 479 is left alone";
    EXPECT_EQ(getpixel(scr2, 256, 10), 0xEE) << "column 256 is left alone";
}

TEST_F(ByteView, RefreshNearTheEndShowsColourZeroPastIt)
{
    // L - 522 leaves two full rows and 10 bytes of a third, L - 512 ends the file exactly where
    // the third row begins, and at L not one byte is left, so the whole view must be colour 0.
    const struct {
        const char *what;
        long pos;
    } cases[] = {
        {"the end inside the third row", L - 2 * ROW - 10},
        {"the end at a row's start", L - 2 * ROW},
        {"the view at the end itself", L},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        scrpos = c.pos;
        paint_view_with(0xEE);
        update_all();
        refresh_view();
        EXPECT_EQ(update_display, 0);
        expect_view_shows_file_at(scrpos);
    }
    // Only the dirty region is redrawn, past the end as well.
    scrpos = L - 2 * ROW - 10;
    paint_view_with(0xEE);
    // The right and bottom sides are exclusive, so this covers columns 5..19 of rows 1..3. Row 1
    // is all file, row 2 shows file bytes in columns 5..9 and colour 0 from 10 on, and row 3 is
    // all colour 0.
    update_bit(5, 1, 20, 4);
    refresh_view();
    for (int y = 0; y < 479; y++)
        for (int x = 0; x < 256; x++) {
            const long o = scrpos + ROW * y + x;
            const bool dirty = x >= 5 && x < 20 && y >= 1 && y < 4;
            ASSERT_EQ(getpixel(scr2, x, y), !dirty ? 0xEE : o < L ? mem[o] : 0) << x << "," << y;
        }
}

TEST_F(ByteView, ShorterFileShowsNothingOfTheOneBefore)
{
    // One block, padded to a row of four, and the palette: 67 rows from
    // offset 52, so row 67 and every row below it lie past the end.
    const int past_end = 67;
    // What could linger comes from two sources: the 16-block file that SetUp loaded or, after
    // reset_program, the texts drawn without a file near rows 210 and 220. The new file takes (4 *
    // 4096 + 768) / 256 = 67 rows.
    for (bool after_empty_view : {false, true}) {
        SCOPED_TRACE(after_empty_view ? "after the empty view's texts" : "after a longer file");
        if (after_empty_view)
            reset_program();
        script({at_rest()});
        run_passes(1);
        int shown_below = 0;
        for (int y = past_end; y < 479; y++)
            for (int x = 0; x < 256; x++)
                shown_below += getpixel(scr2, x, y) != 0;
        // Without pixels showing below the new end, the final comparison would pass even if
        // nothing were cleared, so this precondition is checked before the shorter file is loaded.
        ASSERT_GT(shown_below, 0) << "something is on view where the next file ends";

        load_test_style(1, "style002.gry");
        update_all();
        script({at_rest()});
        run_passes(1);
        ASSERT_EQ(GRY.len, 52 + 4 * 4096 + 768);
        expect_view_shows_file_at(52);
    }
}

TEST_F(ByteView, PaintRefreshesOnlyItsSquareAndStillnessCopiesNothing)
{
    // The first pass uses up the refresh left pending by the load; otherwise it would overwrite
    // the 0xEE marks later on.
    script({at_rest()});
    run_passes(1);
    paint_view_with(0xEE);

    current_colour = 201;
    script({{{}, 100, 100, 1}});
    run_passes(1);
    const long painted = 52 + ROW * 100 + 100;
    ASSERT_EQ(mem[painted], 201);
    for (int y = 0; y < 479; y++)
        for (int x = 0; x < 256; x++) {
            const bool square = x >= 98 && x <= 101 && y >= 98 && y <= 101;
            const int want = square ? mem[52 + ROW * y + x] : 0xEE;
            ASSERT_EQ(getpixel(scr2, x, y), want) << x << "," << y;
        }
    // The change reaches the display in the next pass's frame.
    script({at_rest()});
    run_passes(1);
    EXPECT_EQ(getpixel(screen, 100, 100), 201);

    // Nothing dirty: nothing is copied, even where the view is out of date.
    const std::vector<uint8_t> before = view_pixels();
    script({at_rest(), at_rest()});
    run_passes(2);
    EXPECT_EQ(view_pixels(), before);
}

TEST_F(ByteView, EmptyRegionCopiesNothing)
{
    refresh_view();
    paint_view_with(0xEE);
    // Left and right are both 10. A width of 0 is accepted and merely clears the flag, unlike a
    // negative one, which ends the program.
    update_bit(10, 10, 10, 20);
    refresh_view();
    EXPECT_EQ(update_display, 0);
    EXPECT_EQ(view_pixels(), std::vector<uint8_t>(256 * 479, 0xEE));
}

TEST_F(ByteView, InvertedRegionStopsTheProgram)
{
    // The first region is inverted in x, the second in y. The third looks well formed, but
    // update_bit lowers its right side from 400 to 256, below the left side 300.
    const int regions[][4] = {{10, 10, 5, 20}, {0, 300, 256, 200}, {300, 0, 400, 10}};
    for (const auto &r : regions) {
        update_bit(r[0], r[1], r[2], r[3]);
        exit_result res = run_to_exit([] { refresh_view(); });
        EXPECT_EQ(res.status, 1) << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
        EXPECT_EQ(res.output, "Trying to update incorrectly!");
    }
}

// Without a file the view only shows the two texts, in the banner's colour.
using EmptyView = KaldixTest;

// Columns in which `colour` appears on rows y..y+7 of scr2, as [first, last].
std::pair<int, int> text_columns(int y, int colour)
{
    // The start values lie outside the bitmap, so when the colour is absent the result is {640,
    // -1}; the tests read a last column of -1 as no text.
    int first = 640, last = -1;
    for (int r = y; r < y + 8; r++)
        for (int x = 0; x < 640; x++)
            if (getpixel(scr2, x, r) == colour) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

TEST_F(EmptyView, TextsFollowTheBannerColourEveryPass)
{
    copyright_colour = 130;
    update_all();
    refresh_view();
    EXPECT_EQ(update_display, 1) << "left pending for the next pass";
    // Centred on x 128: 15 and 21 characters of 8 pixels.
    auto line1 = text_columns(210, 146);
    auto line2 = text_columns(220, 146);
    // The texts take the banner colour plus 16, here 146. Fifteen characters are 120 pixels,
    // columns 68..187 around 128; twenty-one are 168 pixels, columns 44..211. The outer limits
    // come from that, and the inner ones ask for ink close to both ends, since a glyph need not
    // fill its cell.
    EXPECT_GE(line1.first, 128 - 60);
    EXPECT_LE(line1.second, 128 + 59);
    EXPECT_LT(line1.first, 80);
    EXPECT_GT(line1.second, 176);
    EXPECT_GE(line2.first, 128 - 84);
    EXPECT_LE(line2.second, 128 + 83);
    EXPECT_LT(line2.first, 56);
    EXPECT_GT(line2.second, 200);
    EXPECT_EQ(text_columns(200, 146).second, -1) << "nothing above the texts";
    EXPECT_EQ(text_columns(230, 146).second, -1) << "nothing below the texts";

    // Passes redraw them in the colour of the moment.
    copyright_colour = 137;
    script({at_rest(), at_rest()});
    run_passes(2);
    EXPECT_GT(text_columns(210, 137 + 16).second, 0);
    EXPECT_GT(text_columns(220, 137 + 16).second, 0);
    // Without a file the flag stays set after a refresh, which lets the next pass draw the texts
    // again in the current colour.
    EXPECT_EQ(update_display, 1);
}

TEST_F(EmptyView, ScrollKeysAndEdgesMoveNothingAndNoBoxIsDrawn)
{
    const input_state inputs[] = {at_rest({KEY_SPACE}), at_rest({KEY_6}),    at_rest({KEY_7}),
                                  at_rest({KEY_UP}),    at_rest({KEY_DOWN}), on_top_row,
                                  on_bottom_row,        {{}, 100, 100, 0}};
    for (const auto &in : inputs) {
        script({in});
        run_passes(1);
        EXPECT_EQ(scrpos, 52);
        EXPECT_EQ(scrmove, 0);
    }
    EXPECT_EQ(script_left(), 0u) << "no step waited for a release";
    // The last pass had the pointer over the view at (100, 100).
    EXPECT_EQ(getpixel(screen, 64, 80), 0) << "no block box";
    EXPECT_EQ(getpixel(screen, 127, 80), 0) << "no block box";
}

}  // namespace
