"""The real program under valgrind's memcheck through one whole session: a
demo style file loaded, a pixel painted, a block marked and pasted, the zoom
window, the file chooser, a save and the quit. Memcheck must find no error
and no block definitely lost; the saved file must hold the paint and paste."""

import glob
import os
import re
import shutil
import subprocess
import tempfile

import xharness as xh

NAME = "style001.gry"
SLOW = 120.0                 # memcheck runs the program many times slower
PAINT = (200, 20)
MARK = (10, 10)              # the block at offset 52
PASTE = (100, 100)           # the block one row and one column of blocks on


class UnderMemcheck(xh.Program):
    def __init__(self, args, cwd, env, log_dir):
        self.out_path = os.path.join(log_dir, "stdout")
        self.err_path = os.path.join(log_dir, "stderr")
        self.log_pattern = os.path.join(log_dir, "memcheck.%p.log")
        # %p: a child process, should the program start one, gets a log of
        # its own.
        command = ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
                   "--errors-for-leak-kinds=definite",
                   "--log-file=" + self.log_pattern, xh.KALDIX] + list(args)
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, start_new_session=True)

    def reports(self):
        """The program's log first, then those of its children."""
        own = self.log_pattern.replace("%p", str(self.proc.pid))
        others = sorted(set(glob.glob(self.log_pattern.replace("%p", "*"))) - {own})
        logs = []
        for path in [own] + others:
            with open(path) as f:
                logs.append(f.read())
        return logs


def block(data, offset):
    return [bytes(data[offset + 256 * r:offset + 256 * r + 64]) for r in range(64)]


class Memcheck(xh.KaldixCase):

    def setUp(self):
        super().setUp()
        if shutil.which("valgrind") is None:
            self.skipTest("valgrind is not installed (scripts/install-deps installs it)")
        demo = os.path.join(xh.BUILD_DIR, "demo", "GTADATA", NAME)
        with open(demo, "rb") as f:
            self.original = f.read()
        self.write_data_file(NAME, self.original)
        self.palette = xh.style_palette(self.original)

    def start_under_memcheck(self):
        self.start_x()
        env = dict(os.environ, DISPLAY=self.x.display)
        self.program = UnderMemcheck([NAME], self.work, env, tempfile.mkdtemp(prefix="run-", dir=self.tmp))
        self.addCleanup(self.program.stop)
        self.wait_screen(xh.main_screen_up, "the main screen", timeout=SLOW)

    def test_a_whole_session_has_no_memory_errors(self):
        self.start_under_memcheck()

        self.point_at(*PAINT)
        self.mouse_down()
        try:
            self.wait_passes(2)
        finally:
            self.mouse_up()

        self.point_at(*MARK)
        self.hold_for_passes("c")
        self.point_at(*PASTE)
        self.hold_for_passes("p")

        self.point_at(120, 200)
        self.hold_for_passes("z")

        # Unsaved changes: the load question first, then the chooser, left with ESC.
        self.answer_question("l", "y")
        self.wait_screen(lambda s: not xh.main_screen_up(s), "the file chooser")
        self.key_up("y")
        self.tap("Escape")
        self.wait_screen(xh.main_screen_up, "the main screen after the chooser")

        path = os.path.join(self.data_dir, NAME)
        before = os.stat(path).st_ino
        self.answer_question("s", "y")
        xh.wait_for(lambda: os.stat(path).st_ino != before, "the save", timeout=SLOW)
        self.key_up("y")

        self.key_down("Escape")
        try:
            status, out, err = self.program.wait_exit(SLOW)
        finally:
            self.key_up("Escape")
        reports = self.program.reports()
        self.assertEqual(status, 0, "memcheck found errors:\n" + reports[0])
        for report in reports:
            self.assertRegex(report, r"ERROR SUMMARY: 0 errors")
            lost = re.search(r"definitely lost: ([\d,]+) bytes", report)
            self.assertTrue(lost is None or lost.group(1) == "0", report)

        saved = self.read_data_file(NAME)
        expected = bytearray(self.original)
        expected[52 + 256 * PAINT[1] + PAINT[0]] = 32
        src, dest = xh.block_offset(*MARK), xh.block_offset(*PASTE)
        for r in range(64):
            expected[dest + 256 * r:dest + 256 * r + 64] = expected[src + 256 * r:src + 256 * r + 64]
        self.assertEqual(len(saved), len(self.original))
        self.assertEqual(block(saved, dest), block(expected, dest), "the pasted block")
        self.assertEqual(saved, bytes(expected))


if __name__ == "__main__":
    xh.main()
