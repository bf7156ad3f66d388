// The library's floor: what any program of this kind pays before it does
// anything of its own. It sets the library up as KALDIX does (timer,
// keyboard, mouse, a 640x480 8-bit window), blits one frame that the
// measuring script recognises as a main screen (a uniform divider at x 257
// beside a uniform column at 256), and then only rests at 70 Hz until it is
// stopped. scripts/bench sets KALDIX's idle cost and start-up beside it.
// Like KALDIX it has the screen's shared memory freed with it: ended by a
// signal it never reaches the library's shut-down.

#include <allegro.h>

#include <chrono>
#include <cstdio>

#include "xshm.h"

int main()
{
    if (allegro_init() != 0 || install_timer() != 0 || install_keyboard() != 0 ||
        install_mouse() == -1) {
        fprintf(stderr, "kaldix_floor: cannot set up the library\n");
        return 1;
    }
    set_color_depth(8);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 640, 480) != 0) {
        fprintf(stderr, "kaldix_floor: %s\n", allegro_error);
        return 1;
    }
    free_shared_screen_with_the_program();
    PALETTE pal;
    for (int n = 0; n < PAL_SIZE; n++)
        pal[n].r = pal[n].g = pal[n].b = (unsigned char)(n / 4);
    set_palette_range(pal, 0, PAL_SIZE - 1, FALSE);
    BITMAP *frame = create_bitmap(640, 480);
    clear_to_color(frame, 0);
    vline(frame, 257, 0, 479, 160);
    blit(frame, screen, 0, 0, 0, 0, 640, 480);
    // The pace as KALDIX keeps it: a rest until each tick of a 70 Hz clock.
    using clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / 70));
    auto next = clock::now();
    for (;;) {
        next += period;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(next - clock::now());
        if (left.count() > 0)
            rest((unsigned int)((left.count() + 999) / 1000));
    }
}
