"""Bad input on the real program: damaged style and city files, odd
configurations, crowded data directories and over-long names. Every row
either ends with its message and status 1 or runs on; none may crash or hang."""

import os
import struct

import xharness as xh

GOOD = bytes(xh.style_file(side_blocks=4, lid_blocks=4, fill=xh.pattern))


def with_words(data, **words):
    """A copy of a style file with header words replaced (by byte offset)."""
    out = bytearray(data)
    for name, value in words.items():
        struct.pack_into("<i", out, int(name[1:]), value)
    return bytes(out)


class FatalStarts(xh.KaldixCase):
    """Rows that end the program at start-up, run side by side on one X server."""

    def run_rows(self, rows):
        """rows: (label, args, cwd, check(status, stdout)). All start at once."""
        self.start_x()
        started = [(label, check, self.launch(*args, cwd=cwd)) for label, args, cwd, check in rows]
        for label, check, program in started:
            with self.subTest(label):
                status, out, err = program.wait_exit()
                check(status, out)

    def exact(self, message):
        def check(status, out):
            self.assertEqual((status, out), (1, message))
        return check

    def refused(self, *words):
        def check(status, out):
            self.assertEqual(status, 1, out)
            self.assertTrue(out.startswith("ERROR: ") and out.endswith("\n"), out)
            for w in words:
                self.assertIn(w, out)
        return check

    def test_style_files_that_are_refused(self):
        not_gry = "ERROR: %s is not a real .GRY file!\n"
        rows = []

        def add(label, name, content, message):
            if content is not None:
                self.write_data_file(name, content)
            rows.append((label, [name], None, self.exact(message % self.dos_path(name))))

        add("missing", "style009.gry", None, "ERROR: %s NOT FOUND!!!\n")
        for length in range(52):
            add("cut at %d bytes" % length, "cut%02d.gry" % length, GOOD[:length], not_gry)
        for version in (0, 324, 331, -325):
            add("version %d" % version, "v%d.gry" % version, with_words(GOOD, w0=version), not_gry)
        add("a city file", "town.cmp", xh.city_file(1), not_gry)
        os.makedirs(os.path.join(self.data_dir, "folder.gry"))
        rows.append(("a folder", ["folder.gry"], None, self.refused()))
        long_name = "s" * 296 + ".gry"
        rows.append(("a 300-character name", [long_name], None, self.refused("too long")))
        self.run_rows(rows)

    def test_configurations_that_lead_nowhere(self):
        self.write_data_file("style001.gry", GOOD)
        plain = os.path.join(self.tmp, "plain-file")
        with open(plain, "wb") as f:
            f.write(b"not a folder")
        missing = os.path.join(self.tmp, "no-such-folder") + "/"
        rows = [
            ("empty", self.make_work_dir(b""), "ERROR: GTADATA\\style001.gry NOT FOUND!!!\n"),
            ("a missing folder", self.make_work_dir(missing.encode()),
             "ERROR: %sGTADATA\\style001.gry NOT FOUND!!!\n" % missing),
            ("a file, not a folder", self.make_work_dir(plain.encode() + b"/"),
             "ERROR: %s/GTADATA\\style001.gry NOT FOUND!!!\n" % plain),
        ]
        checks = [(label, ["style001.gry"], work, self.exact(message)) for label, work, message in rows]
        long_cfg = self.make_work_dir(self.game.encode() + b"x" * 300)
        checks.append(("longer than 255 bytes", ["style001.gry"], long_cfg, self.refused()))
        self.run_rows(checks)


class RunsOn(xh.KaldixCase):
    """Rows with which the program must come up and keep running."""

    def runs_and_quits(self, *args, cwd=None, shows=None):
        self.launch(*args, cwd=cwd)
        s = self.wait_screen(xh.main_screen_up, "the main screen")
        if shows:
            self.wait_screen(shows, "the file in the byte view")
        self.wait_passes(1)
        self.assertTrue(self.program.running())
        self.key_down("Shift_L", "F12")
        try:
            self.assert_exits(0)
        finally:
            self.key_up("F12", "Shift_L")
        return s

    def test_style_files_whose_palette_lies_outside(self):
        self.start_x()
        # A whole header but sizes that put the palette outside the file: the
        # file is shown through the interface palette.
        rows = [("cut at %d bytes" % n, GOOD[:n]) for n in range(52, 61)]
        rows += [
            ("negative block size", with_words(GOOD, w4=-4096 * 100)),
            ("huge block sizes", with_words(GOOD, w4=0x7FFFF000, w8=0x7FFFF000, w12=0x7FFFF000)),
            ("more blocks than the file holds", with_words(GOOD, w4=4096 * 64)),
            ("palette past the end", with_words(GOOD, w16=len(GOOD))),
            ("negative stretch", with_words(GOOD, w16=-0x7FFFFFFF)),
        ]
        interface = xh.interface_palette()
        for label, content in rows:
            with self.subTest(label):
                self.write_data_file("odd.gry", content)
                s = self.runs_and_quits("odd.gry")
                self.assertTrue(xh.close_to(s.pixel(xh.DIVIDER_X, 0), interface[40]))

    def test_configuration_ending_in_a_line_end(self):
        self.start_x()
        self.write_data_file("style001.gry", GOOD)
        palette = xh.style_palette(GOOD)
        for end in (b"\n", b"\r\n", b"\r"):
            with self.subTest(end=end):
                work = self.make_work_dir(self.game.encode() + end)
                self.runs_and_quits("style001.gry", cwd=work, shows=lambda s: xh.close_to(
                    s.pixel(5, 5), palette[GOOD[52 + 256 * 5 + 5]]))


class CrowdedDataDirectory(xh.KaldixCase):

    def open_chooser(self, entries):
        bottom = 8 * entries + 101
        frame = self.palette[40]
        return self.open_chooser_until(lambda s: xh.close_to(s.pixel(7, 97), frame)
                                       and xh.close_to(s.pixel(50, bottom), frame)
                                       and not xh.main_screen_up(s),
                                       "the chooser with %d entries" % entries)

    def test_a_thousand_files_fill_the_list_and_no_more(self):
        for n in range(1000):
            self.write_data_file("s%04d.gry" % n, GOOD[:52])
        self.start_main_screen()
        s = self.open_chooser(45)
        self.assertTrue(s.blank(0, 8 * 45 + 102, 639, 8 * 45 + 108), "anything below the frame but the count")
        self.tap("Escape")
        self.wait_screen(xh.main_screen_up, "the main screen")
        self.key_down("Escape")
        self.assert_exits(0)

    def test_a_long_name_is_loaded_whole(self):
        name = "a" * 196 + ".gry"
        self.write_data_file(name, GOOD)
        self.start_main_screen()
        self.open_chooser(1)
        self.point_at(300, 104)
        self.key_down("Return")
        # Shown in its own palette, the pointer too.
        self.palette = xh.style_palette(GOOD)
        try:
            self.wait_screen(lambda s: xh.main_screen_up(s) and xh.close_to(
                s.pixel(5, 5), self.palette[GOOD[52 + 256 * 5 + 5]]), "the long-named file in the view")
        finally:
            self.key_up("Return")
        # Saved under its own whole name: nothing else appears in the folder.
        self.point_at(*xh.PARK)
        self.answer_question("s", "y")
        xh.wait_for(lambda: not self.message_box_shown(self.grab()), "the save to end")
        self.key_up("y")
        self.assertEqual(sorted(os.listdir(self.data_dir)), [name])
        self.assertEqual(self.read_data_file(name), GOOD)
        self.key_down("Escape")
        self.assert_exits(0)

    def test_city_file_with_a_negative_style_number(self):
        self.write_data_file("town.cmp", xh.city_file(-1))
        self.start_main_screen()
        self.open_chooser(1)
        self.point_at(300, 104)
        self.key_down("Return")
        self.assertEqual(self.assert_exits(1), "ERROR: %s NOT FOUND!!!\n" % self.dos_path("style00-1.gry"))


if __name__ == "__main__":
    xh.main()
