"""Where the features meet on the real program: a stop after edits that were
all taken back or done again, the recovery file and its notice for a name
with a backslash chosen through the chooser, and F2 when temp.gry is the
loaded file itself."""

import os
import signal

import xharness as xh
from test_stops import PAINT_COLOUR, PAINTED, StopCase, notice_shown

BACKSLASHED = "a\\b.gry"


class TogetherCase(StopCase):

    def undo_or_redo(self, letter, shows):
        """Control and the letter; waits for the painted pixel to show `shows`."""
        self.key_down("Control_L")
        try:
            self.tap(letter)
            self.wait_screen(lambda s: xh.close_to(s.pixel(*PAINTED), self.palette[shows]),
                             "Control+%s on view" % letter)
        finally:
            self.key_up("Control_L")

    def stop(self):
        self.program.proc.send_signal(signal.SIGTERM)
        return self.program.wait_exit()


class StopAfterUndo(TogetherCase):

    def test_every_edit_undone_leaves_nothing_to_recover(self):
        self.start_main_screen("style001.gry")
        self.paint_at(*PAINTED)
        self.undo_or_redo("z", self.original[xh.view_offset(*PAINTED)])
        code, out, err = self.stop()
        self.assert_ended_by_itself(code, err)
        self.assertEqual((code, out), (0, "KALDIX was stopped by SIGTERM.\nThere were no unsaved changes.\n"))
        self.assertEqual(self.data_names(), ["style001.gry"])

    def test_an_edit_done_again_is_recovered(self):
        self.start_main_screen("style001.gry")
        self.paint_at(*PAINTED)
        self.undo_or_redo("z", self.original[xh.view_offset(*PAINTED)])
        self.undo_or_redo("y", PAINT_COLOUR)
        self.assert_recovered(*self.stop(), "KALDIX was stopped by SIGTERM.")


class BackslashedName(TogetherCase):
    """A file named a\\b.gry, chosen in the chooser: its recovery file is
    a\\b.gry.save beside it, and loading it again shows the notice."""

    def setUp(self):
        super().setUp()
        os.remove(os.path.join(self.data_dir, "style001.gry"))
        self.write_data_file(BACKSLASHED, self.original)

    def choose_first_entry(self):
        self.open_chooser_until()
        self.point_at(300, 104)
        self.key_down("Return")

    def test_recovery_and_notice(self):
        self.palette = xh.interface_palette()
        self.start_main_screen()
        self.choose_first_entry()
        try:
            self.wait_screen(xh.main_screen_up, "the main screen with the file")
        finally:
            self.key_up("Return")
        # The file is shown in its own palette, the pointer too.
        self.palette = xh.style_palette(self.original)
        self.paint_at(*PAINTED)
        code, out, err = self.stop()
        self.assert_ended_by_itself(code, err)
        self.assertEqual(code, 2, out)
        recovery = os.path.join(self.data_dir, BACKSLASHED + ".save")
        self.assertEqual(out, "KALDIX was stopped by SIGTERM.\n"
                         "The unsaved changes are in the recovery file %s\n" % recovery)
        with open(recovery, "rb") as f:
            self.assertTrue(f.read() == self.painted())
        self.assertEqual(self.data_names(), [BACKSLASHED, BACKSLASHED + ".save"])

        self.palette = xh.interface_palette()
        self.start_main_screen()
        self.choose_first_entry()
        try:
            self.wait_screen(notice_shown(self.palette), "the notice over the chooser")
        finally:
            self.key_up("Return")
        self.press_key_to_go_on()
        self.wait_screen(xh.main_screen_up, "the main screen after the notice")
        self.key_down("Escape")
        self.assert_exits(0)
        self.assertTrue(self.read_data_file(BACKSLASHED) == self.original)


class TempIsTheLoadedFile(TogetherCase):
    """With temp.gry loaded, F2 saves over it: undoing the paint then counts
    as a change, so ESC asks, and a stop keeps the undone state."""

    def test_undo_after_f2_is_unsaved(self):
        os.rename(os.path.join(self.data_dir, "style001.gry"), os.path.join(self.data_dir, "temp.gry"))
        self.start_main_screen("temp.gry")
        self.paint_at(*PAINTED)
        before = os.stat(os.path.join(self.data_dir, "temp.gry")).st_mtime_ns
        self.tap("F2")
        xh.wait_for(lambda: os.stat(os.path.join(self.data_dir, "temp.gry")).st_mtime_ns != before,
                    "F2's save")
        self.assertTrue(self.read_data_file("temp.gry") == self.painted())
        self.undo_or_redo("z", self.original[xh.view_offset(*PAINTED)])
        self.key_down("Escape")
        try:
            self.wait_screen(self.message_box_shown, "the quit question")
        finally:
            self.key_up("Escape")
        code, out, err = self.stop()
        self.assert_ended_by_itself(code, err)
        self.assertEqual(code, 2, out)
        with open(os.path.join(self.data_dir, "temp.gry.save"), "rb") as f:
            self.assertTrue(f.read() == self.original, "the recovery file holds the undone state")
        self.assertTrue(self.read_data_file("temp.gry") == self.painted())


if __name__ == "__main__":
    xh.main()
