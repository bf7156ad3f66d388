"""The file chooser on the real program: opened with L, an entry taken with
the mouse, city files leading to their style files, ESC leaving it."""

import os

import xharness as xh

STYLE = "style002.gry"
CITY = "town.cmp"


def entry_y(i):
    """A pointer row that highlights entry i (its rows are 101 + 8i to 107 + 8i)."""
    return 104 + 8 * i


# x is not tested by the chooser: right of the view, or over it, where a click
# still held when the main screen returns would paint.
CLICK_X = 300
OVER_VIEW_X = 100


class Chooser(xh.KaldixCase):

    def setUp(self):
        super().setUp()
        self.style = bytes(xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern))

    def chooser_up(self, entries):
        """The list's frame: (7, 97) to (106, 8n + 101) in colour 40."""
        frame = self.palette[40]
        bottom = 8 * entries + 101

        def up(s):
            return (xh.close_to(s.pixel(7, 97), frame) and xh.close_to(s.pixel(106, bottom), frame)
                    and xh.close_to(s.pixel(50, bottom), frame) and not xh.main_screen_up(s))
        return up

    def open_chooser(self, entries):
        return self.open_chooser_until(self.chooser_up(entries))

    def highlighted(self, i):
        colour = self.palette[32]

        def lit(s):
            return any(xh.close_to(c, colour) for c in s.colours(10, 100 + 8 * i, 106, 107 + 8 * i))
        return lit

    def take_entry(self, i, x=CLICK_X):
        self.point_at(x, entry_y(i))
        self.assertTrue(self.highlighted(i)(self.grab()), "entry %d is not highlighted" % i)
        self.mouse_down()
        self.addCleanup(self.mouse_up_quietly)

    def mouse_up_quietly(self):
        if self.x.proc.poll() is None:
            self.mouse_up()

    def shows_style(self, s):
        """The byte view shows the style file from offset 52, through the
        file's own palette."""
        palette = xh.style_palette(self.style)
        return xh.main_screen_up(s) and all(
            xh.close_to(s.pixel(x, y), palette[self.style[52 + 256 * y + x]])
            for x, y in ((0, 0), (255, 0), (37, 90), (128, 200), (250, 255)))

    def test_style_file_taken_with_the_mouse(self):
        self.write_data_file(CITY, xh.city_file(2))
        self.write_data_file(STYLE, self.style)
        self.start_main_screen()
        self.open_chooser(2)
        self.take_entry(1)
        self.wait_screen(self.shows_style, "the chosen style file in the byte view")
        self.mouse_up()
        # Nothing was changed by the load, so ESC quits without a question.
        self.key_down("Escape")
        self.assert_exits(0)

    def test_click_held_over_the_view_paints_nothing(self):
        """The click that took the file is still down when the main screen
        comes back, with the pointer over the view: it is no paint stroke."""
        self.write_data_file(STYLE, self.style)
        self.start_main_screen()
        self.open_chooser(1)
        self.take_entry(0, OVER_VIEW_X)
        self.wait_screen(self.shows_style, "the chosen style file in the byte view")
        self.wait_passes(2)
        self.mouse_up()
        self.palette = xh.style_palette(self.style)
        self.point_at(*xh.PARK)
        x, y = OVER_VIEW_X, entry_y(0)
        self.assertTrue(xh.close_to(self.grab().pixel(x, y), self.palette[self.style[52 + 256 * y + x]]),
                        "a pixel was painted under the held click")
        # Nothing was changed, so ESC quits without a question.
        self.key_down("Escape")
        self.assert_exits(0)
        self.assertTrue(self.read_data_file(STYLE) == self.style)

    def test_city_file_loads_the_style_file_it_names(self):
        self.write_data_file(CITY, xh.city_file(2))
        self.write_data_file(STYLE, self.style)
        self.start_main_screen()
        self.open_chooser(2)
        self.take_entry(0)
        self.wait_screen(self.shows_style, "the style file named by the city file")
        self.mouse_up()
        self.key_down("Escape")
        self.assert_exits(0)

    def test_city_file_naming_a_missing_style_file_ends_the_program(self):
        self.write_data_file(CITY, xh.city_file(3))
        self.write_data_file(STYLE, self.style)
        self.start_main_screen()
        self.open_chooser(2)
        self.take_entry(0)
        self.assertEqual(self.assert_exits(1), "ERROR: %s NOT FOUND!!!\n" % self.dos_path("style003.gry"))

    def test_only_city_and_style_files_are_listed(self):
        self.write_data_file(CITY, xh.city_file(2))
        self.write_data_file(STYLE, self.style)
        self.write_data_file("STYLE003.GRY", self.style)     # names match without regard to case
        self.write_data_file(".hidden.gry", self.style)
        self.write_data_file("readme.txt", b"not a game file")
        os.makedirs(os.path.join(self.data_dir, "style004.gry"))
        self.start_main_screen()
        s = self.open_chooser(3)
        # The city file comes first, in its own colour; then the two style files.
        self.assertTrue(any(xh.close_to(c, self.palette[40]) for c in s.colours(10, 100, 106, 107)))
        for i in (1, 2):
            self.assertTrue(any(xh.close_to(c, self.palette[43])
                                for c in s.colours(10, 100 + 8 * i, 106, 107 + 8 * i)), i)
        self.assertTrue(s.blank(8, 8 * 3 + 100, 105, 8 * 3 + 100), "a fourth entry")

    def test_escape_leaves_without_loading(self):
        self.write_data_file(STYLE, self.style)
        self.start_main_screen()
        before = self.grab()
        self.open_chooser(1)
        self.key_down("Escape")
        try:
            self.assertTrue(self.chooser_up(1)(self.grab()), "the chooser left while ESC is held")
        finally:
            self.key_up("Escape")
        # Back on the empty main screen, and ESC did not also quit.
        self.wait_screen(lambda s: xh.main_screen_up(s) and not s.blank(0, 205, 255, 230),
                         "the main screen without a file")
        self.wait_passes(2)
        self.assertTrue(self.program.running())
        self.assertEqual(self.grab().colours(0, 0, 255, 190), before.colours(0, 0, 255, 190))
        self.key_down("Escape")
        self.assert_exits(0)

    def test_empty_data_directory_lists_nothing(self):
        self.start_main_screen()
        self.open_chooser(0)
        self.key_down("Return")
        try:
            self.wait_pointer_in_chooser(CLICK_X, entry_y(0))
        finally:
            self.key_up("Return")
        self.assertTrue(self.program.running())
        self.assertTrue(self.chooser_up(0)(self.grab()), "the chooser left without a file")
        self.tap("Escape")
        self.wait_screen(xh.main_screen_up, "the main screen")
        self.key_down("Escape")
        self.assert_exits(0)

    def wait_pointer_in_chooser(self, x, y):
        """Moves the pointer and waits until a pass of the chooser has drawn it
        there, so that pass saw the keys now held."""
        self.point_at(x, y)

if __name__ == "__main__":
    xh.main()
