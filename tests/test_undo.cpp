// Undo and redo: sequences of strokes, pastes, undos and redos checked
// against the expected buffer after every step, the unsaved flag through
// saves, undos and loads, the view brought to a change, Control+Z beside the
// zoom window, a failing allocation, and the memory a long history holds.

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "byteview.h"
#include "harness.h"
#include "pace.h"
#include "shell.h"
#include "undo.h"
#include "zoom.h"

namespace {

constexpr long ROW = 256;

std::vector<uint8_t> buffer() { return std::vector<uint8_t>(mem, mem + GRY.len); }

input_state at_rest(std::vector<int> keys = {}) { return {keys, 600, 300, 0}; }

struct dot {
    int x, y;
    unsigned char colour;
};

class Undo : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        load_test_style(32);
        original = buffer();
    }

    void pass(const input_state &s)
    {
        script({s});
        run_passes(1);
        ASSERT_EQ(script_left(), 0u);
    }

    // One stroke: the left button down at each dot in turn (one pass each),
    // then up. Returns the buffer the stroke should leave.
    std::vector<uint8_t> stroke(const std::vector<dot> &dots, std::vector<uint8_t> b)
    {
        for (const dot &d : dots) {
            const long o = scrpos + ROW * d.y + d.x;
            if (o >= 0 && o < (long)b.size())
                b[o] = d.colour;
            current_colour = d.colour;
            pass({{}, d.x, d.y, 1});
        }
        pass({{}, dots.back().x, dots.back().y, 0});
        return b;
    }

    // Marks the block under (sx, sy), moves the view `shift` bytes on (7, or
    // 6 when negative), and pastes into the block under (dx, dy). Returns the
    // buffer the paste should leave: the block as it was marked.
    std::vector<uint8_t> paste(int sx, int sy, int dx, int dy, int shift, std::vector<uint8_t> b)
    {
        pass({{}, sx, sy, 0});
        const long src = block_offset();
        pass({{KEY_C}, sx, sy, 0});
        for (int i = 0; i < (shift < 0 ? -shift : shift); i++) {
            script({{{shift < 0 ? KEY_6 : KEY_7}, dx, dy, 0}, {{}, dx, dy, 0}});
            run_passes(1);
        }
        pass({{}, dx, dy, 0});
        const long dest = block_offset();
        pass({{KEY_P}, dx, dy, 0});
        const std::vector<uint8_t> before = b;
        for (long r = 0; r < 64; r++)
            std::copy_n(before.begin() + src + ROW * r, 64, b.begin() + dest + ROW * r);
        return b;
    }

    // Control+Z or Control+Y held over a few polls, then Z or Y let go: one pass.
    void command(int letter, int control = KEY_LCONTROL)
    {
        script({at_rest({control, letter}), at_rest({control, letter}), at_rest({control, letter}),
                at_rest({control})});
        run_passes(1);
        ASSERT_EQ(script_left(), 0u) << "the command waits for the letter's release";
        pass(at_rest());
    }
    void undo(int control = KEY_LCONTROL) { command(KEY_Z, control); }
    void redo(int control = KEY_LCONTROL) { command(KEY_Y, control); }

    void save()
    {
        script({at_rest({KEY_S}), at_rest(), at_rest({KEY_Y})});
        run_passes(1);
        ASSERT_EQ(script_left(), 0u);
        ASSERT_EQ(read_data_file("style001.gry"), buffer());
    }

    std::vector<uint8_t> original;
};

// ---------------------------------------------------------------------------
// Sequences
// ---------------------------------------------------------------------------

enum class act { stroke, paste, undo, redo };

struct action {
    act what;
    std::vector<dot> dots = {};          // stroke
    int sx = 0, sy = 0, dx = 0, dy = 0;  // paste: mark under (sx, sy), paste under (dx, dy)
    int shift = 0;                       // paste: bytes the view moves in between
};

action stroke_of(std::vector<dot> dots) { return {act::stroke, dots}; }
action paste_of(int sx, int sy, int dx, int dy, int shift = 0)
{
    return {act::paste, {}, sx, sy, dx, dy, shift};
}
const action undo_one{act::undo};
const action redo_one{act::redo};

// The states a sequence should pass through, kept as whole buffers: an edit
// drops the states ahead of the present one, an undo or redo moves between them.
struct expected_history {
    std::vector<std::vector<uint8_t>> states;
    size_t at = 0;
    void edit(std::vector<uint8_t> b)
    {
        states.resize(at + 1);
        states.push_back(std::move(b));
        at++;
    }
};

TEST_F(Undo, SequencesLeaveTheExpectedBufferAfterEveryStep)
{
    // Pixels away from each other and from the blocks the pastes use.
    const dot a{200, 10, 1}, b{201, 10, 2}, c{202, 11, 3}, d{203, 12, 4};
    const struct {
        const char *name;
        std::vector<action> steps;
    } cases[] = {
        {"one pixel, undo, redo", {stroke_of({a}), undo_one, redo_one}},
        {"a stroke of many pixels is one step",
         {stroke_of({a, b, c, d}), undo_one, redo_one, undo_one}},
        {"a pixel painted over within its stroke comes back as it was before the stroke",
         {stroke_of({a, {a.x, a.y, 9}, b, {a.x, a.y, 7}}), undo_one, redo_one}},
        {"the pointer resting paints the same pixel in every pass",
         {stroke_of({a, a, a, a}), stroke_of({b}), undo_one, undo_one, redo_one}},
        {"two strokes undone in turn and redone in turn",
         {stroke_of({a}), stroke_of({{a.x, a.y, 5}}), undo_one, undo_one, undo_one, redo_one,
          redo_one, redo_one}},
        {"a paste, undo, redo", {paste_of(10, 20, 150, 200), undo_one, redo_one}},
        {"a paste over a stroke",
         {stroke_of({{140, 200, 77}}), paste_of(10, 20, 150, 200), undo_one, undo_one, redo_one,
          redo_one}},
        {"a paste across rows of its own source",
         {paste_of(10, 20, 10, 20, 200), undo_one, redo_one, undo_one}},
        {"a paste within rows of its own source",
         {paste_of(10, 20, 10, 20, -3), undo_one, redo_one}},
        {"a new edit after an undo drops the steps ahead",
         {stroke_of({a}), stroke_of({b}), undo_one, stroke_of({c}), redo_one, undo_one, undo_one,
          redo_one, redo_one, redo_one}},
        {"a paste after undos drops them all",
         {stroke_of({a}), paste_of(10, 20, 150, 200), undo_one, undo_one, paste_of(70, 70, 10, 300),
          redo_one, undo_one, redo_one}},
        {"undo and redo with nothing to take",
         {undo_one, redo_one, stroke_of({a}), redo_one, undo_one, undo_one}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load_test_style(32);
        update_all();
        pass(at_rest());
        expected_history want;
        want.states.push_back(original);
        int n = 0;
        for (const action &s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            switch (s.what) {
            case act::stroke: want.edit(stroke(s.dots, want.states[want.at])); break;
            case act::paste:
                want.edit(paste(s.sx, s.sy, s.dx, s.dy, s.shift, want.states[want.at]));
                break;
            case act::undo:
                undo(n % 2 ? KEY_LCONTROL : KEY_RCONTROL);
                if (want.at > 0)
                    want.at--;
                break;
            case act::redo:
                redo(n % 2 ? KEY_RCONTROL : KEY_LCONTROL);
                if (want.at + 1 < want.states.size())
                    want.at++;
                break;
            }
            ASSERT_EQ(buffer(), want.states[want.at]);
            EXPECT_EQ(file_edited, want.at != 0 ? 1 : 0);
            // What the view shows is the buffer.
            for (int y = 0; y < 479; y++) {
                for (int x = 0; x < 256; x++) {
                    const long o = scrpos + ROW * y + x;
                    if (o < GRY.len) {
                        ASSERT_EQ(getpixel(scr2, x, y), mem[o]) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST_F(Undo, HeldKeysTakeOneStepAndTheLetterAloneNone)
{
    stroke({{20, 20, 1}}, original);
    stroke({{21, 20, 2}}, original);
    const std::vector<uint8_t> two = buffer();
    // Z and Y without Control are not commands.
    pass(at_rest({KEY_Z}));
    pass(at_rest({KEY_Y}));
    EXPECT_EQ(buffer(), two);
    // Control+Z held through many polls of one pass takes back one stroke.
    script_repeat(at_rest({KEY_LCONTROL, KEY_Z}), 50);
    script({at_rest()});
    run_passes(1);
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(mem[52 + ROW * 20 + 21], original[52 + ROW * 20 + 21]);
    EXPECT_EQ(mem[52 + ROW * 20 + 20], 1);
}

TEST_F(Undo, AStrokeLastsUntilTheButtonIsUpWhereverThePointerGoes)
{
    current_colour = 9;
    // Down over the view, out over the buttons and back, still held.
    for (const input_state &s : std::vector<input_state>{
             {{}, 30, 30, 1}, {{}, 400, 30, 1}, {{}, 31, 30, 1}, {{}, 31, 30, 0}})
        pass(s);
    // Down over the buttons first, then dragged into the view.
    for (const input_state &s : std::vector<input_state>{
             {{}, 400, 200, 1}, {{}, 40, 40, 1}, {{}, 41, 40, 1}, {{}, 41, 40, 0}})
        pass(s);
    undo();
    EXPECT_EQ(mem[52 + ROW * 40 + 40], original[52 + ROW * 40 + 40]);
    EXPECT_EQ(mem[52 + ROW * 40 + 41], original[52 + ROW * 40 + 41]);
    EXPECT_EQ(mem[52 + ROW * 30 + 30], 9) << "the first stroke is a step of its own";
    EXPECT_EQ(mem[52 + ROW * 30 + 31], 9);
    undo();
    EXPECT_EQ(buffer(), original);
}

TEST_F(Undo, PicksMarksScrollsAndDroppedPastesAreNoSteps)
{
    stroke({{20, 20, 1}}, original);
    const std::vector<uint8_t> painted = buffer();
    pass({{}, 300, 200, 2});        // colour pick
    pass({{KEY_C}, 10, 20, 0});     // a mark
    pass({{KEY_DOWN}, 10, 20, 0});  // a scroll
    script({at_rest({KEY_SPACE}), at_rest()});
    run_passes(1);
    // A paste that would reach past the end of the file is dropped.
    blkcpy.srcpos = GRY.len - 10;
    pass({{KEY_P}, 10, 20, 0});
    EXPECT_EQ(buffer(), painted);
    EXPECT_EQ(history.step_count, 1);
    undo();
    EXPECT_EQ(buffer(), original);
    EXPECT_EQ(file_edited, 0);
}

TEST_F(Undo, WhatChangesNoByteIsNoStep)
{
    const long at = 52 + ROW * 10;  // the pixel under (0, 10)
    std::vector<input_state> held_c_and_p(100, {{KEY_C, KEY_P}, 10, 20, 0});
    held_c_and_p[0].keys = {};
    // Before each case a stroke of one pixel is taken back: the history then
    // holds one step of two bytes, which an edit would drop.
    const struct {
        const char *what;
        long colour_of;  // the drawing colour is that byte's
        std::vector<input_state> passes;
        bool edited;
        long steps, bytes;  // what the history holds afterwards
    } cases[] = {
        // The block box is placed by the pass before the key's.
        {"C and P together: the block onto itself",
         at,
         {{{}, 10, 20, 0}, {{KEY_C, KEY_P}, 10, 20, 0}},
         false,
         1,
         2},
        // The test file's bytes repeat every 256.
        {"a block onto one that holds the same bytes",
         at,
         {{{}, 10, 20, 0}, {{KEY_C}, 10, 20, 0}, {{}, 10, 100, 0}, {{KEY_P}, 10, 100, 0}},
         false,
         1,
         2},
        {"C and P held through a hundred passes", at, held_c_and_p, false, 1, 2},
        {"a stroke in the pixels' own colour",
         at,
         {{{}, 0, 10, 1}, {{}, 0, 10, 1}, {{}, 0, 10, 0}},
         false,
         1,
         2},
        {"a stroke over a pixel of its colour records the ten others only",
         at + 5,
         {{{}, 0, 10, 1}, {{}, 10, 10, 1}, {{}, 10, 10, 0}},
         true,
         1,
         2 * 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        load_test_style(32);
        stroke({{100, 100, 1}}, original);
        undo();
        const std::vector<uint8_t> before = buffer();
        current_colour = mem[c.colour_of];
        for (const input_state &p : c.passes)
            pass(p);
        EXPECT_EQ(history.step_count, c.steps);
        EXPECT_EQ(history.byte_count, c.bytes);
        EXPECT_EQ(file_edited, c.edited ? 1 : 0);
        if (!c.edited) {
            EXPECT_EQ(buffer(), before);
            redo();
            EXPECT_EQ(mem[52 + ROW * 100 + 100], 1) << "the step ahead is still there";
            undo();
            // Nothing to ask before quitting.
            pass(at_rest({KEY_ESC}));
            EXPECT_EQ(quit, 1);
            quit = 0;
        }
    }
}

// ---------------------------------------------------------------------------
// The unsaved flag
// ---------------------------------------------------------------------------

TEST_F(Undo, UnsavedFlagFollowsSavesUndosRedosAndLoads)
{
    const dot a{20, 20, 1}, b{21, 20, 2};
    EXPECT_EQ(file_edited, 0);
    stroke({a}, original);
    EXPECT_EQ(file_edited, 1);
    undo();
    EXPECT_EQ(file_edited, 0) << "back at the state of the load";
    // ESC quits without asking.
    pass(at_rest({KEY_ESC}));
    EXPECT_EQ(quit, 1);
    quit = 0;
    redo();
    EXPECT_EQ(file_edited, 1);

    save();
    EXPECT_EQ(file_edited, 0);
    undo();
    EXPECT_EQ(file_edited, 1) << "one step before what was saved";
    redo();
    EXPECT_EQ(file_edited, 0) << "back at what was saved";

    // F2 does not move the saved point.
    stroke({b}, buffer());
    script({at_rest({KEY_F2}), at_rest()});
    run_passes(1);
    EXPECT_EQ(file_edited, 1);
    undo();
    EXPECT_EQ(file_edited, 0);
    redo();

    // Undone past the saved point and edited anew: what was saved cannot come
    // back, so every state now counts as changed.
    undo();
    undo();
    EXPECT_EQ(file_edited, 1);
    stroke({{22, 20, 3}}, buffer());
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(file_edited, 1) << i;
        undo();
    }
    EXPECT_EQ(buffer(), original);
    EXPECT_EQ(file_edited, 1) << "the file on disk holds the first stroke";

    // A load starts an empty history at the file's state.
    load_test_style(32);
    EXPECT_EQ(file_edited, 0);
    const std::vector<uint8_t> loaded = buffer();
    redo();
    undo();
    EXPECT_EQ(buffer(), loaded);
    EXPECT_EQ(file_edited, 0);
}

TEST_F(Undo, SaveDuringAStrokeEndsTheStepThere)
{
    current_colour = 5;
    pass({{}, 20, 20, 1});
    // S and Y with the button still held.
    script({{{KEY_S}, 20, 20, 1}, {{}, 20, 20, 1}, {{KEY_Y}, 20, 20, 1}});
    run_passes(1);
    ASSERT_EQ(script_left(), 0u);
    EXPECT_EQ(file_edited, 0);
    // Held through the question, the button paints no more until it is up.
    pass({{}, 21, 20, 1});
    EXPECT_EQ(file_edited, 0);
    pass({{}, 21, 20, 0});
    pass({{}, 21, 20, 1});
    pass({{}, 21, 20, 0});
    EXPECT_EQ(file_edited, 1);
    undo();
    EXPECT_EQ(file_edited, 0);
    EXPECT_EQ(mem[52 + ROW * 20 + 20], 5) << "saved before the undone part";
    EXPECT_EQ(read_data_file("style001.gry"), buffer());
}

// F2 writes temp.gry; when that is the loaded file itself (by name in any
// case, or through a link to it), it is a save over the original: the file
// on disk then holds the buffer, and an undo makes the data changed.
TEST_F(Undo, TempSaveOverTheLoadedFileMovesTheSavedPoint)
{
    enum class temp_is { the_loaded_name, the_loaded_name_in_capitals, symlink, hard_link };
    for (temp_is how : {temp_is::the_loaded_name, temp_is::the_loaded_name_in_capitals,
                        temp_is::symlink, temp_is::hard_link}) {
        SCOPED_TRACE((int)how);
#ifdef _WIN32
        if (how == temp_is::symlink)
            continue;  // making a symbolic link on Windows takes a privilege
#endif
        const std::string loaded = how == temp_is::the_loaded_name               ? "temp.gry"
                                   : how == temp_is::the_loaded_name_in_capitals ? "TEMP.GRY"
                                                                                 : "style002.gry";
        unlink((data_dir + "temp.gry").c_str());
        unlink((data_dir + "TEMP.GRY").c_str());
        load_test_style(32, loaded);
#ifndef _WIN32
        if (how == temp_is::symlink) {
            ASSERT_EQ(symlink(loaded.c_str(), (data_dir + "temp.gry").c_str()), 0);
        }
#endif
        if (how == temp_is::hard_link) {
            ASSERT_EQ(link((data_dir + loaded).c_str(), (data_dir + "temp.gry").c_str()), 0);
        }
        const std::vector<uint8_t> at_load = buffer();

        const std::vector<uint8_t> painted = stroke({{30, 30, 9}}, at_load);
        script({at_rest({KEY_F2}), at_rest()});
        run_passes(1);
        ASSERT_EQ(read_data_file(loaded), painted) << "F2 wrote the loaded file";
        EXPECT_EQ(file_edited, 0) << "the file on disk holds the buffer";
        undo();
        EXPECT_EQ(buffer(), at_load);
        EXPECT_EQ(file_edited, 1) << "the file on disk holds the stroke that was taken back";
        // ESC asks before the change is given up.
        script({at_rest({KEY_ESC}), at_rest(), at_rest({KEY_N})});
        run_passes(1);
        EXPECT_EQ(quit, 0);
        redo();
        EXPECT_EQ(file_edited, 0);
        unlink((data_dir + loaded).c_str());
    }

    // A temp.gry that is another file leaves the saved point where it was.
    load_test_style(32);
    stroke({{30, 30, 9}}, buffer());
    script({at_rest({KEY_F2}), at_rest()});
    run_passes(1);
    EXPECT_EQ(file_edited, 1);
}

// With temp.gry loaded, F2 is a save over the original: a file someone else
// changed since is written over only when the user says so, as S asks.
TEST_F(Undo, TempSaveOverTheLoadedFileChangedOnDiskAsks)
{
    load_test_style(32, "temp.gry");
    const std::vector<uint8_t> painted = stroke({{30, 30, 9}}, buffer());
    std::vector<uint8_t> theirs = original;
    theirs[100] ^= 0xFF;
    write_data_file("temp.gry", theirs);
    const std::string path = data_dir + "temp.gry";
    const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);

    script({at_rest({KEY_F2}), at_rest(), at_rest({KEY_N})});
    run_passes(1);
    EXPECT_EQ(script_left(), 0u) << "no question was asked";
    EXPECT_EQ(read_data_file("temp.gry"), theirs) << "N keeps their change";
    EXPECT_EQ(file_edited, 1);

    script({at_rest({KEY_F2}), at_rest(), at_rest({KEY_Y})});
    run_passes(1);
    EXPECT_EQ(read_data_file("temp.gry"), painted) << "Y writes over it";
    EXPECT_EQ(file_edited, 0);

    // Written by this program since: F2 asks nothing more.
    stroke({{31, 30, 10}}, buffer());
    script({at_rest({KEY_F2}), at_rest()});
    run_passes(1);
    EXPECT_EQ(read_data_file("temp.gry"), buffer());
    EXPECT_EQ(file_edited, 0);
}

// A question answered with Y while Control is still held: the Y of the
// answer is no Control+Y, so nothing is done again until Y is pressed anew.
TEST_F(Undo, QuestionAnsweredWithControlHeldRedoesNothing)
{
    const auto with_control = [](std::vector<int> keys) {
        keys.push_back(KEY_LCONTROL);
        return at_rest(keys);
    };
    const input_state control = with_control({});
    const input_state control_y = with_control({KEY_Y});
    const struct {
        const char *what;
        const char *file;
        std::vector<input_state> asked;  // from the opening key to the answer's end
    } rows[] = {
        {"the save question, Control+S",
         "style001.gry",
         {with_control({KEY_S}), control, control_y}},
        {"F2's question with temp.gry loaded and changed on disk",
         "temp.gry",
         {with_control({KEY_F2}), control, control_y}},
        {"the load question, then ESC in the chooser",
         "style001.gry",
         {with_control({KEY_L}), control, control_y, with_control({KEY_Y, KEY_ESC}), control_y}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        load_test_style(32, r.file);
        // Two strokes, the second taken back: the data is changed, and a
        // redo is there to be done.
        const std::vector<uint8_t> first = stroke({{30, 30, 9}}, buffer());
        const std::vector<uint8_t> second = stroke({{31, 30, 10}}, first);
        undo();
        ASSERT_EQ(buffer(), first);
        ASSERT_EQ(file_edited, 1);
        if (std::string(r.file) == "temp.gry") {
            const std::string path = data_dir + "temp.gry";
            const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
        }
        for (const input_state &s : r.asked)
            script({s});
        script({control_y, control_y, control});
        run_script();
        EXPECT_EQ(buffer(), first) << "the answer's Y was read as a redo";
        if (std::string(r.what).find("load") == std::string::npos) {
            EXPECT_EQ(read_data_file(r.file), first) << "saved";
        }
        redo();
        EXPECT_EQ(buffer(), second) << "the step can still be done again";
    }
}

using UndoWithoutFile = KaldixTest;

TEST_F(UndoWithoutFile, CommandsDoNothing)
{
    script({at_rest({KEY_LCONTROL, KEY_Z}), at_rest({KEY_LCONTROL, KEY_Y}), at_rest()});
    run_passes(3);
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(file_edited, 0);
    EXPECT_EQ(quit, 0);
}

// ---------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------

class UndoView : public Undo {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        load_test_style(256);  // 1 MiB: far more rows than the view shows
        original = buffer();
    }
    void page_down(int times)
    {
        for (int i = 0; i < times; i++) {
            script({at_rest({KEY_SPACE}), at_rest()});
            run_passes(1);
        }
    }
    void page_up(int times)
    {
        for (int i = 0; i < times; i++) {
            script({at_rest({KEY_LCONTROL, KEY_SPACE}), at_rest()});
            run_passes(1);
        }
    }
    // The byte at file offset o is on view, and shown as the buffer holds it.
    void expect_shown(long o)
    {
        ASSERT_GE(o, scrpos);
        ASSERT_LT(o, scrpos + ROW * 479);
        EXPECT_EQ(getpixel(scr2, (int)((o - scrpos) % ROW), (int)((o - scrpos) / ROW)), mem[o]);
    }
};

TEST_F(UndoView, ChangeOutsideTheViewIsScrolledTo)
{
    // A pixel near the top of the file, the view paged far below it.
    scrpos = 52 + ROW * 100;
    pass(at_rest());
    const long pixel = scrpos + ROW * 30 + 40;
    stroke({{40, 30, 200}}, original);
    page_down(20);
    ASSERT_GT(scrpos, pixel);
    undo();
    expect_shown(pixel);
    EXPECT_EQ(mem[pixel], original[pixel]);
    EXPECT_EQ((pixel - scrpos) / ROW, 64) << "a block row below the top";
    EXPECT_EQ(scrpos % ROW, 52) << "moved by whole rows";
    EXPECT_EQ(scrmove, 0);

    // Redo brings it back into view the other way.
    page_up(3);
    page_down(10);
    redo();
    expect_shown(pixel);
    EXPECT_EQ(mem[pixel], 200);

    // Below the view, the view goes down.
    page_down(5);
    const long below = scrpos + ROW * 10 + 5;
    stroke({{5, 10, 100}}, buffer());
    page_up(20);
    ASSERT_EQ(scrpos, 52) << "paged up to the start";
    undo();
    expect_shown(below);
    EXPECT_EQ(mem[below], original[below]);
}

TEST_F(UndoView, ChangeOnViewDoesNotMoveIt)
{
    scrpos = 52 + ROW * 1000;
    pass(at_rest());
    paste(10, 20, 150, 300, 0, original);
    const long before = scrpos;
    undo();
    EXPECT_EQ(scrpos, before);
    EXPECT_EQ(buffer(), original);
    for (int y = 0; y < 479; y++)
        for (int x = 0; x < 256; x++)
            ASSERT_EQ(getpixel(scr2, x, y), mem[scrpos + ROW * y + x]) << x << "," << y;
}

TEST_F(UndoView, ScrollKeepsTheViewsLimits)
{
    // A paste near the end of the file, the view then at the start: the view
    // goes no further than the end. (A source a whole number of rows from
    // the destination would hold the same bytes in the test file.)
    blkcpy.srcpos = 53;
    scrpos = GRY.len - ROW * 200;
    pass({{}, 0, 100, 0});
    const long dest = block_offset();
    ASSERT_LT(dest + 63 * ROW + 63, GRY.len);
    pass({{KEY_P}, 0, 100, 0});
    page_up(100);
    ASSERT_EQ(scrpos, 52);
    undo();
    EXPECT_LE(scrpos, GRY.len);
    expect_shown(dest);
    expect_shown(dest + 63 * ROW + 63);

    // A header byte, painted with the view stepped back to 0: the view goes
    // back below 52 only as far as that byte.
    page_up(100);
    for (int i = 0; i < 52; i++) {
        script({at_rest({KEY_6}), at_rest()});
        run_passes(1);
    }
    ASSERT_EQ(scrpos, 0);
    stroke({{10, 0, 33}}, buffer());
    page_down(4);
    undo();
    EXPECT_EQ(scrpos, 10);
    expect_shown(10);
    EXPECT_EQ(mem[10], original[10]);
}

// ---------------------------------------------------------------------------
// Control+Z and the zoom window
// ---------------------------------------------------------------------------

// Whether the zoom window's frame (colour 40 at x 264) is on the screen.
bool zoom_on_screen()
{
    // Below y 400 the status panel is drawn over it.
    for (int y = 68; y < 400; y++)
        if (getpixel(screen, 264, y) != 40)
            return false;
    return true;
}

void (*next_feed)() = nullptr;
std::vector<bool> zoom_at_poll;
void zoom_watch()
{
    zoom_at_poll.push_back(zoom_on_screen());
    next_feed();
}

TEST_F(Undo, ControlZNeverShowsTheZoomAndZAloneDoes)
{
    stroke({{20, 20, 1}}, original);
    next_feed = input_feed;
    input_feed = zoom_watch;
    for (int control : {KEY_LCONTROL, KEY_RCONTROL}) {
        zoom_at_poll.clear();
        const input_state held{{control, KEY_Z}, 100, 100, 0};
        script({held,
                held,
                held,
                {{control}, 100, 100, 0},
                {{control}, 100, 100, 0},
                {{}, 100, 100, 0},
                {{}, 100, 100, 0}});
        run_passes(4);
        for (size_t i = 0; i < zoom_at_poll.size(); i++)
            EXPECT_FALSE(zoom_at_poll[i]) << "poll " << i;
        redo();
    }
    zoom_at_poll.clear();
    script({{{KEY_Z}, 100, 100, 0}, {{KEY_Z}, 100, 100, 0}, {{}, 100, 100, 0}});
    run_passes(3);
    EXPECT_EQ(zoom_at_poll, (std::vector<bool>{false, true, true}));
    input_feed = next_feed;

    // The step itself, with Z and Control held, as when Z goes down after the
    // undo step of the same pass: no window, and the zoom mode stays.
    for (int control : {KEY_LCONTROL, KEY_RCONTROL})
        for (char on : {0, 1}) {
            constant_zoom = on;
            zoom_start = 127;
            set_input({{control, KEY_Z}, 100, 100, 0});
            interuptions();
            blit(scr2, scr, 0, 0, 0, 0, 640, 480);
            zoom_window(constant_zoom);
            EXPECT_EQ(zoom_start, on ? 102 : 127) << control << " " << (int)on;
            EXPECT_EQ(constant_zoom, on);
        }
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// Fails the n-th request (counting from 1), or none with n = 0.
long failing = 0, requests = 0;
void *failing_realloc(void *block, size_t bytes)
{
    if (++requests == failing)
        return nullptr;
    return realloc(block, bytes);
}

TEST_F(Undo, AllocationFailureKeepsTheEditAndClearsTheHistory)
{
    history_realloc = failing_realloc;
    // A fresh history asks for its steps, areas and bytes in turn: each of
    // them failing in turn, for a paint and for a paste.
    for (long fail : {1, 2, 3}) {
        for (bool is_paste : {false, true}) {
            SCOPED_TRACE(std::to_string(fail) + (is_paste ? " paste" : " paint"));
            load_test_style(32);
            requests = 0;
            failing = fail;
            const std::vector<uint8_t> want =
                is_paste ? paste(10, 20, 150, 200, 0, original) : stroke({{30, 30, 7}}, original);
            EXPECT_EQ(requests, fail) << "the failure came at the request meant";
            EXPECT_EQ(buffer(), want) << "the edit stays";
            EXPECT_EQ(history.step_count, 0);
            EXPECT_EQ(file_edited, 1);
            undo();
            EXPECT_EQ(buffer(), want) << "nothing to take back";
            EXPECT_EQ(file_edited, 1);

            // The next edit is a step again; undoing it leaves the edit that
            // could not be recorded, still unsaved.
            stroke({{40, 40, 8}}, want);
            undo();
            EXPECT_EQ(buffer(), want);
            EXPECT_EQ(file_edited, 1);
            save();
            EXPECT_EQ(file_edited, 0);
        }
    }

    // Running out once the history has grown: three pastes ask for steps,
    // areas and bytes, then for more bytes twice; the fourth paste's request
    // fails and takes the three earlier steps with it.
    load_test_style(32);
    requests = 0;
    failing = 6;
    std::vector<uint8_t> want = original, at_failure;
    for (int i = 0; i < 8; i++) {
        want = paste(10, 20, 10 + 64 * (i % 3 + 1), 20 + 64 * (i / 3), 0, want);
        if (i == 3) {
            EXPECT_EQ(history.step_count, 0);
            at_failure = want;
        }
    }
    EXPECT_EQ(buffer(), want);
    EXPECT_EQ(history.step_count, 4);
    for (int i = 0; i < 5; i++)
        undo();
    EXPECT_EQ(buffer(), at_failure);
    EXPECT_EQ(file_edited, 1);
}

TEST_F(Undo, HistoryHoldsWhatTheStepsChangedAndNoMore)
{
    // Thousands of one-pixel strokes and a hundred pastes, recorded straight
    // into the history, then all undone and redone.
    const long strokes = 20000, pastes = 100;
    // The pointer resting on one pixel through a thousand passes of a stroke.
    for (int i = 0; i < 1000; i++) {
        const unsigned char c = (unsigned char)i;
        history_record(60, 1, 1, &c, true);
        mem[60] = c;
    }
    history_end_stroke();
    EXPECT_EQ(history.area_count, 1);
    for (long i = 0; i < strokes; i++) {
        const unsigned char c = (unsigned char)i;
        history_record(52 + i * 3, 1, 1, &c, true);
        mem[52 + i * 3] = c;
        history_end_stroke();
    }
    const auto held = [] {
        return (long)(history.step_room * sizeof(edit_step) +
                      history.area_room * sizeof(edit_area) + history.byte_room);
    };
    EXPECT_LT(held(), 64 * strokes);
    const long after_strokes = held();
    unsigned char block[64 * 64];
    for (long i = 0; i < pastes; i++) {
        memset(block, (int)i, sizeof block);
        const long dest = 52 + ROW * (i % 400) + 64 * (i % 3);
        history_record(dest, 64, 64, block, false);
        for (int r = 0; r < 64; r++)
            memcpy(mem + dest + ROW * r, block + 64 * r, 64);
    }
    EXPECT_LT(held() - after_strokes, 10 * 1024 * pastes);
    const std::vector<uint8_t> edited = buffer();
    int64_t first, last;
    while (history_undo(&first, &last)) {
    }
    EXPECT_EQ(buffer(), original);
    while (history_redo(&first, &last)) {
    }
    EXPECT_EQ(buffer(), edited);
}

}  // namespace
