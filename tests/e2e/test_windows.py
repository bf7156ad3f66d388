"""The Windows program (kaldix.exe of the cross-build) under Wine, driven with
real X input on an 800x600 Xvfb of its own, where its 640x480 window fits
with its frame: the demo file's main screen equals the Linux build's pixel
for pixel; a paint saved with S and Y changes that byte and keeps the file's
attributes; a read-only file is refused with the Linux build's message; F11
writes a PCX that ImageMagick reads; Ctrl+C and the end of the session keep
an unsaved paint in a recovery file equal to the buffer; the close box asks
as on Linux; --export and --import make the Linux build's PNG and give the
file back unchanged.

The Wine folder is the tests' own, made once for them (scripts/wine-run), and
its Wine server is kept running meanwhile, so that a start costs no server
start. KALDIX_WIN_BUILD_DIR names the Windows build, KALDIX_BUILD_DIR the
Linux build the results are compared with."""

import os
import shutil
import signal
import subprocess
import tempfile

import xharness as xh

WIN_BUILD_DIR = os.environ.get("KALDIX_WIN_BUILD_DIR", "")
KALDIX_EXE = os.path.join(WIN_BUILD_DIR, "kaldix.exe")
# The zip file of `make windows-package`.
PACKAGE = os.environ.get("KALDIX_WIN_PACKAGE", "")
SOURCE_DIR = os.environ.get("KALDIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_RUN = os.path.join(SOURCE_DIR, "scripts", "wine-run")
DEMO_STYLE = os.path.join(xh.BUILD_DIR, "demo", "GTADATA", "style001.gry")

SCREEN = (800, 600)
NAME = "style001.gry"
RECOVERY = NAME + ".save"
PAINTED = (100, 50)
PAINT_COLOUR = 32                 # the colour the left button paints at start
# The same game folder for both builds, so that the status panel, which
# shows the path, reads the same.
CONFIG = b"..\\game\\"


def windows_path(path):
    """A path of this machine as Wine's drive Z: names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineCase(xh.KaldixCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.home = tempfile.mkdtemp(prefix="kaldix-wine-")
        cls.wine_env = dict(os.environ, WINEPREFIX=os.path.join(cls.home, "prefix"),
                            WINEDEBUG="-all")
        cls.wine_env.pop("DISPLAY", None)
        try:
            # The first program makes the Wine folder; the server that then
            # stays is started after it, so that it serves every test.
            subprocess.run([WINE_RUN, "cmd", "/c", "rem"], env=cls.wine_env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            # Its server knows of no display: the programs would get no X driver.
            subprocess.run(["wineserver", "-k"], env=cls.wine_env, timeout=xh.DEADLINE)
            subprocess.run(["wineserver", "-w"], env=cls.wine_env, timeout=xh.DEADLINE)
            cls.server = subprocess.Popen(["wineserver", "-f", "-p"], env=cls.wine_env,
                                          start_new_session=True, preexec_fn=xh.die_with_the_test)
            cls.screen = xh.XServer(os.path.join(cls.home, "xvfb.log"), SCREEN)
        except BaseException:
            shutil.rmtree(cls.home, True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.screen.stop()
        subprocess.run(["wineserver", "-k"], env=cls.wine_env, timeout=xh.DEADLINE)
        xh.stop_group(cls.server)
        shutil.rmtree(cls.home, True)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        if not os.path.isfile(KALDIX_EXE):
            self.fail("KALDIX_WIN_BUILD_DIR must name a Windows build with kaldix.exe (is %r)"
                      % WIN_BUILD_DIR)
        self.x = self.screen
        self.write_config(CONFIG)
        self.original = bytes(xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern))
        self.palette = xh.style_palette(self.original)
        self.path = os.path.join(self.data_dir, NAME)

    # ---- the programs -------------------------------------------------------

    def env(self):
        return dict(self.wine_env, DISPLAY=self.x.display, XDG_CACHE_HOME=self.cache)

    def launch_windows(self, *args, display=True, exe=KALDIX_EXE, cwd=None):
        env = self.env()
        if not display:
            env.pop("DISPLAY")
        self.program = xh.Program([exe] + list(args), cwd or self.work, env, None,
                                  tempfile.mkdtemp(prefix="run-", dir=self.tmp), program=WINE_RUN)
        self.addCleanup(self.program.stop)
        return self.program

    def run_windows(self, *args, exe=KALDIX_EXE, cwd=None):
        return self.launch_windows(*args, display=False, exe=exe, cwd=cwd).wait_exit()

    def kaldix_window(self):
        """The program's window once it is on view: its id, and where its
        client area lies, taken as the frame's place on the screen."""
        def found():
            if not self.program.running():
                raise AssertionError("kaldix ended (status %s); stdout %r"
                                     % (self.program.proc.returncode, self.program.stdout()))
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "KALDIX"],
                                   env=self.env(), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, timeout=xh.DEADLINE)
            for window in found.stdout.split():
                shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                       env=self.env(), stdout=subprocess.PIPE, check=True,
                                       timeout=xh.DEADLINE).stdout.decode()
                fields = dict(line.split("=", 1) for line in shape.split())
                if (int(fields["WIDTH"]), int(fields["HEIGHT"])) == (xh.WIDTH, xh.HEIGHT):
                    return int(window), (int(fields["X"]), int(fields["Y"]))
            return None
        window, self.frame_origin = xh.wait_for(found, "the program's window")
        self.wait_screen(xh.main_screen_up, "the main screen")
        return window

    def start_windows(self, *args, exe=KALDIX_EXE, cwd=None):
        self.launch_windows(*args, exe=exe, cwd=cwd)
        return self.kaldix_window()

    def start_linux(self, *args):
        self.launch(*args)
        return self.kaldix_window()

    def quit_unchanged(self):
        self.key_down("Escape")
        try:
            self.assert_exits(0)
        finally:
            self.key_up("Escape")

    # ---- files and their attributes -------------------------------------------

    def attrib(self, *args):
        """Wine's attrib on the data file (it takes one change a run);
        returns its letters. It runs on the display: the first program
        with a window would find none if another had started the desktop
        without one."""
        done = subprocess.run([WINE_RUN, "cmd", "/c", "attrib"] + list(args) + [windows_path(self.path)],
                              env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              check=True, timeout=xh.DEADLINE)
        return done.stdout.decode("latin-1").split("Z:")[0].strip()

    def painted(self):
        at = xh.view_offset(*PAINTED)
        self.assertNotEqual(self.original[at], PAINT_COLOUR)
        return self.original[:at] + bytes([PAINT_COLOUR]) + self.original[at + 1:]

    def saved_bytes(self):
        """The data file's bytes, or None while a save has no file under its
        name: Wine's ReplaceFile moves the old file away before it puts the
        new one in its place."""
        try:
            return self.read_data_file(NAME)
        except FileNotFoundError:
            return None

    def paint(self):
        self.paint_pixel(*PAINTED, self.palette[PAINT_COLOUR])

    def refusal_box(self):
        """S and Y on the shown paint: the box that follows the question,
        once the question is gone; the message is left with a key."""
        question = self.answer_question("s", "y")
        s = self.wait_screen(lambda s: self.message_box_shown(s)
                             and s.region(*xh.MESSAGE_BOX) != question,
                             "the message that the file was not saved")
        self.key_up("y")
        self.press_key_to_go_on()
        self.wait_screen(lambda s: not self.message_box_shown(s) and xh.main_screen_up(s),
                         "the main screen after the message")
        return s.region(*xh.MESSAGE_BOX)

    def assert_recovered(self, code, out, cause):
        self.assertEqual(code, 2, "stdout %r" % out)
        path = os.path.join(self.data_dir, RECOVERY)
        self.assertEqual(out, "KALDIX was stopped by %s.\nThe unsaved changes are in the recovery "
                              "file %s\n" % (cause, windows_path(path)))
        with open(path, "rb") as f:
            self.assertTrue(f.read() == self.painted(), "the recovery file differs from the buffer")
        self.assertTrue(self.read_data_file(NAME) == self.original, "the original changed")
        self.assertEqual(sorted(os.listdir(self.data_dir)), [NAME, RECOVERY])


class Screens(WineCase):

    def test_the_demo_files_main_screen_equals_the_linux_builds(self):
        shutil.copy(DEMO_STYLE, self.path)
        self.palette = xh.style_palette(DEMO_STYLE)
        self.start_linux(NAME)
        self.point_at(*xh.PARK)
        linux = self.grab()
        self.quit_unchanged()

        self.start_windows(NAME)
        self.point_at(*xh.PARK)
        differing = []

        def same(s):
            differing[:] = [n for n in range(0, len(s.rgb), 3) if s.rgb[n:n + 3] != linux.rgb[n:n + 3]]
            return not differing
        try:
            # The title banner steps its colours: a grab of the same step is awaited.
            self.wait_screen(same, "the Linux build's main screen")
        except AssertionError:
            first = differing[0] // 3
            raise AssertionError("%d pixels differ from the Linux build's, the first at %d,%d"
                                 % (len(differing), first % xh.WIDTH, first // xh.WIDTH))

    def test_the_close_box_asks_as_on_linux(self):
        self.write_data_file(NAME, self.original)
        window = self.start_linux(NAME)
        self.paint()
        self.send_delete_window(window)
        linux = self.wait_screen(self.message_box_shown, "the quit question").region(*xh.MESSAGE_BOX)
        self.key_down("y")
        self.assert_exits(0)
        self.key_up("y")

        window = self.start_windows(NAME)
        self.paint()
        self.send_delete_window(window)
        question = self.wait_screen(self.message_box_shown, "the quit question")
        self.assertEqual(question.region(*xh.MESSAGE_BOX), linux)
        self.key_down("n")
        self.wait_screen(lambda s: not self.message_box_shown(s), "the main screen after N")
        self.key_up("n")
        self.assertTrue(self.program.running())
        self.send_delete_window(window)
        self.wait_screen(self.message_box_shown, "the quit question again")
        self.key_down("y")
        self.assert_exits(0)
        self.key_up("y")

    def test_f11_writes_a_pcx_that_imagemagick_reads(self):
        self.write_data_file(NAME, self.original)
        self.start_windows(NAME)
        self.point_at(*xh.PARK)
        snap = os.path.join(self.work, "snap0.pcx")
        self.hold_until_file("F11", snap)
        self.wait_passes(1)
        width, height, pixels, palette = xh.read_pcx(snap)
        self.assertEqual((width, height), (xh.WIDTH, xh.HEIGHT))
        rgb = subprocess.run(["convert-im6.q16", snap, "-depth", "8", "rgb:-"], check=True,
                             stdout=subprocess.PIPE, timeout=xh.DEADLINE).stdout
        self.assertEqual(rgb, b"".join(bytes(palette[i]) for i in pixels))
        for y in range(min(479, (len(self.original) - 52) // 256)):
            self.assertEqual(pixels[640 * y:640 * y + 256], self.original[52 + 256 * y:308 + 256 * y],
                             "view row %d" % y)


class Saves(WineCase):

    def test_a_saved_paint_changes_that_byte_and_keeps_the_attributes(self):
        # The save's new bytes are written to a hidden file first: the file
        # put in place must carry the original's attributes, not that one's.
        for changes, letter in ((("+h", "+a"), "H"), (("+s", "+a"), "S")):
            with self.subTest(attributes=changes):
                self.write_data_file(NAME, self.original)
                self.attrib("-h")
                self.attrib("-s")
                for change in changes:
                    self.attrib(change)
                attributes = self.attrib()
                if letter not in attributes:
                    self.skipTest("Wine keeps no %s attribute on this file system (%r)"
                                  % (letter, attributes))
                self.start_windows(NAME)
                self.paint()
                self.answer_question("s", "y")
                try:
                    xh.wait_for(lambda: self.saved_bytes() == self.painted(), "the saved bytes")
                    self.wait_screen(lambda s: not self.message_box_shown(s), "the end of the save")
                finally:
                    self.key_up("y")
                self.assertEqual(self.attrib(), attributes)
                self.assertEqual(sorted(os.listdir(self.data_dir)), [NAME], "a file left behind")
                self.quit_unchanged()

    def test_a_read_only_file_is_refused_with_the_linux_builds_message(self):
        self.write_data_file(NAME, self.original)
        os.chmod(self.path, 0o444)
        self.start_linux(NAME)
        self.paint()
        linux = self.refusal_box()
        self.answer_question("Escape", "y")
        self.assert_exits(0)
        self.key_up("y")

        os.chmod(self.path, 0o644)
        self.attrib("+r")
        self.assertIn("R", self.attrib())
        self.start_windows(NAME)
        self.paint()
        self.assertEqual(self.refusal_box(), linux)
        self.assertEqual(self.read_data_file(NAME), self.original)
        self.assertEqual(sorted(os.listdir(self.data_dir)), [NAME], "a file left behind")
        self.assertIn("R", self.attrib())
        self.answer_question("Escape", "y")
        self.assert_exits(0)


class Stops(WineCase):

    def test_ctrl_c_keeps_an_unsaved_paint(self):
        self.write_data_file(NAME, self.original)
        self.start_windows(NAME)
        self.paint()
        # SIGINT to the Wine process reaches the console's control handler.
        self.program.proc.send_signal(signal.SIGINT)
        code, out, _ = self.program.wait_exit()
        self.assert_recovered(code, out, "Ctrl+C")

    def test_the_end_of_the_session_keeps_an_unsaved_paint(self):
        self.write_data_file(NAME, self.original)
        self.start_windows(NAME)
        self.paint()
        subprocess.run([WINE_RUN, "wineboot", "--end-session"], env=self.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=xh.DEADLINE)
        code, out, _ = self.program.wait_exit()
        self.assert_recovered(code, out, "the end of the session")


class Png(WineCase):

    def test_export_and_import_make_the_linux_builds_png_and_change_nothing(self):
        self.write_data_file(NAME, self.original)
        linux_png = os.path.join(self.work, "linux.png")
        code, out, err = self.run_text("--export", NAME, linux_png)
        self.assertEqual(code, 0, err)

        code, out, err = self.run_windows("--export", NAME, "windows.png")
        self.assertEqual(code, 0, "stdout %r, stderr %r" % (out, err))
        with open(linux_png, "rb") as a, open(os.path.join(self.work, "windows.png"), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the PNG differs from the Linux build's")

        code, out, err = self.run_windows("--import", NAME, "windows.png")
        self.assertEqual(code, 0, "stdout %r, stderr %r" % (out, err))
        self.assertTrue(out.endswith(", 0 bytes changed\n"), out)
        self.assertEqual(self.read_data_file(NAME), self.original)


class Package(WineCase):

    def test_the_zip_holds_the_program_its_files_and_texts_that_notepad_reads(self):
        if not os.path.isfile(PACKAGE):
            self.fail("KALDIX_WIN_PACKAGE must name the zip of make windows-package (is %r)" % PACKAGE)
        top = os.path.basename(PACKAGE)[:-len(".zip")] + "/"
        listed = subprocess.run(["unzip", "-Z1", PACKAGE], check=True, stdout=subprocess.PIPE,
                                timeout=xh.DEADLINE).stdout.decode().split()
        demo = sorted(os.listdir(os.path.dirname(DEMO_STYLE)))
        self.assertEqual(sorted(listed), sorted(
            [top + n for n in ("", "kaldix.exe", "kaldix.dat", "README.txt", "LICENSE.txt",
                               "demo/", "demo/GTADATA/")] + [top + "demo/GTADATA/" + n for n in demo]))
        unpacked = os.path.join(self.tmp, "unpacked")
        subprocess.run(["unzip", "-q", PACKAGE, "-d", unpacked], check=True, timeout=xh.DEADLINE)
        folder = os.path.join(unpacked, top)
        for text in ("README.txt", "LICENSE.txt"):
            with open(os.path.join(folder, text), "rb") as f:
                lines = f.read().split(b"\n")
            self.assertEqual(lines[-1], b"", "%s ends within a line" % text)
            self.assertEqual([n for n, line in enumerate(lines[:-1]) if not line.endswith(b"\r")], [],
                             "lines of %s without a Windows line end" % text)
        for n in demo:
            with open(os.path.join(folder, "demo", "GTADATA", n), "rb") as a, \
                    open(os.path.join(os.path.dirname(DEMO_STYLE), n), "rb") as b:
                self.assertTrue(a.read() == b.read(), n)

        # The program of the zip, started in its folder on the demo game.
        exe = os.path.join(folder, "kaldix.exe")
        with open(os.path.join(folder, "KALDIX.CFG"), "wb") as f:
            f.write(b"demo\\")
        self.palette = xh.style_palette(DEMO_STYLE)
        self.start_windows(NAME, exe=exe, cwd=folder)
        self.quit_unchanged()


if __name__ == "__main__":
    xh.main()
