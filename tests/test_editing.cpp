// Editing: painting, picking colours, marking and pasting blocks, and the two
// saves, driven through real passes on a loaded test style file.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#ifdef _WIN32
#include <allegro.h>
#define WIN32_LEAN_AND_MEAN
#include <winalleg.h>
#else
#include <sys/mman.h>
#endif
#include <vector>

#include "byteview.h"
#include "editing.h"
#include "harness.h"
#include "pace.h"
#include "resources.h"
#include "shell.h"
#include "undo.h"

namespace fs = std::filesystem;

namespace {

// A test style file of 32 side blocks: header, blocks, palette. Long enough
// that every row of the paint area lies in the file at the first position.
constexpr int BLOCKS = 32;
constexpr long L = 52 + BLOCKS * 4096 + 768;
constexpr long ROW = 256;
// Bytes from a block's first byte to just past its last.
constexpr long BLOCK_SPAN = 63 * ROW + 64;

input_state at_rest(std::vector<int> keys = {}) { return {keys, 600, 300, 0}; }

std::vector<uint8_t> buffer() { return std::vector<uint8_t>(mem, mem + GRY.len); }

// The 64x64 block at `src` copied to `dest` row by row, each row as if
// through a temporary.
std::vector<uint8_t> with_block_copied(std::vector<uint8_t> b, long src, long dest)
{
    const std::vector<uint8_t> before = b;
    for (long row = 0; row < 64; row++)
        std::copy_n(before.begin() + src + ROW * row, 64, b.begin() + dest + ROW * row);
    return b;
}

class Editing : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        load_test_style(BLOCKS);
        ASSERT_EQ(GRY.len, L);
        original = buffer();
    }

    void pass(const input_state &s)
    {
        script({s});
        run_passes(1);
        ASSERT_EQ(script_left(), 0u);
    }

    // Presses 7 (n > 0) or 6 (n < 0) |n| times, each released in its pass.
    void step_bytes(int n, int x, int y)
    {
        for (int i = 0; i < (n < 0 ? -n : n); i++) {
            script({{{n < 0 ? KEY_6 : KEY_7}, x, y, 0}, {{}, x, y, 0}});
            run_passes(1);
        }
    }

    std::vector<uint8_t> original;
};

// ---------------------------------------------------------------------------
// Paint and colour pick
// ---------------------------------------------------------------------------

TEST_F(Editing, PaintAreaEndsAtColumn255AndRow447)
{
    struct {
        int x, y;
        bool painted;
    } cases[] = {
        {0, 1, true},     {255, 100, true},  {256, 100, false},
        {100, 447, true}, {100, 448, false}, {255, 447, true},
    };
    for (const auto &c : cases) {
        memcpy(mem, original.data(), (size_t)L);
        file_edited = 0;
        const long o = 52 + ROW * c.y + c.x;
        ASSERT_LT(o, L);
        current_colour = (uint8_t)(original[o] ^ 0x80);
        pass({{}, c.x, c.y, 0});  // a stroke of its own
        pass({{}, c.x, c.y, 1});
        std::vector<uint8_t> want = original;
        if (c.painted)
            want[o] = current_colour;
        EXPECT_EQ(buffer(), want) << c.x << "," << c.y;
        EXPECT_EQ(file_edited, c.painted ? 1 : 0) << c.x << "," << c.y;
    }
}

TEST_F(Editing, PaintPastTheEndOfTheFileIsDropped)
{
    struct {
        long scrpos;
        int x, y;
        bool painted;
    } cases[] = {
        {L - 2 * ROW, 255, 1, true},  // the file's last byte
        {L - 2 * ROW, 0, 2, false},   // the first offset past it
        {L - 2 * ROW, 10, 300, false},
        {L, 0, 1, false},
    };
    for (const auto &c : cases) {
        memcpy(mem, original.data(), (size_t)L);
        file_edited = 0;
        scrpos = c.scrpos;
        current_colour = 3;
        pass({{}, c.x, c.y, 0});  // a stroke of its own
        pass({{}, c.x, c.y, 1});
        std::vector<uint8_t> want = original;
        if (c.painted)
            want[c.scrpos + ROW * c.y + c.x] = 3;
        EXPECT_EQ(buffer(), want) << c.x << "," << c.y;
        EXPECT_EQ(file_edited, c.painted ? 1 : 0) << c.x << "," << c.y;
    }
}

TEST_F(Editing, AStrokePaintsTheLineFromThePreviousPassesPixel)
{
    // Each pass is its polls: the first is the pass's own, the rest go to the
    // waits of the keys it holds. `painted` are the offsets from the view's
    // first position that end up in the drawing colour.
    using polls = std::vector<input_state>;
    const input_state up{{}, 600, 300, 0};
    const struct {
        const char *what;
        long scrpos;
        std::vector<polls> passes;
        std::vector<long> painted;
        long steps;
    } cases[] = {
        {"along a row",
         52,
         {{{{}, 10, 10, 1}}, {{{}, 14, 10, 1}}, {up}},
         {ROW * 10 + 10, ROW * 10 + 11, ROW * 10 + 12, ROW * 10 + 13, ROW * 10 + 14},
         1},
        {"steeper than a diagonal: one pixel a row",
         52,
         {{{{}, 10, 10, 1}}, {{{}, 12, 14, 1}}, {up}},
         {ROW * 10 + 10, ROW * 11 + 11, ROW * 12 + 11, ROW * 13 + 12, ROW * 14 + 12},
         1},
        {"left and up: one pixel a column",
         52,
         {{{{}, 14, 10, 1}}, {{{}, 10, 8, 1}}, {up}},
         {ROW * 8 + 10, ROW * 9 + 11, ROW * 9 + 12, ROW * 10 + 13, ROW * 10 + 14},
         1},
        {"a line each pass, one step",
         52,
         {{{{}, 10, 10, 1}}, {{{}, 12, 10, 1}}, {{{}, 12, 12, 1}}, {up}},
         {ROW * 10 + 10, ROW * 10 + 11, ROW * 10 + 12, ROW * 11 + 12, ROW * 12 + 12},
         1},
        {"no line from the pass before the button went down",
         52,
         {{{{}, 10, 20, 1}}, {{{}, 10, 20, 0}}, {{{}, 30, 20, 1}}, {up}},
         {ROW * 20 + 10, ROW * 20 + 30},
         2},
        {"no line across a pass over the panel",
         52,
         {{{{}, 100, 50, 1}}, {{{}, 400, 50, 1}}, {{{}, 100, 60, 1}}, {up}},
         {ROW * 50 + 100, ROW * 60 + 100},
         1},
        {"a line past the file's end keeps to its bytes",
         L - 3 * ROW,
         {{{{}, 250, 1, 1}}, {{{}, 250, 5, 1}}, {up}},
         {ROW + 250, 2 * ROW + 250},
         1},
        {"a page down between: the line starts where that pixel is now",
         52,
         {{{{KEY_SPACE}, 50, 100, 1}, {{}, 50, 100, 1}}, {{{}, 50, 100, 1}}, {up}},
         [] {
             std::vector<long> column;
             for (long row = 100; row <= 164; row++)
                 column.push_back(ROW * row + 50);
             return column;
         }(),
         1},
        {"a byte step between: the pixel beside the first, not a row across",
         52,
         {{{{KEY_7}, 0, 100, 1}, {{}, 0, 100, 1}}, {{{}, 0, 100, 1}}, {up}},
         {ROW * 100, ROW * 100 + 1},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        load_test_style(BLOCKS);
        scrpos = c.scrpos;
        scrmove = 0;
        current_colour = 0xEE;
        update_all();
        pass(up);
        for (const polls &p : c.passes) {
            for (const input_state &poll : p)
                script({poll});
            run_passes(1);
            ASSERT_EQ(script_left(), 0u);
        }
        std::vector<uint8_t> want = original;
        for (long o : c.painted)
            want[c.scrpos + o] = 0xEE;
        EXPECT_EQ(buffer(), want);
        EXPECT_EQ(history.step_count, c.steps);
        for (int y = 0; y < 479; y++) {
            for (int x = 0; x < 256; x++) {
                if (scrpos + ROW * y + x < L) {
                    ASSERT_EQ(getpixel(scr2, x, y), mem[scrpos + ROW * y + x])
                        << "the view shows the line: " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(Editing, RightButtonPicksTheBackgroundUnderThePointer)
{
    pass(at_rest());  // the first refresh puts the file into the view
    const BITMAP *chart = RES_BITMAP(COLOUR_CHART);
    struct {
        const char *where;
        int x, y, colour;
    } cases[] = {
        {"colour chart", 366 + 37, 158 + 91, getpixel((BITMAP *)chart, 37, 91)},
        {"colour chart corner", 366 + 163, 158 + 163, getpixel((BITMAP *)chart, 163, 163)},
        {"divider", 257, 300, 40},
        {"empty background", 600, 450, 0},
        {"byte view", 20, 20, original[52 + ROW * 20 + 20]},
    };
    for (const auto &c : cases) {
        current_colour = (uint8_t)(c.colour ^ 0x55);
        pass({{}, c.x, c.y, 2});
        EXPECT_EQ(current_colour, c.colour) << c.where;
    }
    EXPECT_EQ(buffer(), original);
    EXPECT_EQ(file_edited, 0);
}

TEST_F(Editing, BothButtonsPaintTheOldColourThenPick)
{
    pass(at_rest());
    const long o = 52 + ROW * 20 + 20;
    current_colour = (uint8_t)(original[o] ^ 0x80);
    const uint8_t old = current_colour;
    pass({{}, 20, 20, 3});
    EXPECT_EQ(mem[o], old);
    // The pick reads the background, which the refresh at the pass's end
    // had not yet brought up to date.
    EXPECT_EQ(current_colour, original[o]);
}

// ---------------------------------------------------------------------------
// Block mark and paste
// ---------------------------------------------------------------------------

TEST_F(Editing, MarkAndPasteAcrossAScrollCopyTheBoxedAreas)
{
    const input_state mark_here{{}, 10, 20, 0};
    pass(mark_here);  // the box: file rows 0..63, columns 0..63
    pass({{KEY_C}, 10, 20, 0});
    ASSERT_EQ(blkcpy.srcpos, 52);

    pass({{KEY_DOWN}, 10, 20, 0});  // four rows down, not a multiple of 64
    pass(mark_here);
    pass(mark_here);
    ASSERT_EQ(scrpos, 52 + 4 * ROW);

    const input_state paste_here{{}, 150, 200, 0};
    pass(paste_here);
    // On screen the box spans rows 188..251 and columns 128..191, which show
    // file rows 192..255: the grid stays on the file's blocks.
    EXPECT_EQ(getpixel(screen, 128, 188), 32);
    EXPECT_EQ(getpixel(screen, 191, 251), 32);
    const long dest = 52 + ROW * 192 + 128;
    pass({{KEY_P}, 150, 200, 0});
    EXPECT_EQ(blkcpy.destpos, dest);
    EXPECT_EQ(blkcpy.srcpos, -1) << "the mark is used up";
    EXPECT_EQ(buffer(), with_block_copied(original, 52, dest));
    EXPECT_EQ(file_edited, 1) << "a paste is an unsaved change";

    // The pasted block is on view after the pass's refresh.
    for (int r : {0, 31, 63})
        for (int c : {0, 40, 63})
            EXPECT_EQ(getpixel(scr2, 128 + c, 188 + r), original[52 + ROW * r + c]);

    // The used-up mark pastes nothing more.
    const std::vector<uint8_t> after = buffer();
    pass({{KEY_P}, 10, 20, 0});
    EXPECT_EQ(buffer(), after);
}

// A paste and a paint in one pass (P pressed while the left button paints
// over the view), and an undo in the pass of a paint: every change of the
// pass reaches the view, not only the last.
TEST_F(Editing, EveryChangeOfAPassIsShown)
{
    // The view after the pass's refresh shows the buffer, colour 0 past its end.
    const auto view_is_buffer = [] {
        for (int y = 0; y < 479; y++)
            for (int x = 0; x < 256; x++) {
                const long o = scrpos + ROW * y + x;
                if (getpixel(scr2, x, y) != (o < GRY.len ? mem[o] : 0))
                    return ::testing::AssertionFailure() << "at " << x << "," << y;
            }
        return ::testing::AssertionSuccess();
    };
    pass({{}, 10, 20, 0});
    pass({{KEY_C}, 10, 20, 0});  // the block at file rows 0..63, columns 0..63
    current_colour = 201;
    pass({{}, 150, 20, 1});  // a stroke under way in the block at columns 128..191
    pass({{KEY_P}, 150, 21, 1});
    std::vector<uint8_t> want = with_block_copied(original, 52, 52 + 128);
    want[52 + ROW * 21 + 150] = 201;
    ASSERT_EQ(buffer(), want);
    EXPECT_TRUE(view_is_buffer()) << "the paste and the paint";

    // Control+Z while the button still paints: the paint of the pass, then
    // the whole stroke taken back.
    script({{{KEY_LCONTROL, KEY_Z}, 151, 21, 1}, {{KEY_LCONTROL}, 151, 21, 1}});
    run_passes(1);
    EXPECT_TRUE(view_is_buffer()) << "the paint and the undo";
}

TEST_F(Editing, OverlappingPastePastesTheBlockAsMarked)
{
    // A move by three bytes either way overlaps each row with its own source.
    // A move by 200 bytes puts the end of each destination row onto the start
    // of the next source row: copied from the top down without a temporary,
    // row 0 would overwrite what row 1 then copies (200 back overlaps the
    // other way round, which the top-down order alone would get right).
    for (int shift : {3, -3, 200, -200}) {
        SCOPED_TRACE(shift);
        memcpy(mem, original.data(), (size_t)L);
        scrpos = 52 + 8 * ROW + (shift < 0 ? -shift : 0);
        pass({{}, 10, 20, 0});
        const long src = block_offset();
        pass({{KEY_C}, 10, 20, 0});
        step_bytes(shift, 10, 20);
        pass({{}, 10, 20, 0});
        const long dest = block_offset();
        ASSERT_EQ(dest, src + shift);
        pass({{KEY_P}, 10, 20, 0});
        EXPECT_EQ(buffer(), with_block_copied(original, src, dest));
    }
}

TEST_F(Editing, CAndPTogetherCopyTheBlockOntoItself)
{
    pass({{}, 10, 20, 0});
    pass({{KEY_C, KEY_P}, 10, 20, 0});
    EXPECT_EQ(blkcpy.srcpos, -1);
    EXPECT_EQ(buffer(), original);
}

TEST_F(Editing, PasteReachingOutsideTheFileIsDroppedWhole)
{
    // The source is taken as given; the destination is the block offset of
    // the grid globals below.
    struct paste_case {
        const char *name;
        long src, scrpos;
        int poo;
        bool pasted;
    };
    const paste_case cases[] = {
        {"destination ends on the last byte", 52, L - BLOCK_SPAN, 0, true},
        {"source ends on the last byte", L - BLOCK_SPAN, 52, 0, true},
        {"destination one byte past the end", 52, L - BLOCK_SPAN + 1, 0, false},
        {"destination far past the end", 52, L + 1000, 0, false},
        {"source one byte past the end", L - BLOCK_SPAN + 1, 52, 0, false},
        {"source before the start", -256, 52, 0, false},
        // A grid phase left from an earlier view position puts the box above byte 0.
        {"destination before the start", 52, 52, 6, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memcpy(mem, original.data(), (size_t)L);
        file_edited = 0;
        update_display = 0;
        scrpos = c.scrpos;
        poo = c.poo;
        boxx = boxy = 0;
        blkcpy.srcpos = c.src;
        blkcpy.destpos = -1;
        const long dest = block_offset();
        block_paste();
        EXPECT_EQ(blkcpy.srcpos, -1) << "the mark is used up either way";
        EXPECT_EQ(buffer(), c.pasted ? with_block_copied(original, c.src, dest) : original);
        EXPECT_EQ(file_edited, c.pasted ? 1 : 0);
        EXPECT_EQ(update_display, c.pasted ? 1 : 0);
        EXPECT_EQ(blkcpy.destpos, c.pasted ? dest : -1);
    }
}

using EditingWithoutFile = KaldixTest;

TEST_F(EditingWithoutFile, MarkAndPasteTouchNothing)
{
    script({{{KEY_C}, 10, 20, 0}});
    run_passes(1);
    EXPECT_EQ(blkcpy.srcpos, 52) << "the mark works without a file";
    script({{{KEY_P}, 100, 100, 0}, {{KEY_C, KEY_P}, 10, 20, 0}});
    run_passes(2);
    EXPECT_EQ(blkcpy.srcpos, -1);
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(file_edited, 0);
    EXPECT_EQ(quit, 0);
}

// ---------------------------------------------------------------------------
// Offsets past 4 GiB
// ---------------------------------------------------------------------------

// A loaded file of 5 GiB whose buffer is a mapping that takes memory only
// where it is touched: the view, the paste and the history work at offsets
// that no 32-bit type holds.
class PastFourGiB : public KaldixTest {
protected:
    static constexpr int64_t LEN = (int64_t{5} << 30) + 768;
    static constexpr int64_t TOP = (int64_t{1} << 32) + 52;  // a view position on the block grid

    void SetUp() override
    {
        KaldixTest::SetUp();
#ifdef _WIN32
        // Committed pages take memory only when first touched there too.
        void *p = VirtualAlloc(nullptr, (size_t)LEN, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!p)
#else
        void *p = mmap(nullptr, (size_t)LEN, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
#endif
            GTEST_SKIP() << "no address space for a 5 GiB buffer";
        mem = (unsigned char *)p;
        GRY.len = LEN;
        GRY.loaded = 1;
        history_reset();
    }
    void TearDown() override
    {
        history_free();
        if (mem)
#ifdef _WIN32
            VirtualFree(mem, 0, MEM_RELEASE);
#else
            munmap(mem, (size_t)LEN);
#endif
        mem = nullptr;
        GRY = gry_record{};
        KaldixTest::TearDown();
    }

    void pass(const input_state &s)
    {
        script({s});
        run_passes(1);
        ASSERT_EQ(script_left(), 0u);
    }

    // The view after the pass's refresh shows the buffer, colour 0 past its end.
    static ::testing::AssertionResult view_is_buffer()
    {
        for (int y = 0; y < 479; y++)
            for (int x = 0; x < 256; x++) {
                const int64_t o = scrpos + ROW * y + x;
                if (getpixel(scr2, x, y) != (o < GRY.len ? mem[o] : 0))
                    return ::testing::AssertionFailure() << "at " << x << "," << y;
            }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(PastFourGiB, MarkPasteUndoAndRedo)
{
    for (int64_t r = 0; r < 64; r++)
        for (int64_t c = 0; c < 64; c++)
            mem[TOP + ROW * r + c] = (unsigned char)(1 + (7 * r + 3 * c) % 255);
    const auto block_at = [](int64_t at) {
        std::vector<uint8_t> b;
        for (int64_t r = 0; r < 64; r++)
            b.insert(b.end(), mem + at + ROW * r, mem + at + ROW * r + 64);
        return b;
    };
    const std::vector<uint8_t> marked = block_at(TOP);
    const std::vector<uint8_t> zeros(64 * 64, 0);

    scrpos = TOP;
    pass({{}, 10, 20, 0});
    pass({{KEY_C}, 10, 20, 0});
    EXPECT_EQ(blkcpy.srcpos, TOP);
    pass({{}, 150, 200, 0});
    pass({{KEY_P}, 150, 200, 0});
    const int64_t dest = TOP + ROW * 192 + 128;
    EXPECT_EQ(blkcpy.destpos, dest);
    EXPECT_EQ(block_at(dest), marked);
    EXPECT_EQ(file_edited, 1);
    EXPECT_TRUE(view_is_buffer()) << "the paste";

    // Taken back on view: the view stays.
    script({{{KEY_LCONTROL, KEY_Z}, 600, 300, 0}, {{KEY_LCONTROL}, 600, 300, 0}});
    run_passes(1);
    EXPECT_EQ(block_at(dest), zeros);
    EXPECT_EQ(scrpos, TOP);
    EXPECT_TRUE(view_is_buffer()) << "the undo";

    // Done again from the file's start: the view goes to it, 64 rows above.
    scrpos = VIEW_HOME;
    script({{{KEY_LCONTROL, KEY_Y}, 600, 300, 0}, {{KEY_LCONTROL}, 600, 300, 0}});
    run_passes(1);
    EXPECT_EQ(block_at(dest), marked);
    EXPECT_EQ(scrpos, TOP + ROW * 128);
    EXPECT_TRUE(view_is_buffer()) << "the redo";
}

TEST_F(PastFourGiB, TheViewAndThePaintReachTheEnd)
{
    for (int64_t o = LEN - ROW * 10; o < LEN; o++)
        mem[o] = (unsigned char)(1 + o % 251);
    scrpos = LEN - ROW * 10 + 3;
    pass({{}, 600, 300, 0});
    EXPECT_TRUE(view_is_buffer()) << "the last rows";

    script({{{KEY_SPACE}, 600, 300, 0}, {{}, 600, 300, 0}});
    run_passes(1);
    EXPECT_EQ(scrpos, LEN) << "page down stops at the end";
    script({{{KEY_6}, 600, 300, 0}, {{}, 600, 300, 0}});
    run_passes(1);
    ASSERT_EQ(scrpos, LEN - 1);
    EXPECT_TRUE(view_is_buffer()) << "the last byte alone";

    script({{{KEY_7}, 600, 300, 0}, {{}, 600, 300, 0}, {{KEY_7}, 600, 300, 0}, {{}, 600, 300, 0}});
    run_passes(2);
    EXPECT_EQ(scrpos, LEN) << "7 stops at the end";

    // The last byte under (255, 100) takes the paint; the pixel below it has no byte.
    scrpos = LEN - 1 - 255 - ROW * 100;
    update_all();
    current_colour = 201;
    pass({{}, 255, 100, 1});
    pass({{}, 255, 101, 1});
    EXPECT_EQ(mem[LEN - 1], 201);
    EXPECT_EQ(history.area_count, 1);
    EXPECT_EQ(history.areas[0].offset, LEN - 1);
    EXPECT_TRUE(view_is_buffer()) << "the paint";
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

// Records at each poll whether the given two lines are on the screen in the
// message box's text colour, then polls the script as usual.
struct text_watch {
    static BITMAP *expected;
    static void (*next)();
    static bool seen;

    text_watch(const char *line1, const char *line2)
    {
        expected = create_bitmap(640, 480);
        clear(expected);
        textout_ex(expected, font, line1, 300, 100, 40, -1);
        textout_ex(expected, font, line2, 300, 108, 40, -1);
        seen = false;
        next = input_feed;
        input_feed = poll;
    }
    ~text_watch()
    {
        input_feed = next;
        destroy_bitmap(expected);
    }
    static void poll()
    {
        bool all = true;
        for (int y = 100; y < 116 && all; y++)
            for (int x = 300; x < 640 && all; x++)
                if (getpixel(expected, x, y) == 40 && getpixel(screen, x, y) != 40)
                    all = false;
        seen = seen || all;
        next();
    }
};
BITMAP *text_watch::expected = nullptr;
void (*text_watch::next)() = nullptr;
bool text_watch::seen = false;

class Saving : public Editing {
protected:
    // Paints one byte and leaves the view scrolling (DOWN held in that pass).
    long paint_and_scroll()
    {
        current_colour = (uint8_t)(original[52 + ROW * 20 + 20] ^ 0x80);
        pass({{KEY_DOWN}, 20, 20, 1});
        EXPECT_EQ(file_edited, 1);
        EXPECT_NE(scrmove, 0);
        return 52 + ROW * 20 + 20;
    }
};

TEST_F(Saving, SaveQuestionAnswers)
{
    struct answer_case {
        const char *name;
        std::vector<input_state> answer;  // after S has been released
        bool saved;
    };
    const answer_case cases[] = {
        {"Y", {at_rest({KEY_Y})}, true},
        {"Y and N together", {at_rest({KEY_Y, KEY_N})}, true},
        {"nothing, then Y", {at_rest(), at_rest({KEY_Y})}, true},
        {"N", {at_rest({KEY_N})}, false},
        {"ESC, held, then released", {at_rest({KEY_ESC}), at_rest({KEY_ESC}), at_rest()}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load_test_style(BLOCKS);
        ASSERT_EQ(file_edited, 0);
        const std::vector<uint8_t> on_disk = read_data_file("style001.gry");
        const long painted = paint_and_scroll();

        script({at_rest({KEY_S}), at_rest({KEY_S}), at_rest()});
        for (const auto &s : c.answer)
            script({s});
        run_passes(1);
        ASSERT_EQ(script_left(), 0u);
        EXPECT_EQ(scrmove, 0) << "the scrolling stops whatever the answer";
        EXPECT_EQ(quit, 0);
        const std::vector<uint8_t> now = read_data_file("style001.gry");
        if (c.saved) {
            EXPECT_EQ(now, buffer()) << "saved byte for byte";
            EXPECT_EQ(file_edited, 0);
            std::vector<uint8_t> want = on_disk;
            want[painted] = mem[painted];
            EXPECT_EQ(now, want) << "only the painted byte differs from before";
        } else {
            EXPECT_EQ(now, on_disk);
            EXPECT_EQ(file_edited, 1);
        }
    }
}

TEST_F(Saving, SaveButtonAsksTheSameQuestion)
{
    paint_and_scroll();
    // Pressed in one pass (Save box 260,36-294,46), acted on in the next.
    pass({{}, 277, 41, 1});
    script({{{}, 277, 41, 0}, at_rest({KEY_Y})});
    run_passes(1);
    ASSERT_EQ(script_left(), 0u);
    EXPECT_EQ(read_data_file("style001.gry"), buffer());
    EXPECT_EQ(file_edited, 0);
}

TEST_F(Saving, FailedSaveIsShownUntilAKeyAndKeepsTheChange)
{
    paint_and_scroll();
    fs::remove_all(data_dir);  // nowhere to write the file
    text_watch watch("ERROR: FILE NOT SAVED!", "PRESS A KEY TO GO ON");
    script({at_rest({KEY_S}), at_rest(), at_rest({KEY_Y}), at_rest(), at_rest(), at_rest({KEY_A}),
            at_rest()});
    run_passes(1);
    EXPECT_EQ(script_left(), 0u) << "the failure waited for a key's press and release";
    EXPECT_TRUE(text_watch::seen);
    EXPECT_EQ(file_edited, 1);
    EXPECT_EQ(scrmove, 0);
    EXPECT_FALSE(fs::exists(data_dir + "style001.gry"));

    // The program goes on.
    script({at_rest(), {{}, 30, 30, 1}});
    run_passes(2);
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(mem[scrpos + ROW * 30 + 30], current_colour);
}

TEST_F(Saving, F2WritesTempFileOncePerPress)
{
    paint_and_scroll();
    const std::vector<uint8_t> on_disk = read_data_file("style001.gry");
    script({at_rest({KEY_F2}), at_rest({KEY_F2}), at_rest({KEY_F2}), at_rest()});
    run_passes(1);
    ASSERT_EQ(script_left(), 0u) << "held F2 was waited for within the pass";
    EXPECT_EQ(read_data_file("temp.gry"), buffer());
    EXPECT_EQ(read_data_file("style001.gry"), on_disk);
    EXPECT_EQ(file_edited, 1) << "the loaded file still counts as changed";
    EXPECT_STREQ(GRY.name, "style001.gry");
    EXPECT_EQ(scrmove, 0);

    fs::remove(data_dir + "temp.gry");
    pass(at_rest());
    EXPECT_FALSE(fs::exists(data_dir + "temp.gry"));
    script({at_rest({KEY_F2}), at_rest()});
    run_passes(1);
    EXPECT_EQ(read_data_file("temp.gry"), buffer()) << "a new press saves again";

    // A later save over the original still writes under the loaded name.
    script({at_rest({KEY_S}), at_rest(), at_rest({KEY_Y})});
    run_passes(1);
    EXPECT_EQ(read_data_file("style001.gry"), buffer());
    EXPECT_EQ(file_edited, 0);
}

TEST_F(Saving, FailedTempSaveIsShownUntilAKey)
{
    paint_and_scroll();
    fs::remove_all(data_dir);
    text_watch watch("ERROR: TEMP.GRY NOT SAVED!", "PRESS A KEY TO GO ON");
    script(
        {at_rest({KEY_F2}), at_rest({KEY_F2}), at_rest(), at_rest(), at_rest({KEY_A}), at_rest()});
    run_passes(1);
    EXPECT_EQ(script_left(), 0u);
    EXPECT_TRUE(text_watch::seen);
    EXPECT_EQ(file_edited, 1);
    EXPECT_EQ(scrmove, 0);
    script({at_rest()});
    run_passes(1);
    EXPECT_EQ(quit, 0);
}

}  // namespace
