"""Saves that the machine refuses or cuts short, on the real program: a data
directory it may not write, a file system that is full, a file size limit
(ulimit -f) below the file's size, and the program killed with SIGKILL at
random moments while it saves a 256 MiB style file. The file on disk is
always the old content or the new, whole, and what a killed save left behind
goes with the next save."""

import glob
import os
import random
import shutil
import time

import xharness as xh

NAME = "style001.gry"
PAINT_COLOUR = 32                       # the colour the left button paints at start


class SaveCase(xh.KaldixCase):

    def start_with(self, data, file_size_limit=None):
        self.original = bytes(data)
        self.write_data_file(NAME, self.original)
        self.palette = xh.style_palette(self.original)
        self.start_main_screen(NAME, file_size_limit=file_size_limit)

    def paint_at(self, x, y):
        self.paint_pixel(x, y, self.palette[PAINT_COLOUR])

    def hidden_leftovers(self):
        return [n for n in os.listdir(self.data_dir) if n != NAME]

    def expect_failure_shown_then_quit_asks(self, question):
        self.wait_screen(lambda s: self.message_box_shown(s) and s.region(*xh.MESSAGE_BOX) != question,
                         "the message that nothing was saved")
        self.press_key_to_go_on()
        self.wait_screen(lambda s: not self.message_box_shown(s) and xh.main_screen_up(s),
                         "the main screen after the message")
        self.assertTrue(self.program.running())
        # The change still counts as unsaved: quitting asks first.
        self.answer_question("Escape", "y")
        self.assert_exits(0)


class ReadOnlyDataDirectory(SaveCase):
    """chattr +i binds root too, which writes through the mode bits."""

    def setUp(self):
        super().setUp()
        self.skip_unless_immutable_works()

    def test_temporary_save_into_an_immutable_folder_fails_and_says_so(self):
        self.start_with(xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern))
        self.paint_at(40, 40)
        self.make_immutable(self.data_dir)

        before = self.grab().region(*xh.MESSAGE_BOX)
        self.key_down("F2")
        try:
            self.wait_screen(lambda s: self.message_box_shown(s) and s.region(*xh.MESSAGE_BOX) != before,
                             "a message in the box")
        finally:
            self.key_up("F2")
        self.assertEqual(self.hidden_leftovers(), [])
        self.assertEqual(self.read_data_file(NAME), self.original)
        self.expect_failure_shown_then_quit_asks(before)


class FullFileSystem(SaveCase):
    """The game directory on a tmpfs with room for the file but not for a
    second copy of it: the save runs out of space half-way."""

    SIZE = 1024 * 1024

    def setUp(self):
        super().setUp()
        self.game_on_small_tmpfs(self.SIZE + self.SIZE // 2)

    def test_save_over_the_original_on_a_full_disk_keeps_it_whole(self):
        blocks = (self.SIZE - 52 - 768) // 4096
        data = xh.style_file(side_blocks=blocks, lid_blocks=0, fill=xh.pattern)
        self.start_with(data)
        self.paint_at(40, 40)

        question = self.answer_question("s", "y")
        self.wait_screen(lambda s: self.message_box_shown(s) and s.region(*xh.MESSAGE_BOX) != question,
                         "the message that the file was not saved")
        self.key_up("y")
        self.assertEqual(self.read_data_file(NAME), self.original)
        self.assertEqual(self.hidden_leftovers(), [], "the cut-short copy is removed")
        self.expect_failure_shown_then_quit_asks(question)
        self.assertEqual(self.read_data_file(NAME), self.original)


class FileSizeLimit(SaveCase):
    """The program under a file size limit of 32 KiB with a file of 130 KiB:
    a write past the limit is a failed save like any other, never the end of
    the program, and it leaves every file as it was."""

    LIMIT = 32 * 1024

    def setUp(self):
        super().setUp()
        self.data = xh.style_file(side_blocks=32, lid_blocks=0, fill=xh.pattern)

    def test_save_over_the_original_fails_and_says_so(self):
        self.start_with(self.data, file_size_limit=self.LIMIT)
        self.paint_at(40, 40)
        question = self.answer_question("s", "y")
        self.wait_screen(lambda s: self.message_box_shown(s) and s.region(*xh.MESSAGE_BOX) != question,
                         "the message that the file was not saved")
        self.key_up("y")
        self.assertTrue(self.read_data_file(NAME) == self.original)
        self.assertEqual(self.hidden_leftovers(), [], "the save's new file is left")
        self.expect_failure_shown_then_quit_asks(question)

    def test_temporary_save_written_in_place_touches_nothing(self):
        """temp.gry with a second name is written in place: it is shorter than
        the limit, the buffer longer, so the write would stop at the limit."""
        old_temp = bytes(range(256)) * 16
        self.write_data_file("temp.gry", old_temp)
        os.link(os.path.join(self.data_dir, "temp.gry"), os.path.join(self.data_dir, "other.gry"))
        self.start_with(self.data, file_size_limit=self.LIMIT)
        self.paint_at(40, 40)
        before = self.grab().region(*xh.MESSAGE_BOX)
        self.key_down("F2")
        try:
            self.wait_screen(lambda s: self.message_box_shown(s) and s.region(*xh.MESSAGE_BOX) != before,
                             "the message that temp.gry was not saved")
        finally:
            self.key_up("F2")
        self.assertTrue(self.read_data_file("temp.gry") == old_temp, "temp.gry was cut at the limit")
        self.assertEqual(sorted(self.hidden_leftovers()), ["other.gry", "temp.gry"])
        self.assertFalse(os.path.isdir(self.cache) and os.listdir(os.path.join(self.cache, "kaldix")))
        self.assertNotIn("partly written", self.program.stderr())
        self.expect_failure_shown_then_quit_asks(before)
        self.assertTrue(self.read_data_file(NAME) == self.original)


class KilledWhileSaving(SaveCase):
    """SIGKILL at random moments of the save of a 256 MiB file, 50 times."""

    BLOCKS = (256 * 1024 * 1024 - 52 - 768) // 4096
    RUNS = 50

    def start_big(self):
        """The program on the big file, with one pixel painted where the file
        on disk does not already hold the painted colour."""
        current = self.read_data_file(NAME)
        x = next(x for x in range(self.run_no % 200, 256)
                 if current[xh.view_offset(x, 30)] != PAINT_COLOUR)
        self.start_main_screen(NAME)
        self.paint_at(x, 30)
        return current, xh.view_offset(x, 30)

    def save_started(self):
        """The save's new file in the data directory (a hidden name of its own)."""
        return [p for p in glob.glob(os.path.join(self.data_dir, ".*")) if NAME in p]

    def test_file_is_old_or_new_whatever_moment_the_program_dies(self):
        seed = int(os.environ.get("KALDIX_KILL_SEED", "0")) or random.randrange(1, 1 << 30)
        rng = random.Random(seed)
        data = xh.style_file(side_blocks=self.BLOCKS, lid_blocks=0, fill=xh.pattern)
        self.write_data_file(NAME, data)
        self.palette = xh.style_palette(data)
        del data

        # One save to its end tells how long a save takes here.
        self.run_no = 0
        path = os.path.join(self.data_dir, NAME)
        first = os.stat(path).st_ino
        self.start_big()
        self.answer_question("s", "y")
        began = time.monotonic()
        # The save ends with its new file renamed over the old one.
        xh.wait_for(lambda: os.stat(path).st_ino != first, "the first save", timeout=120)
        took = time.monotonic() - began
        self.key_up("y")
        self.program.kill()

        outcomes = {"old": 0, "new": 0}
        for self.run_no in range(1, self.RUNS + 1):
            with self.subTest(run=self.run_no, seed=seed):
                old, offset = self.start_big()
                self.key_down("s")
                self.wait_screen(self.message_box_shown, "the save question")
                self.key_up("s")
                self.key_down("y")
                time.sleep(rng.uniform(0, 1.2 * took))
                self.program.kill()
                self.key_up("y")

                now = self.read_data_file(NAME)
                self.assertEqual(len(now), len(old), "the file is not whole")
                self.assertTrue(now[:offset] == old[:offset] and now[offset + 1:] == old[offset + 1:],
                                "bytes other than the painted one changed")
                self.assertIn(now[offset], (old[offset], PAINT_COLOUR))
                outcomes["old" if now[offset] == old[offset] else "new"] += 1
                # A killed save cannot tidy up after itself; its file is hidden
                # from the chooser, and the next save removes it once its
                # writer is gone, so at most the latest run's is left.
                self.assertLessEqual(len(self.save_started()), 1, self.save_started())
                del now, old
        print("killed while saving: seed %d, one save %.2f s, %d old, %d new"
              % (seed, took, outcomes["old"], outcomes["new"]))


if __name__ == "__main__":
    xh.main()
