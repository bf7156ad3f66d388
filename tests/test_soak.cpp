// A long run of the main loop under random but seeded input: keys from the
// set the program reads, pointer moves and both buttons, with the chooser,
// the help screen and the prompts answered at random. After every pass the
// state must still make sense, the file buffer must equal the bytes of the
// file as it was loaded with the edit history's steps in effect applied, and,
// in a pass without Control+Z or Control+Y, it may differ from the last pass
// only by that pass's paint (with its line from the previous pass's pixel)
// and paste (or be a file just loaded).
//
// KALDIX_SOAK_SEED and KALDIX_SOAK_PASSES replay or stretch a run; a failure
// names the seed and the pass.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "buttons.h"
#include "byteview.h"
#include "gry_writer.h"
#include "harness.h"
#include "pace.h"
#include "pass.h"

namespace fs = std::filesystem;

namespace {

struct key_odds {
    int key;
    double press;   // chance per poll that a free key goes down
    bool in_waits;  // may also be held while a prompt, a wait or a sub-screen polls
};

// Commands that write files or open sub-screens are rare, so that most passes
// run the main screen; F12 is left out, so the instant exit never happens.
// C, P, L, S, F1, F2 and F11 go down only at the poll before a pass: that is
// what lets the check below know which of them the pass saw.
const key_odds KEYS[] = {
    {KEY_ESC, 0.004, true},     {KEY_Y, 0.02, true},      {KEY_N, 0.02, true},
    {KEY_C, 0.02, false},       {KEY_P, 0.02, false},     {KEY_S, 0.003, false},
    {KEY_L, 0.002, false},      {KEY_Z, 0.02, true},      {KEY_6, 0.01, true},
    {KEY_7, 0.01, true},        {KEY_SPACE, 0.01, true},  {KEY_LCONTROL, 0.02, true},
    {KEY_LSHIFT, 0.02, true},   {KEY_COMMA, 0.005, true}, {KEY_STOP, 0.005, true},
    {KEY_F1, 0.002, false},     {KEY_F2, 0.001, false},   {KEY_F11, 0.0005, false},
    {KEY_UP, 0.02, true},       {KEY_DOWN, 0.02, true},   {KEY_ENTER, 0.01, true},
    {KEY_RCONTROL, 0.01, true},
};
const double RELEASE = 0.3;
// A wait that polls this often in one pass has hung.
const long POLLS_PER_PASS_LIMIT = 1000000;

struct soak_input {
    std::mt19937 rng;
    bool held[KEY_MAX] = {};
    int x = 128, y = 240, b = 0;
    bool before_pass = false;  // the poll is the frame wait before a pass
    long polls_in_pass = 0;
    bool undo_keys = false;  // Control with Z or Y was held at a poll of this pass

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    void next()
    {
        if (!before_pass && ++polls_in_pass > POLLS_PER_PASS_LIMIT)
            throw script_exhausted();
        for (const key_odds &k : KEYS) {
            if (!before_pass && !k.in_waits)
                held[k.key] = false;
            else if (held[k.key])
                held[k.key] = !chance(RELEASE);
            else
                held[k.key] = chance(k.press);
        }
        move_pointer();
        if (b & 1)
            b &= chance(0.3) ? ~1 : ~0;
        else if (chance(0.08))
            b |= 1;
        if (b & 2)
            b &= chance(0.4) ? ~2 : ~0;
        else if (chance(0.03))
            b |= 2;

        for (int k = 0; k < KEY_MAX; k++)
            key[k] = held[k];
        undo_keys = undo_keys ||
                    ((held[KEY_Z] || held[KEY_Y]) && (held[KEY_LCONTROL] || held[KEY_RCONTROL]));
        mouse_x = x;
        mouse_y = y;
        mouse_b = b;
    }

    void move_pointer()
    {
        if (chance(0.02)) {
            // Mostly over the byte view; sometimes on the rows that scroll,
            // over the buttons or anywhere on the screen.
            int where = pick(0, 9);
            x = where < 6 ? pick(0, 255) : pick(0, 639);
            y = where == 6 ? 0 : where == 7 ? 479 : where == 8 ? pick(0, 60) : pick(0, 479);
        } else {
            x = std::clamp(x + pick(-6, 6), 0, 639);
            y = std::clamp(y + pick(-6, 6), 1, 478);
        }
    }
};

soak_input *input = nullptr;
void soak_feed() { input->next(); }

bool block_inside(int64_t offset) { return offset >= 0 && offset + 256L * 63 + 63 < GRY.len; }

// The loaded bytes with the new bytes of every step in effect written over
// them, in order, read from the history's tables; false when an area lies
// outside the buffer.
bool apply_history(const std::vector<uint8_t> &loaded, std::vector<uint8_t> &b)
{
    b = loaded;
    const int64_t len = (int64_t)b.size();
    for (long i = 0; i < history.done; i++) {
        const edit_step &step = history.steps[i];
        const long end =
            i + 1 < history.step_count ? history.steps[i + 1].first_area : history.area_count;
        long at = step.first_byte;
        for (long n = step.first_area; n < end; n++) {
            const edit_area &area = history.areas[n];
            const long size = (long)area.width * area.rows;
            if (area.offset < 0 || area.offset + 256L * (area.rows - 1) + area.width > len)
                return false;
            for (long r = 0; r < area.rows; r++)
                memcpy(&b[area.offset + 256 * r], history.bytes + at + size + area.width * r,
                       (size_t)area.width);
            at += 2 * size;
        }
    }
    return true;
}

class Soak : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        // Every file the chooser can list loads: a city file names only
        // style files that exist, and a fatal error would end the test.
        load_test_style(16, "style001.gry");
        style_sections s;
        s.side_blocks = 5;
        s.lid_blocks = 2;
        s.anim_size = 300;
        std::vector<uint8_t> f = make_style_file(s);
        for (size_t n = 52; n < style_palette_offset(s); n++)
            f[n] = (uint8_t)(n / 256 * 13 + n);
        write_data_file("style002.gry", f);
        write_data_file("city1.cmp", make_city_file(1));
        write_data_file("city2.cmp", make_city_file(2));

        // Screenshots land in the current folder.
        old_cwd = fs::current_path();
        shots = game_dir + "shots";
        fs::create_directory(shots);
        fs::current_path(shots);
    }
    void TearDown() override
    {
        fs::current_path(old_cwd);
        KaldixTest::TearDown();
    }
    fs::path old_cwd;
    std::string shots;
};

unsigned long env_number(const char *name, unsigned long fallback)
{
    const char *v = getenv(name);
    return v && *v ? strtoul(v, nullptr, 10) : fallback;
}

}  // namespace

TEST_F(Soak, RandomInputKeepsStateInRangeAndTheBufferTheLoadedFileWithTheHistoryApplied)
{
    const unsigned long seed = env_number("KALDIX_SOAK_SEED", 20261222);
    const unsigned long passes = env_number("KALDIX_SOAK_PASSES", 200000);
    soak_input in;
    in.rng.seed((std::mt19937::result_type)seed);
    input = &in;
    input_feed = soak_feed;

    std::vector<uint8_t> shadow(mem, mem + GRY.len);
    std::vector<uint8_t> loaded = shadow, applied;
    unsigned long paints = 0, pastes = 0, loads = 0, quits = 0, waits = 0, undos = 0, redos = 0;
    // The byte the previous pass painted at, or -1.
    long painted_before = -1;

    for (unsigned long pass = 1; pass <= passes; pass++) {
        const std::string where = "seed " + std::to_string(seed) + " pass " + std::to_string(pass);
        in.before_pass = true;
        in.undo_keys = false;
        wait_frame();
        in.before_pass = false;
        in.polls_in_pass = 0;

        // What the steps before the first wait of the pass will see: a key
        // or button held from a sub-loop counts only once it was released.
        const auto seen = [](int k) { return key[k] && !held_keys[k]; };
        const bool held_c = seen(KEY_C), held_p = seen(KEY_P), held_l = seen(KEY_L);
        const bool held_f11 = seen(KEY_F11), held_esc = seen(KEY_ESC);
        const int x = mouse_x, y = mouse_y, b = mouse_b & ~held_buttons;
        const long before_scrpos = scrpos, before_mark = blkcpy.srcpos;
        const long box = block_offset();
        const unsigned char colour = current_colour;
        const bool load_button = button[LOAD_BUT].pressed;
        // The quit question, when asked, polls new input before the block steps.
        const bool asked_first = (held_esc || button[QUIT_BUT].pressed) && file_edited;
        const long done_before = history.done, steps_before = history.step_count;

        try {
            main_pass(quit, constant_zoom);
        } catch (script_exhausted &) {
            FAIL() << where << ": a wait did not end";
        }
        waits += in.polls_in_pass;
        if (quit) {
            quits++;
            quit = 0;
        }
        if (held_f11)
            for (const auto &e : fs::directory_iterator(shots))
                fs::remove(e.path());

        // The buffer as the pass's paste and paint leave it.
        std::vector<uint8_t> expected = shadow;
        const int64_t len = (int64_t)expected.size();
        const long mark = held_c && !asked_first ? box : before_mark;
        if (held_p && !asked_first && mark != -1) {
            if (block_inside(mark) && block_inside(box)) {
                // The block as it was marked, whatever the overlap.
                for (long row = 0; row < 64; row++)
                    std::copy_n(&shadow[mark + 256 * row], 64, &expected[box + 256 * row]);
                pastes++;
            } else if (GRY.len == len) {
                // A paste that reaches outside may be dropped or cut down, but
                // only inside its block and the buffer.
                for (long row = 0; row < 64; row++)
                    for (long c = 0; c < 64; c++) {
                        long o = box + 256 * row + c;
                        if (o >= 0 && o < len)
                            expected[o] = mem[o];
                    }
            }
        }
        // The paint's line from the previous pass's pixel may give the colour
        // to bytes of the view's rows from that pixel's to the pointer's (one
        // more either way: a view moved by bytes puts it beside its row).
        long line_first = 0, line_last = -1;
        // The quit question hands the pass back without a button.
        const bool painting = !asked_first && GRY.loaded && (b & 1) && x <= 255 && y <= 447;
        if (painting) {
            long o = before_scrpos + 256L * y + x;
            if (o >= 0 && o < len) {
                expected[o] = colour;
                paints++;
            }
            if (painted_before >= 0) {
                const long d = painted_before - before_scrpos;
                const long row = d >= 0 ? d / 256 : -((-d + 255) / 256);
                line_first = before_scrpos + 256L * std::max(0L, std::min(row, (long)y) - 1);
                line_last = before_scrpos + 256L * std::min(447L, std::max(row, (long)y) + 1) + 255;
            }
        }
        painted_before = painting ? before_scrpos + 256L * y + x : -1;
        const auto only_the_line_differs = [&] {
            if (memcmp(mem, expected.data(), len) == 0)
                return true;
            for (int64_t o = 0; o < len; o++)
                if (mem[o] != expected[o] && (o < line_first || o > line_last || mem[o] != colour))
                    return false;
            return true;
        };

        const bool load_seen = (held_l || load_button) && history.step_count == 0 && scrpos == 52 &&
                               read_data_file(GRY.name) == std::vector<uint8_t>(mem, mem + GRY.len);
        if (load_seen) {
            // Also a load of the very bytes the buffer held: a new history.
            shadow.assign(mem, mem + GRY.len);
            loaded = shadow;
            loads++;
        } else if (GRY.len == len && only_the_line_differs()) {
            shadow.assign(mem, mem + GRY.len);
        } else if (in.undo_keys && GRY.len == len) {
            // What an undo or redo changed is checked against the history below.
            shadow.assign(mem, mem + GRY.len);
        } else {
            int64_t first = 0;
            while (first < std::min(len, GRY.len) && mem[first] == expected[first])
                first++;
            FAIL() << where << ": the buffer changed other than by the pass's paint and paste"
                   << " (first difference at offset " << first << ", length " << GRY.len << " for "
                   << len << ")";
        }
        if (in.undo_keys && history.step_count == steps_before) {
            undos += history.done < done_before;
            redos += history.done > done_before;
        }
        ASSERT_TRUE(apply_history(loaded, applied)) << where << ": a step outside the buffer";
        if (applied != shadow) {
            long first = 0;
            while (first < len && applied[first] == shadow[first])
                first++;
            FAIL() << where << ": the buffer is not the loaded file with the history's "
                   << history.done << " of " << history.step_count
                   << " steps applied (first difference at offset " << first << ")";
        }
        ASSERT_EQ(file_edited != 0, history.done != history.saved) << where;

        ASSERT_TRUE(scrpos >= 0 && scrpos <= GRY.len) << where << ": scrpos " << scrpos;
        ASSERT_TRUE(mouse_speed >= 1 && mouse_speed <= 20)
            << where << ": mouse_speed " << (int)mouse_speed;
        ASSERT_TRUE(zoom_start >= 0 && zoom_start <= 127) << where << ": zoom_start " << zoom_start;
        ASSERT_TRUE(copyright_colour >= 128 && copyright_colour <= 138)
            << where << ": copyright_colour " << (int)copyright_colour;
    }

    input_feed = nullptr;
    input = nullptr;
    std::printf("soak: seed %lu, %lu passes, %lu polls inside waits, %lu paints, %lu pastes, "
                "%lu undos, %lu redos, %lu loads, %lu quits answered yes\n",
                seed, passes, waits, paints, pastes, undos, redos, loads, quits);
    // A run that never reached these paths proves nothing about them.
    EXPECT_GT(paints, 0u);
    EXPECT_GT(pastes, 0u);
    EXPECT_GT(undos, 0u);
    EXPECT_GT(redos, 0u);
    EXPECT_GT(loads, 0u);
    EXPECT_GT(waits, 0u);
}
