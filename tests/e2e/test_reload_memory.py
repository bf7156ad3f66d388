"""Loading a large style file again through the chooser: the old buffer goes
before the new one comes, so the program's peak resident size (VmHWM) stays
at one file and a small rest, at the first load and after the second."""

import os
import subprocess
import unittest

import xharness as xh

NAME = "big.gry"
MIB = 256
REST = 16 << 20   # the program, the library and its bitmaps beside the file


def peak_resident(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM for pid %d" % pid)


class ReloadMemory(xh.KaldixCase):

    def test_second_load_of_a_large_file_keeps_the_peak_at_one_file(self):
        path = os.path.join(self.data_dir, NAME)
        subprocess.run([os.path.join(xh.BUILD_DIR, "make_gry"), "big", path, str(MIB)],
                       check=True, stdout=subprocess.DEVNULL)
        size = os.path.getsize(path)
        self.palette = xh.style_palette(path)

        program = self.launch(NAME)
        self.wait_screen(xh.main_screen_up, "the main screen with the large file", timeout=120)
        first = peak_resident(program.proc.pid)
        self.assertLess(first, size + REST, "peak after the first load")

        self.open_chooser_until()
        # The only entry; right of the view, so the held click neither paints
        # nor presses a button when the main screen comes back.
        self.point_at(300, 104)
        self.mouse_down()
        try:
            self.wait_screen(xh.main_screen_up, "the main screen after the second load",
                             timeout=120)
        finally:
            self.mouse_up()
        second = peak_resident(program.proc.pid)
        self.assertLess(second, size + REST, "peak after loading the file again")

        self.key_down("Escape")
        self.assert_exits(0)


if __name__ == "__main__":
    unittest.main()
