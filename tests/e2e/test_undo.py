"""Undo and redo on the real program, with real mouse and keys: two strokes
and a paste taken back with Control+Z and one of them done again with
Control+Y, checked on the screen and in the saved file; a drag faster than a
pixel a pass, painted whole and taken back as one step; and a paste onto its
own source, moved by 200 bytes, saved as the block was marked."""

import os

import xharness as xh

NAME = "style001.gry"
PAINTED = 32                                  # the drawing colour at start-up
FIRST_STROKE = [(40, 30), (41, 30), (42, 31), (43, 32)]
SECOND_STROKE = [(150, 60), (151, 61), (152, 61)]
MARK = (10, 200)                              # the block of rows 192..255, columns 0..63
PASTE = (150, 300)                            # the block of rows 256..319, columns 128..191
RESTING = (200, 460)                          # over the view, clear of everything edited
OLD_TIME = 1000000000                         # a modification time no save leaves


def offset(x, y, scrpos=52):
    return scrpos + 256 * y + x


def block_offsets(at):
    return [at + 256 * r + c for r in range(64) for c in range(64)]


def pasted(data, src, dest):
    """The block at src copied to dest as it was before the copy."""
    out = bytearray(data)
    for r in range(64):
        out[dest + 256 * r:dest + 256 * r + 64] = data[src + 256 * r:src + 256 * r + 64]
    return bytes(out)


class Undo(xh.KaldixCase):

    def setUp(self):
        super().setUp()
        self.original = bytes(xh.style_file(side_blocks=24, lid_blocks=8, fill=xh.pattern))
        self.path = self.write_data_file(NAME, self.original)
        os.utime(self.path, (OLD_TIME, OLD_TIME))
        self.palette = xh.style_palette(self.original)
        for x, y in FIRST_STROKE + SECOND_STROKE:
            self.assertNotEqual(self.original[offset(x, y)], PAINTED, "a paint must show")

    # ---- what the screen shows ------------------------------------------------

    def view_shows(self, s, data, offsets, scrpos=52):
        """Whether the view shows each of these file offsets as `data` holds it."""
        for o in offsets:
            x, y = (o - scrpos) % 256, (o - scrpos) // 256
            if not xh.close_to(s.pixel(x, y), self.palette[data[o]]):
                return False
        return True

    def zoom_shown(self, s):
        frame = self.palette[40]
        return all(xh.close_to(s.pixel(264, y), frame) for y in range(68, 400))

    # ---- input ------------------------------------------------------------------

    def stroke(self, points):
        self.point_at(*points[0])
        self.mouse_down()
        try:
            for p in points:
                self.point_at(*p)
        finally:
            self.mouse_up()

    def control_and(self, letter, data, offsets, what, scrpos=52):
        """Control held, the letter pressed once; waits for the view to show
        `data` at `offsets`. No grab meanwhile may show the zoom window."""
        self.key_down("Control_L")
        try:
            self.tap(letter)
            s = self.wait_screen(lambda s: self.zoom_shown(s) or self.view_shows(s, data, offsets, scrpos),
                                 what)
            self.assertFalse(self.zoom_shown(s), "Control+%s showed the zoom window" % letter)
        finally:
            self.key_up("Control_L")

    def save(self):
        """S and Y; waits until the file on disk has been written anew."""
        # The file's time is left alone here: a file touched since the load
        # would make the save ask whether to save over someone else's change.
        before = os.stat(self.path).st_mtime_ns
        self.answer_question("s", "y")
        xh.wait_for(lambda: os.stat(self.path).st_mtime_ns != before, "the save")
        self.key_up("y")
        self.wait_screen(xh.main_screen_up, "the main screen after the save")
        return self.read_data_file(NAME)

    # ---- the tests ----------------------------------------------------------------

    def test_three_undos_give_the_original_and_a_redo_the_first_stroke(self):
        self.start_main_screen(NAME)
        first = [offset(*p) for p in FIRST_STROKE]
        second = [offset(*p) for p in SECOND_STROKE]
        src, dest = xh.block_offset(*MARK), xh.block_offset(*PASTE)

        self.stroke(FIRST_STROKE)
        self.stroke(SECOND_STROKE)
        self.point_at(*MARK)
        self.hold_for_passes("c")
        self.point_at(*PASTE)
        self.hold_for_passes("p")

        edited = bytearray(self.original)
        for o in first + second:
            edited[o] = PAINTED
        edited = pasted(bytes(edited), src, dest)
        self.point_at(*RESTING)
        self.wait_screen(lambda s: self.view_shows(s, edited, first + second + block_offsets(dest)),
                         "both strokes and the paste on view")

        after_paste_undone = bytearray(edited)
        for o in block_offsets(dest):
            after_paste_undone[o] = self.original[o]
        self.control_and("z", after_paste_undone, block_offsets(dest), "the paste taken back")
        self.control_and("z", self.original, second, "the second stroke taken back")
        self.control_and("z", self.original, first, "the first stroke taken back")
        s = self.grab()
        self.assertTrue(self.view_shows(s, self.original, first + second + block_offsets(dest)))

        self.assertEqual(self.save(), self.original, "the file after three undos")

        with_first = bytearray(self.original)
        for o in first:
            with_first[o] = PAINTED
        self.control_and("y", with_first, first, "the first stroke done again")
        saved = self.save()
        self.assertEqual(len(saved), len(self.original))
        differing = [o for o in range(len(saved)) if saved[o] != self.original[o]]
        self.assertEqual(differing, first, "the file differs in the first stroke's bytes alone")
        self.assertEqual(saved, bytes(with_first))

        # Saved: ESC quits without a question.
        self.key_down("Escape")
        try:
            self.assert_exits(0)
        finally:
            self.key_up("Escape")

    def test_a_fast_drag_paints_the_whole_line_as_one_step(self):
        self.start_main_screen(NAME)
        (x0, y0), (x1, y1) = (40, 100), (200, 130)
        # Colour 0, which the test file's blocks never hold: every pixel of the line changes.
        self.point_at(*xh.PARK)
        self.mouse_down(3)
        try:
            self.wait_passes(1)
        finally:
            self.mouse_up(3)
        self.point_at(x0, y0)
        self.mouse_down()
        try:
            self.wait_passes(1)
            # One jump: the program sees the pointer at the start, then at the end.
            self.point_at(x1, y1)
            self.wait_passes(1)
        finally:
            self.mouse_up()
        self.point_at(*RESTING)
        saved = self.save()
        changed = [o for o in range(len(saved)) if saved[o] != self.original[o]]
        self.assertTrue(all(saved[o] == 0 for o in changed))
        rows = {}
        for o in changed:
            x, y = (o - 52) % 256, (o - 52) // 256
            rows.setdefault(x, []).append(y)
        # Longer across than down: one pixel in every column, no gap, each
        # within half a row of the straight line.
        self.assertEqual(sorted(rows), list(range(x0, x1 + 1)), "a pixel in every column")
        for x, ys in rows.items():
            self.assertEqual(len(ys), 1, "one pixel in column %d" % x)
            ideal = y0 + (x - x0) * (y1 - y0) / (x1 - x0)
            self.assertLessEqual(abs(ys[0] - ideal), 0.5, "column %d" % x)
        self.assertTrue(self.view_shows(self.grab(), saved, changed), "the line on view")

        self.control_and("z", self.original, changed, "the line taken back at once")
        self.assertEqual(self.save(), self.original)

    def test_paste_onto_its_own_source_across_rows(self):
        self.start_main_screen(NAME)
        self.point_at(10, 20)
        self.hold_for_passes("c")
        # Each 7 moves the view one byte on, so the block box at the same
        # place on the screen lies 200 bytes after the marked block: each of
        # its rows ends on the start of the next marked row.
        # The view moves at the release: each step is seen before the next
        # press, so that a press the program missed fails here by name.
        view = (0, 0, 255, 447)
        before = self.grab().region(*view)
        for _ in range(200):
            self.tap("7")
            before = self.wait_screen(lambda s: s.region(*view) != before,
                                      "the view one byte on").region(*view)
        self.hold_for_passes("p")
        src = xh.block_offset(10, 20)
        expected = pasted(self.original, src, src + 200)
        self.point_at(*xh.PARK)
        self.wait_screen(lambda s: self.view_shows(s, expected, block_offsets(src + 200), 252),
                         "the pasted block on view")
        self.assertEqual(self.save(), expected, "the block as it was marked")

        self.control_and("z", self.original, block_offsets(src + 200), "the paste taken back", 252)
        self.assertEqual(self.save(), self.original)


if __name__ == "__main__":
    xh.main()
