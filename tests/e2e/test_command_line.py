"""The command line on the real program: --help, --version and the refusals
print and end before any window opens (with and without a display, with and
without a configuration), and the options --scale and --fullscreen may stand
before or after the words the single-argument forms read."""

import os

from Xlib import X
from Xlib import display as xdisplay

import xharness as xh
from test_boot import SETUP, USAGE

# Every option the text after the usage lines names.
OPTIONS = ("--export", "--import", "--scale", "--fullscreen", "--version", "--help", "-h")

HELP, VERSION, REFUSED = "help", "version", "refused"

# (arguments, what comes out, a word the refusal quotes)
NO_WINDOW = [
    (["--help"], HELP, None),
    (["-h"], HELP, None),
    (["style001.gry", "--help"], HELP, None),
    (["--scale", "2", "-h"], HELP, None),
    (["--version"], VERSION, None),
    (["style001.gry", "--fullscreen", "--version"], VERSION, None),
    (["--bogus"], REFUSED, "--bogus"),
    (["style001.gry", "--bogus"], REFUSED, "--bogus"),
    (["-c", "--bogus"], REFUSED, "--bogus"),
    (["--HELP"], REFUSED, "--HELP"),
    (["--vers"], REFUSED, "--vers"),
    (["--bogus", "--help"], REFUSED, "--bogus"),
    (["--scale"], REFUSED, "--scale"),
    (["--scale", "0"], REFUSED, "'0'"),
    (["--scale", "9"], REFUSED, "'9'"),
    (["--scale", "x"], REFUSED, "'x'"),
    (["--scale", "-2"], REFUSED, "'-2'"),
    (["--scale", "1.5"], REFUSED, "'1.5'"),
    (["--scale", "99999999999999999999"], REFUSED, "99999999999999999999"),
    (["--scale="], REFUSED, "''"),
    (["style001.gry", "--scale", "--fullscreen"], REFUSED, "'--fullscreen'"),
    (["style001.gry", "--export", "a.gry", "a.png"], REFUSED, "--export"),
    (["--rows", "3"], REFUSED, "--rows"),
    (["--\x1b[2J"], REFUSED, "--\\x1b[2J"),
]


class WindowWatch:
    """Every window that any client creates on the display from now on."""

    def __init__(self, display):
        self.connection = xdisplay.Display(display)
        self.connection.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.connection.sync()

    def created(self):
        self.connection.sync()
        found = []
        while self.connection.pending_events():
            event = self.connection.next_event()
            if event.type == X.CreateNotify:
                found.append(event.window.id)
        return found

    def close(self):
        self.connection.close()


class NoWindow(xh.KaldixCase):

    def assert_form(self, args, kind, word, status, out, err):
        if kind == HELP:
            self.assertEqual(status, 0, err)
            self.assertEqual(err, "")
            lines = out.split("\n")
            self.assertEqual(lines[0], USAGE[0])
            self.assertTrue(lines[1].strip(), "the credit line is empty")
            self.assertEqual(lines[2:12], USAGE[2:12], "the usage text comes first, unchanged")
            rest = "\n".join(lines[12:])
            for option in OPTIONS:
                self.assertIn(option, rest)
            self.assertTrue(out.endswith("\n") and not out.endswith("\n\n"), out)
        elif kind == VERSION:
            self.assertEqual((status, out, err), (0, "kaldix 0.6i\n", ""))
        else:
            self.assertEqual(status, 2, out)
            self.assertEqual(out, "")
            self.assertEqual(err.count("\n"), 1, err)
            self.assertTrue(err.startswith("kaldix: ") and err.endswith("\n"), err)
            self.assertIn(word, err)
            self.assertIn("kaldix --help", err)

    def test_forms_without_a_display_or_a_configuration(self):
        # No configuration: none of these may ask for the game directory.
        os.remove(os.path.join(self.work, "KALDIX.CFG"))
        for args, kind, word in NO_WINDOW:
            with self.subTest(args=args):
                self.assert_form(args, kind, word, *self.run_text(*args))
                self.assertFalse(os.path.exists(os.path.join(self.work, "KALDIX.CFG")))

    def test_forms_on_a_display_open_no_window(self):
        x = self.start_x()
        watch = WindowWatch(x.display)
        self.addCleanup(watch.close)
        for args, kind, word in NO_WINDOW:
            with self.subTest(args=args):
                self.assert_form(args, kind, word, *self.launch(*args).wait_exit())
                self.assertEqual(watch.created(), [], "a window was created")
                self.assertEqual(self.read_work_file("KALDIX.CFG"), self.game.encode())

    def test_single_argument_forms_read_the_first_word_that_is_no_option(self):
        for args in (["--fullscreen", "?"], ["--scale", "3", "/?"], ["-?", "--scale=2"],
                     ["--", "?"]):
            with self.subTest(args=args):
                status, out, err = self.run_text(*args)
                self.assertEqual((status, err), (0, ""), out)
                self.assertEqual(out.split("\n")[2:], USAGE[2:] + [""])
        status, out, _ = self.run_text("--scale", "2", "-c", "--fullscreen",
                                       stdin_bytes=b"D:\\GTA\n")
        self.assertEqual(status, 0, out)
        self.assertTrue(out.startswith(SETUP[0] + "\n") and out.endswith("\nGame Path: "), out)
        self.assertEqual(self.read_work_file("KALDIX.CFG"), b"D:\\GTA\\")


class WithWindow(xh.KaldixCase):
    """The options taken out around the file name: the file is loaded."""

    def shows_the_file(self, s):
        return all(xh.close_to(s.pixel(x, y), self.palette[self.original[52 + 256 * y + x]])
                   for x, y in ((0, 0), (255, 0), (17, 33), (200, 255)))

    def test_file_name_between_options(self):
        self.original = bytes(xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern))
        self.palette = xh.style_palette(self.original)
        self.write_data_file("style001.gry", self.original)
        self.write_data_file("--odd.gry", self.original)
        for args in (["style001.gry", "--scale", "1"], ["--scale=1", "style001.gry", "-c"],
                     ["--", "--odd.gry"]):
            with self.subTest(args=args):
                self.launch(*args)
                self.point_at(*xh.PARK)
                self.wait_screen(self.shows_the_file, "the file's bytes in its own palette")
                self.key_down("Escape")
                self.assert_exits(0)
                self.key_up("Escape")


if __name__ == "__main__":
    xh.main()
