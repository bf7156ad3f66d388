"""Style files on the real program: what it shows, a pixel painted with the
mouse and saved, the files it refuses, and a save that the disk refuses."""

import os

import xharness as xh

NAME = "style001.gry"
PAINT = (100, 50)                       # a pixel of the byte view
PAINT_OFFSET = 52 + 256 * PAINT[1] + PAINT[0]
FIRST_COLOUR = 32                       # the colour the left button paints at start


def demo_style():
    return xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern)


class StyleFileCase(xh.KaldixCase):

    def start_with_style(self, data=None):
        self.original = bytes(data if data is not None else demo_style())
        self.write_data_file(NAME, self.original)
        self.palette = xh.style_palette(self.original)
        self.start_main_screen(NAME)
        self.assertNotEqual(self.original[PAINT_OFFSET], FIRST_COLOUR)

    def shows_byte(self, s, x, y, offset):
        return xh.close_to(s.pixel(x, y), self.palette[self.original[offset]])

    def paint_at(self, x, y):
        self.paint_pixel(x, y, self.palette[FIRST_COLOUR])

    def park_pointer(self):
        self.point_at(*xh.PARK)


class Painting(StyleFileCase):

    def test_view_shows_the_file_from_offset_52_in_its_own_palette(self):
        self.start_with_style()
        self.park_pointer()
        s = self.wait_screen(lambda s: self.shows_byte(s, 10, 200, 52 + 256 * 200 + 10),
                             "the byte view")
        for x, y in ((0, 0), (255, 0), (17, 33), (200, 255), (3, 240)):
            with self.subTest(x=x, y=y):
                self.assertTrue(self.shows_byte(s, x, y, 52 + 256 * y + x), s.pixel(x, y))
        self.assertTrue(xh.close_to(s.pixel(xh.DIVIDER_X, 0), self.palette[40]))

    def test_painted_pixel_is_saved_with_s_and_y(self):
        self.start_with_style()
        self.paint_at(*PAINT)
        self.assertEqual(self.read_data_file(NAME), self.original, "painting alone writes nothing")

        self.answer_question("s", "y")
        saved = xh.wait_for(lambda: self.read_data_file(NAME) != self.original
                            and self.read_data_file(NAME), "the saved file")
        self.key_up("y")
        self.assertEqual(len(saved), len(self.original))
        changed = [n for n in range(len(saved)) if saved[n] != self.original[n]]
        self.assertEqual(changed, [PAINT_OFFSET])
        self.assertEqual(saved[PAINT_OFFSET], FIRST_COLOUR)
        self.assertEqual(os.listdir(self.data_dir), [NAME], "no other file is left behind")

        # Saved: ESC quits without a question.
        self.key_down("Escape")
        self.assert_exits(0)

    def test_save_answered_no_writes_nothing_and_quitting_asks(self):
        self.start_with_style()
        self.paint_at(*PAINT)
        self.answer_question("s", "n")
        self.wait_screen(lambda s: not self.message_box_shown(s), "the question to go")
        self.key_up("n")
        self.assertEqual(self.read_data_file(NAME), self.original)

        self.answer_question("Escape", "y")
        self.assert_exits(0)
        self.assertEqual(self.read_data_file(NAME), self.original)

    def test_left_shift_f12_quits_without_asking_and_loses_the_paint(self):
        self.start_with_style()
        self.paint_at(*PAINT)
        self.key_down("Shift_L", "F12")
        self.assert_exits(0)
        self.assertEqual(self.read_data_file(NAME), self.original)

    def test_f2_writes_the_buffer_as_temp_gry(self):
        self.start_with_style()
        self.paint_at(*PAINT)
        path = os.path.join(self.data_dir, "temp.gry")
        self.hold_until_file("F2", path)
        temp = self.read_data_file("temp.gry")
        expected = bytearray(self.original)
        expected[PAINT_OFFSET] = FIRST_COLOUR
        self.assertEqual(temp, bytes(expected))
        self.assertEqual(self.read_data_file(NAME), self.original)
        # The loaded file still counts as changed.
        self.answer_question("Escape", "y")
        self.assert_exits(0)


class Refused(xh.KaldixCase):
    """Files named on the command line that are not style files end the program."""

    def test_fatal_messages(self):
        wrong_version = xh.style_file(version=324)
        cases = [
            ("wrong version", "bad.gry", wrong_version, "ERROR: %s is not a real .GRY file!\n"),
            ("shorter than its header", "short.gry", bytes(wrong_version[:30]),
             "ERROR: %s is not a real .GRY file!\n"),
            ("a city file", "city.cmp", xh.city_file(1), "ERROR: %s is not a real .GRY file!\n"),
            ("missing", "style009.gry", None, "ERROR: %s NOT FOUND!!!\n"),
        ]
        for what, name, content, message in cases:
            with self.subTest(what):
                if content is not None:
                    self.write_data_file(name, content)
                self.launch(name)
                self.assertEqual(self.assert_exits(1), message % self.dos_path(name))


class SaveRefusedByTheDisk(StyleFileCase):
    """The data directory or the file made immutable: even root cannot write
    into it."""

    def setUp(self):
        super().setUp()
        self.skip_unless_immutable_works()

    def test_failed_save_keeps_the_original_and_the_changes(self):
        # A folder that takes no new file is written in place, once a copy of
        # the old bytes is kept in the cache folder; here none can be made.
        with open(self.cache, "wb") as f:
            f.write(b"a file where the cache folder should be")
        self.start_with_style()
        self.paint_at(*PAINT)
        self.make_immutable(self.data_dir)

        question = self.answer_question("s", "y")
        self.wait_screen(lambda s: self.message_box_shown(s) and s.region(*xh.MESSAGE_BOX) != question,
                         "the message that the file was not saved")
        self.key_up("y")
        self.assertEqual(self.read_data_file(NAME), self.original)
        self.assertEqual(os.listdir(self.data_dir), [NAME], "no other file is left behind")

        # The message stays until a key is pressed, then the program goes on.
        self.press_key_to_go_on()
        self.wait_screen(lambda s: not self.message_box_shown(s) and xh.main_screen_up(s),
                         "the main screen after the message")
        self.assertTrue(self.program.running())

        # The changes still count as unsaved: quitting asks.
        self.answer_question("Escape", "y")
        self.assert_exits(0)
        self.assertEqual(self.read_data_file(NAME), self.original)

    def test_failed_save_over_an_immutable_file(self):
        self.start_with_style()
        self.paint_at(*PAINT)
        self.make_immutable(os.path.join(self.data_dir, NAME))

        question = self.answer_question("s", "y")
        self.wait_screen(lambda s: self.message_box_shown(s) and s.region(*xh.MESSAGE_BOX) != question,
                         "the message that the file was not saved")
        self.key_up("y")
        self.press_key_to_go_on()
        self.wait_screen(lambda s: not self.message_box_shown(s), "the main screen after the message")
        self.assertEqual(self.read_data_file(NAME), self.original)
        self.assertEqual(os.listdir(self.data_dir), [NAME], "no other file is left behind")
        self.answer_question("Escape", "y")
        self.assert_exits(0)


if __name__ == "__main__":
    xh.main()
