"""Start-up and shut-down of the real program: the main screen, the ways to
quit, the usage text, the setup dialogue and the fatal start-up errors."""

import os

import xharness as xh

USAGE = [
    "KALDIX v0.6i: A program to view/edit GTA graphics files",
    None,   # the credit line: any text naming the author
    "",
    "Syntax:",
    "  KALDIX [filename] [-c]",
    "  where 'filename' is the name of the gfx file",
    "        '-c' reconfigures the cfg file",
    "",
    "Example:",
    "  KALDIX style001.gry <enter>    or",
    "  KALDIX <enter>",
    "",
]

SETUP = [
    "KALDIX v0.6i: A program to view/edit GTA graphics files",
    None,
    "",
    "",
    "Config File Setup",
    "~" * 17,
    "Please state the complete path of your GTA directory",
    "",
    "Example:",
    "  C:\\GAMES\\GTA\\   or",
    "  G:\\GTA\\",
    "",
    "  You must have the trailing backslash!",
    "",
]

DATAFILE_MESSAGE = ("ERROR: Cannot load datafile!\n"
                    "Make sure you have 'kaldix.dat' in this directory\n\n")


class Texts(xh.KaldixCase):
    """The text phase, which runs without any display."""

    def assert_lines(self, text, expected):
        lines = text.split("\n")
        self.assertEqual(lines[-1], "", "the text ends with a line end")
        lines = lines[:-1]
        self.assertEqual(len(lines), len(expected), text)
        for got, want in zip(lines, expected):
            if want is None:
                self.assertTrue(got.strip(), "the credit line is empty")
            else:
                self.assertEqual(got, want)

    def test_usage_text_for_each_switch(self):
        for switch in ("?", "/?", "-?"):
            with self.subTest(switch=switch):
                status, out, _ = self.run_text(switch)
                self.assertEqual(status, 0)
                self.assert_lines(out, USAGE)
                self.assertEqual(self.read_work_file("KALDIX.CFG"), self.game.encode(),
                                 "the usage text leaves the configuration alone")

    def test_usage_is_not_shown_before_the_configuration_exists(self):
        os.remove(os.path.join(self.work, "KALDIX.CFG"))
        status, out, _ = self.run_text("?", stdin_bytes=b"C:\\GTA\n")
        self.assertEqual(status, 0)
        self.assertNotIn("Syntax:", out)
        self.assertTrue(out.startswith(SETUP[0] + "\n"), out)
        self.assertEqual(self.read_work_file("KALDIX.CFG"), b"C:\\GTA\\")

    def test_setup_writes_the_typed_path(self):
        cases = [
            (b"C:\\GAMES\\GTA\n", b"C:\\GAMES\\GTA\\"),
            (b"G:\\GTA\\\n", b"G:\\GTA\\"),
            (b"D:/GTA/\n", b"D:/GTA/"),
            (b"C:\n", b"C:\\"),
            (b"  D:\\MY GAMES\\GTA \r\n", b"D:\\MY GAMES\\GTA\\"),
            (b"\n \n/srv/my games/gta/\nC:\\OTHER\n", b"/srv/my games/gta/"),
            (b"/srv/gta/\n", b"/srv/gta/"),
        ]
        for typed, written in cases:
            with self.subTest(typed=typed):
                # An existing configuration is overwritten.
                self.write_config(b"old contents that are longer than any answer")
                status, out, _ = self.run_text("-c", stdin_bytes=typed)
                self.assertEqual(status, 0, out)
                self.assertEqual(self.read_work_file("KALDIX.CFG"), written)
                self.assertTrue(out.endswith("\nGame Path: "), out)
                self.assert_lines(out[:-len("Game Path: ")], SETUP)

    def test_setup_at_the_end_of_its_input_writes_nothing(self):
        """No terminal, a launcher, </dev/null: nobody answers, so nothing is
        written, also not over a configuration that is there."""
        cfg = os.path.join(self.work, "KALDIX.CFG")
        message = "Game Path: \nERROR: No game path was given: the input ended.\nKALDIX.CFG was not written.\n\n"
        for args, had_one in ((["-c"], True), (["-c"], False), ([], False)):
            for typed in (None, b"", b"\n  \n\t\n"):
                with self.subTest(args=args, had_one=had_one, typed=typed):
                    if had_one:
                        self.write_config(b"C:\\OLD\\")
                    elif os.path.exists(cfg):
                        os.remove(cfg)
                    status, out, _ = self.run_text(*args, stdin_bytes=typed)
                    self.assertEqual(status, 1, out)
                    self.assertTrue(out.endswith(message), out)
                    if had_one:
                        self.assertEqual(self.read_work_file("KALDIX.CFG"), b"C:\\OLD\\")
                    else:
                        self.assertFalse(os.path.exists(cfg))

    def test_setup_runs_on_first_start_without_configuration(self):
        os.remove(os.path.join(self.work, "KALDIX.CFG"))
        status, out, _ = self.run_text(stdin_bytes=b"E:\\GTA\n")
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith("\nGame Path: "), out)
        self.assertEqual(self.read_work_file("KALDIX.CFG"), b"E:\\GTA\\")

    def test_setup_refuses_a_path_too_long_for_the_configuration(self):
        os.remove(os.path.join(self.work, "KALDIX.CFG"))
        status, out, _ = self.run_text("-c", stdin_bytes=b"C:\\" + b"x" * 300 + b"\n")
        self.assertEqual(status, 1, out)
        self.assertIn("ERROR", out)
        self.assertFalse(os.path.exists(os.path.join(self.work, "KALDIX.CFG")))

    def test_setup_keeps_what_the_configuration_file_is(self):
        """A link is written through, a file with other names keeps them, and
        a file without write bits is refused with the old contents kept."""
        cfg = os.path.join(self.work, "KALDIX.CFG")
        os.remove(cfg)
        real = os.path.join(self.tmp, "real.cfg")
        with open(real, "wb") as f:
            f.write(b"C:\\OLD\\")
        os.chmod(real, 0o640)
        os.symlink(real, cfg)
        os.link(real, os.path.join(self.tmp, "second-name.cfg"))
        status, out, _ = self.run_text("-c", stdin_bytes=b"D:\\NEW\n")
        self.assertEqual(status, 0, out)
        self.assertTrue(os.path.islink(cfg))
        with open(os.path.join(self.tmp, "second-name.cfg"), "rb") as f:
            self.assertEqual(f.read(), b"D:\\NEW\\")
        self.assertEqual(os.stat(real).st_mode & 0o7777, 0o640)

        os.chmod(real, 0o444)
        status, out, _ = self.run_text("-c", stdin_bytes=b"E:\\GTA\n")
        self.assertEqual(status, 1, out)
        self.assertTrue(out.endswith("Game Path: ERROR: Cannot write KALDIX.CFG!\nThe file is read-only.\n\n"),
                        out)
        with open(real, "rb") as f:
            self.assertEqual(f.read(), b"D:\\NEW\\")

    def test_graphics_start_without_a_display_reports_an_error(self):
        status, out, _ = self.run_text()
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith("ERROR: Cannot enter the graphics mode!\n"), out)
        self.assertTrue(out.endswith("\n\n"), out)

    def test_graphics_start_with_no_server_behind_the_display(self):
        # A display number that no server owns: the socket's absence decides.
        number = 60000
        while os.path.exists("/tmp/.X11-unix/X%d" % number):
            number += 1
        status, out, _ = self.run_text(display_name=":%d" % number)
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith("ERROR: Cannot enter the graphics mode!\n"), out)


class Graphics(xh.KaldixCase):
    """The program on a virtual X screen."""

    def test_main_screen_without_a_file_then_escape_quits(self):
        self.start_main_screen()
        s = self.grab()
        palette = xh.interface_palette()
        self.assertTrue(xh.close_to(s.pixel(xh.DIVIDER_X, 0), palette[40]),
                        "the divider %s is colour 40 of the interface palette %s"
                        % (s.pixel(xh.DIVIDER_X, 0), palette[40]))
        self.assertTrue(xh.close_to(s.pixel(256, 240), palette[0]))
        # The button column: the Quit button's bevel starts at x 260.
        self.assertTrue(xh.close_to(s.pixel(260, 5), palette[31]), s.pixel(260, 5))
        self.assertGreater(len(s.colours(260, 0, 294, 58)), 2)
        # The empty view asks for a file in the cycling colours 144..154.
        text = s.colours(0, 205, 255, 230) - {bytes(s.pixel(0, 205))}
        self.assertTrue(text, "no text in the empty view")
        pulse = [palette[n] for n in range(144, 155)]
        for colour in text:
            self.assertTrue(any(xh.close_to(colour, p) for p in pulse), colour)
        self.wait_screen(lambda t: t.colours(0, 205, 255, 230) != s.colours(0, 205, 255, 230),
                         "the empty view's text to change its colour")

        self.key_down("Escape")
        self.assert_exits(0)

    def test_left_shift_f12_quits_at_once(self):
        self.start_main_screen()
        self.key_down("Shift_L", "F12")
        self.assert_exits(0)

    def test_right_shift_f12_does_not_quit(self):
        self.start_main_screen()
        self.fake_key(xh.XK_SHIFT_R, True)
        self.key_down("F12")
        self.wait_passes(2)
        self.assertTrue(self.program.running())
        self.key_up("F12")
        self.fake_key(xh.XK_SHIFT_R, False)
        self.key_down("Escape")
        self.assert_exits(0)

    def test_quit_button_quits(self):
        self.start_main_screen()
        self.point_at(276, 5)
        self.mouse_down()
        self.assert_exits(0)

    def test_close_box_quits(self):
        self.start_main_screen()
        windows = xh.wait_for(self.window_ids, "the program's window")
        for window in windows:
            self.send_delete_window(window)
        self.assert_exits(0)

    def test_missing_datafile_is_reported_before_the_graphics_mode(self):
        # The build folder has a kaldix.dat beside the program: a copy of the
        # program that has none anywhere near runs instead.
        os.remove(os.path.join(self.work, "kaldix.dat"))
        self.launch(program=self.lone_program())
        out = self.assert_exits(1)
        self.assertEqual(out, DATAFILE_MESSAGE)

    def test_foreign_datafile_is_refused(self):
        # A readable datafile whose objects are in the wrong places.
        objects = xh.datafile_objects()
        objects[2], objects[3] = objects[3], objects[2]
        xh.write_datafile(os.path.join(self.work, "kaldix.dat"), objects)
        self.launch()
        out = self.assert_exits(1)
        self.assertTrue(out.startswith("ERROR: "), out)

    def test_truncated_datafile_is_refused(self):
        with open(os.path.join(self.work, "kaldix.dat"), "r+b") as f:
            f.truncate(200)
        self.launch()
        out = self.assert_exits(1)
        self.assertTrue(out.startswith("ERROR: "), out)


if __name__ == "__main__":
    xh.main()
