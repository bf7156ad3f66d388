// The window: the factor chosen for a screen, the window options taken out
// of the command line, and the pointer read in frame pixels at any factor.

#include <cstring>
#include <string>
#include <vector>

#include "cmdline.h"
#include "harness.h"
#include "shell.h"
#include "window.h"

namespace {

TEST(WindowFactor, IsTheLargestWholeFactorThatFits)
{
    const struct {
        int width, height, factor;
    } cases[] = {
        {640, 480, 1},   {600, 400, 1},   {1279, 960, 1},  {1280, 959, 1},
        {1280, 960, 2},  {1920, 1080, 2}, {1920, 1440, 3}, {2560, 1440, 3},
        {3840, 2160, 4}, {5120, 3840, 8}, {7680, 4320, 8}, {30000, 30000, 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fitting_factor(c.width, c.height), c.factor) << c.width << "x" << c.height;
}

// The arguments after the program's name as take_options leaves them.
struct parsed {
    std::vector<std::string> left;
    int scale;
    char fullscreen;
};

parsed parse(std::vector<std::string> args)
{
    window_scale = 0;
    window_fullscreen = 0;
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int argc = take_options((int)args.size(), argv.data());
    parsed p{{}, window_scale, window_fullscreen};
    for (int i = 1; i < argc; i++)
        p.left.push_back(argv[i]);
    EXPECT_EQ(argv[argc], nullptr);
    return p;
}

TEST(WindowOptions, AreTakenOutWhereverTheyStand)
{
    using list = std::vector<std::string>;
    const struct {
        list args;
        list left;
        int scale;
        char fullscreen;
    } cases[] = {
        {{"kaldix"}, {}, 0, 0},
        {{"kaldix", "style001.gry"}, {"style001.gry"}, 0, 0},
        {{"kaldix", "--scale", "2", "style001.gry"}, {"style001.gry"}, 2, 0},
        {{"kaldix", "style001.gry", "--scale", "8"}, {"style001.gry"}, 8, 0},
        {{"kaldix", "--fullscreen", "-c"}, {"-c"}, 0, 1},
        {{"kaldix", "?", "--fullscreen", "--scale", "1"}, {"?"}, 1, 1},
        {{"kaldix", "--scale", "3", "--scale", "2"}, {}, 2, 0},
        {{"kaldix", "/?", "-c"}, {"/?", "-c"}, 0, 0},
    };
    for (const auto &c : cases) {
        const parsed p = parse(c.args);
        EXPECT_EQ(p.left, c.left) << c.args.size() << " arguments";
        EXPECT_EQ(p.scale, c.scale);
        EXPECT_EQ(p.fullscreen, c.fullscreen);
    }
    window_scale = 1;
    window_fullscreen = 0;
}

TEST(WindowOptions, AFactorOutsideOneToEightEndsTheProgram)
{
    for (const char *bad : {"0", "9", "-2", "2x", "", "two", "99999999999999999999"}) {
        const exit_result r = run_to_exit([&] {
            parse({"kaldix", "--scale", bad, "style001.gry"});
        });
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.output, "") << bad;
    }
    const exit_result r = run_to_exit([] { parse({"kaldix", "--scale"}); });
    EXPECT_EQ(r.status, 2) << "no factor at all";
}

class ScaledWindow : public KaldixTest {};

// A paint at a frame pixel, the pointer anywhere in that pixel's square of
// the window: the same byte of the file at every factor.
TEST_F(ScaledWindow, APaintLandsOnTheSameByteAtEveryFactor)
{
    load_test_style();
    for (int factor : {1, 2, 3, 8}) {
        SCOPED_TRACE("factor " + std::to_string(factor));
        use_window_scale(factor);
        current_colour = (unsigned char)(200 + factor);
        const int x = 37 + factor, y = 91 + factor;
        script({{{}, x, y, 1}, {{}, x, y, 0}});
        run_passes(2);
        EXPECT_EQ(mx, x);
        EXPECT_EQ(my, y);
        EXPECT_EQ(mem[scrpos + 256L * y + x], current_colour);
        EXPECT_NE(mem[scrpos + 256L * y + x + 1], current_colour) << "one byte, not its neighbour";
    }
}

// The message box drawn over a frame: on the screen exactly that frame
// scaled, the box included, each pixel a square of the factor.
TEST_F(ScaledWindow, AMessageBoxIsShownScaledAtOnce)
{
    load_test_style();
    use_window_scale(3);
    script_repeat({{}, 600, 300, 0}, 3);
    run_passes(3);
    message_box("ARE YOU SURE YOU WANT TO SAVE", "OVER ORIGINAL FILE? (Y/N)");
    EXPECT_TRUE(screen_shows_box("ARE YOU SURE YOU WANT TO SAVE", "OVER ORIGINAL FILE? (Y/N)"));
    int wrong = 0, box = 0;
    for (int y = 0; y < 480 * 3; y++)
        for (int x = 0; x < 640 * 3; x++) {
            wrong += screen->line[y][x] != shown->line[y / 3][x / 3];
            box += x / 3 >= 295 && y / 3 >= 95 && x / 3 < 520 && y / 3 < 116 &&
                   screen->line[y][x] == 40;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(box, 9 * 200) << "the box's text in colour 40, on the screen";
}

}  // namespace
