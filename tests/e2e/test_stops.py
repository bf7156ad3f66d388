"""Stops from outside on the real program: the stop signals and a killed X
server, with and without an unsaved paint, at any moment of the start-up, at
the set-up question and under a file size limit. Unsaved changes end up in a
recovery file beside the original that equals the buffer, or the message says
they are lost; the original stays whole; the program ends with a message and
its own status, never by a signal. Ctrl+Alt+End does not end it, and a file
with a recovery file beside it is loaded with a notice that waits for a key.
However the program ends, SIGKILL included, the shared memory through which it
shows its frames is freed."""

import collections
import os
import random
import signal
import struct
import time

import xharness as xh

NAME = "style001.gry"
RECOVERY = NAME + ".save"
PAINT_COLOUR = 32                 # the colour the left button paints at start
PAINTED = (40, 40)                # the pixel painted, in the view at offset 52

# Keycodes of Xvfb's default map: by keycode each key is pressed alone.
CONTROL_L, ALT_L, END = 37, 64, 115

STOP_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT)


def message_box_sprite():
    kind, chunk = xh.datafile_objects()[6]
    bits, w, h = struct.unpack_from(">hhh", chunk, 0)
    assert kind == "BMP " and bits == 8, (kind, bits)
    return w, h, chunk[6:6 + w * h]


def title_palette():
    kind, chunk = xh.datafile_objects()[4]
    assert kind == "PAL ", kind
    return [tuple(chunk[4 * n:4 * n + 3]) for n in range(256)]


def notice_shown(palette):
    """The message box at (295, 95) with a second line of text in colour 40:
    the busy message of a load has one line only."""
    w, h, pixels = message_box_sprite()

    def shown(s):
        for sy in range(h):
            for sx in range(w):
                c = pixels[sy * w + sx]
                x, y = 295 + sx, 95 + sy
                if c and not (100 <= y < 116 and x >= 300) and not xh.close_to(s.pixel(x, y), palette[c]):
                    return False
        return any(xh.close_to(s.pixel(x, y), palette[40]) and pixels[(y - 95) * w + x - 295] != 40
                   for y in range(108, 116) for x in range(300, 295 + w))
    return shown


class StopCase(xh.KaldixCase):

    def setUp(self):
        super().setUp()
        # Children inherit an ignored signal through exec: a test started with
        # SIGINT ignored (a background job) would test nothing.
        for sig in STOP_SIGNALS:
            if signal.getsignal(sig) == signal.SIG_IGN:
                signal.signal(sig, signal.SIG_DFL)
        self.original = bytes(xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern))
        self.write_data_file(NAME, self.original)
        self.palette = xh.style_palette(self.original)

    def paint_at(self, x, y):
        self.paint_pixel(x, y, self.palette[PAINT_COLOUR])

    def painted(self):
        at = xh.view_offset(*PAINTED)
        self.assertNotEqual(self.original[at], PAINT_COLOUR)
        return self.original[:at] + bytes([PAINT_COLOUR]) + self.original[at + 1:]

    def data_names(self):
        return sorted(os.listdir(self.data_dir))

    def assert_ended_by_itself(self, code, err):
        """Neither a signal nor the library's crash handler ended it."""
        self.assertGreaterEqual(code, 0, "ended by signal %d; stderr %r" % (-code, err))
        self.assertLess(code, 128, "status %d; stderr %r" % (code, err))
        self.assertNotIn("Shutting down Allegro", err)
        self.assertFalse([n for n in os.listdir(self.work) if n.startswith("core")], "a core file")

    def assert_recovered(self, code, out, err, cause):
        self.assert_ended_by_itself(code, err)
        self.assertEqual(code, 2, "stdout %r, stderr %r" % (out, err))
        path = os.path.join(self.data_dir, RECOVERY)
        self.assertEqual(out, "%s\nThe unsaved changes are in the recovery file %s\n" % (cause, path))
        with open(path, "rb") as f:
            self.assertTrue(f.read() == self.painted(), "the recovery file differs from the buffer")
        self.assertTrue(self.read_data_file(NAME) == self.original, "the original changed")
        self.assertEqual(self.data_names(), [NAME, RECOVERY], "a leftover file")


class StopSignals(StopCase):

    def test_each_stop_signal_keeps_an_unsaved_paint(self):
        for sig in STOP_SIGNALS:
            with self.subTest(signal=sig.name):
                self.start_main_screen(NAME)
                self.paint_at(*PAINTED)
                self.program.proc.send_signal(sig)
                code, out, err = self.program.wait_exit()
                self.assert_recovered(code, out, err, "KALDIX was stopped by %s." % sig.name)
                os.remove(os.path.join(self.data_dir, RECOVERY))

    def test_a_stop_without_changes_ends_cleanly_and_writes_nothing(self):
        for sig in STOP_SIGNALS:
            with self.subTest(signal=sig.name):
                self.start_main_screen(NAME)
                self.program.proc.send_signal(sig)
                code, out, err = self.program.wait_exit()
                self.assert_ended_by_itself(code, err)
                self.assertEqual(code, 0)
                self.assertEqual(out, "KALDIX was stopped by %s.\nThere were no unsaved changes.\n"
                                 % sig.name)
                self.assertEqual(self.data_names(), [NAME])

    def test_a_stop_during_a_question_keeps_the_paint(self):
        self.start_main_screen(NAME)
        self.paint_at(*PAINTED)
        self.key_down("Escape")
        try:
            self.wait_screen(self.message_box_shown, "the quit question")
            self.program.proc.send_signal(signal.SIGTERM)
            code, out, err = self.program.wait_exit()
        finally:
            self.key_up("Escape")
        self.assert_recovered(code, out, err, "KALDIX was stopped by SIGTERM.")

    def test_a_taken_recovery_name_is_never_written_over(self):
        os.symlink("nowhere", os.path.join(self.data_dir, RECOVERY))
        self.start_main_screen(NAME)
        self.paint_at(*PAINTED)
        self.program.proc.send_signal(signal.SIGTERM)
        code, out, err = self.program.wait_exit()
        self.assert_ended_by_itself(code, err)
        self.assertEqual(code, 2)
        taken = os.path.join(self.data_dir, RECOVERY + ".1")
        self.assertIn(taken, out)
        with open(taken, "rb") as f:
            self.assertTrue(f.read() == self.painted())
        self.assertEqual(os.readlink(os.path.join(self.data_dir, RECOVERY)), "nowhere")


class FullDataFolder(StopCase):
    """The game directory on a tmpfs with room for the file but not for a
    second copy: the recovery file runs out of space there and goes to the
    current folder instead, leaving nothing half-written behind."""

    SIZE = 1024 * 1024

    def setUp(self):
        super().setUp()
        self.game_on_small_tmpfs(self.SIZE * 3 // 2)
        blocks = (self.SIZE - 52 - 768) // 4096
        self.original = bytes(xh.style_file(side_blocks=blocks, lid_blocks=0, fill=xh.pattern))
        self.write_data_file(NAME, self.original)

    def test_recovery_goes_to_the_current_folder(self):
        self.start_main_screen(NAME)
        self.paint_at(*PAINTED)
        self.program.proc.send_signal(signal.SIGTERM)
        code, out, err = self.program.wait_exit()
        self.assert_ended_by_itself(code, err)
        self.assertEqual(code, 2, out)
        path = os.path.join(self.work, RECOVERY)
        self.assertEqual(out, "KALDIX was stopped by SIGTERM.\n"
                         "The unsaved changes are in the recovery file %s\n" % path)
        self.assertTrue(self.read_work_file(RECOVERY) == self.painted())
        self.assertEqual(self.data_names(), [NAME], "a half-written recovery file is left")
        self.assertTrue(self.read_data_file(NAME) == self.original)


class StopDuringASave(StopCase):
    """SIGTERM while a 64 MiB save runs: the save ends first, whole."""

    def test_the_save_is_finished_and_nothing_is_left_over(self):
        blocks = (64 * 1024 * 1024 - 52 - 768) // 4096
        self.original = bytes(xh.style_file(side_blocks=blocks, lid_blocks=0, fill=xh.pattern))
        self.write_data_file(NAME, self.original)
        self.start_main_screen(NAME)
        self.paint_at(*PAINTED)

        def save_running():
            return [n for n in os.listdir(self.data_dir) if n.startswith(".")]
        self.answer_question("s", "y")
        try:
            xh.wait_for(save_running, "the save's new file", interval=0.001)
            self.program.proc.send_signal(signal.SIGTERM)
            self.assertTrue(save_running(), "the signal came only after the save")
            code, out, err = self.program.wait_exit(timeout=120)
        finally:
            self.key_up("y")
        self.assert_ended_by_itself(code, err)
        self.assertEqual((code, out), (0, "KALDIX was stopped by SIGTERM.\nThere were no unsaved changes.\n"))
        self.assertTrue(self.read_data_file(NAME) == self.painted(), "the save was not finished")
        self.assertEqual(self.data_names(), [NAME])


def catches(pid, sig):
    """Whether the process has a handler of its own for the signal."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("SigCgt:"):
                return int(line.split()[1], 16) >> (sig - 1) & 1


class StartUpStops(StopCase):
    """A stop while the program starts: before the configuration is read,
    while the library starts and takes the devices and the screen, and at
    the set-up question. A signal that comes before the program runs at all
    (while the system loads its libraries) meets no handler but the signal's
    own, so each start is signalled only once the program handles some
    signal."""

    RUNS = int(os.environ.get("KALDIX_START_STOP_RUNS", "30"))

    def test_a_stop_in_the_first_milliseconds_ends_the_program_cleanly(self):
        seed = int(os.environ.get("KALDIX_START_STOP_SEED", "0")) or random.randrange(1, 1 << 30)
        rng = random.Random(seed)
        outcomes = collections.Counter()
        for run in range(self.RUNS):
            sig = (signal.SIGTERM, signal.SIGINT)[run % 2]
            # 0..50 ms, most of them within the first few, where the library starts.
            delay = 0.05 * rng.random() ** 3
            with self.subTest(run=run, signal=sig.name, delay_ms=round(delay * 1000, 2), seed=seed):
                program = self.launch(NAME)
                pid = program.proc.pid
                xh.wait_for(lambda: not program.running() or catches(pid, sig),
                            "the program's first handler", interval=0)
                # The moment of the signal, spun out: a sleep would round the
                # shortest delays up to the scheduler's tick.
                began = time.monotonic()
                while time.monotonic() - began < delay:
                    pass
                program.proc.send_signal(sig)
                code, out, err = program.wait_exit()
                outcomes[code] += 1
                self.assert_ended_by_itself(code, err)
                self.assertEqual((code, out), (0, "KALDIX was stopped by %s.\n"
                                               "There were no unsaved changes.\n" % sig.name))
                self.assertEqual(self.data_names(), [NAME])
        print("stops at start-up: seed %d, statuses %s" % (seed, dict(outcomes)))

    def test_a_stop_at_the_set_up_question_writes_no_configuration(self):
        os.remove(os.path.join(self.work, "KALDIX.CFG"))
        for display in (True, False):
            with self.subTest(display=display):
                program = self.launch(display=display, hold_stdin=True)
                xh.wait_for(lambda: "Game Path: " in program.stdout(), "the set-up question")
                program.proc.send_signal(signal.SIGINT)
                code, out, err = program.wait_exit()
                self.assert_ended_by_itself(code, err)
                self.assertEqual(code, 0, out)
                self.assertTrue(out.endswith("Game Path: KALDIX was stopped by SIGINT.\n"
                                             "There were no unsaved changes.\n"), out)
                self.assertFalse(os.path.exists(os.path.join(self.work, "KALDIX.CFG")))


class SizeLimit(StopCase):
    """A stop with an unsaved paint under a file size limit (ulimit -f): the
    recovery file is whole, or there is none and the message says the
    changes are lost; a cut one is never left."""

    def test_a_stop_under_a_file_size_limit(self):
        self.assertGreater(len(self.original), 32 * 1024)
        for limit in (32 * 1024, len(self.original)):
            with self.subTest(limit=limit):
                self.start_main_screen(NAME, file_size_limit=limit)
                self.paint_at(*PAINTED)
                self.program.proc.send_signal(signal.SIGTERM)
                code, out, err = self.program.wait_exit()
                if limit >= len(self.original):
                    self.assert_recovered(code, out, err, "KALDIX was stopped by SIGTERM.")
                    os.remove(os.path.join(self.data_dir, RECOVERY))
                    continue
                self.assert_ended_by_itself(code, err)
                self.assertEqual((code, out), (3, "KALDIX was stopped by SIGTERM.\nERROR: The unsaved "
                                               "changes are lost: no recovery file could be written "
                                               "(File too large)!\n"))
                self.assertEqual(self.data_names(), [NAME])
                self.assertEqual(sorted(os.listdir(self.work)), ["KALDIX.CFG", "kaldix.dat"])
                self.assertTrue(self.read_data_file(NAME) == self.original)


class DisplayLost(StopCase):
    """The X server killed under the program, in a loop of runs: the lost
    display is never a crash."""

    RUNS = int(os.environ.get("KALDIX_DISPLAY_RUNS", "8"))

    def kill_x(self, sig):
        self.x.proc.send_signal(sig)
        self.x.proc.wait()

    def test_killed_x_server_with_an_unsaved_paint(self):
        for run in range(self.RUNS):
            sig = (signal.SIGKILL, signal.SIGTERM)[run % 2]
            with self.subTest(run=run, x_signal=sig.name):
                self.start_x()
                self.start_main_screen(NAME)
                self.paint_at(*PAINTED)
                self.kill_x(sig)
                code, out, err = self.program.wait_exit()
                self.assert_recovered(code, out, err, "KALDIX lost its X display.")
                os.remove(os.path.join(self.data_dir, RECOVERY))

    def test_killed_x_server_without_changes(self):
        for run in range(self.RUNS):
            with self.subTest(run=run):
                self.start_x()
                self.start_main_screen(NAME)
                self.kill_x(signal.SIGKILL)
                code, out, err = self.program.wait_exit()
                self.assert_ended_by_itself(code, err)
                self.assertEqual((code, out), (1, "KALDIX lost its X display.\nThere were no unsaved changes.\n"))
                self.assertEqual(self.data_names(), [NAME])


class ThreeFingers(StopCase):

    def test_control_alt_end_does_not_end_the_program(self):
        self.start_main_screen(NAME)
        for code in (CONTROL_L, ALT_L, END):
            self.addCleanup(self.key_up_quietly, code)
            self.xdotool("keydown", code)
        self.wait_passes(3)
        for code in (END, ALT_L, CONTROL_L):
            self.xdotool("keyup", code)
        self.wait_passes(1)
        self.assertTrue(self.program.running())
        self.key_down("Escape")
        self.assertEqual(self.assert_exits(0), "")


def shared_memory():
    """The kernel's table of System V shared memory segments, a dict a row."""
    with open("/proc/sysvipc/shm") as f:
        columns = f.readline().split()
        return [dict(zip(columns, line.split())) for line in f]


def segments_of(pid, older):
    """The segments a process created: (id, bytes, processes attached). The
    ids in `older` were there before it started: one left behind by an
    earlier process of the same id is not this one's."""
    return [(int(r["shmid"]), int(r["size"]), int(r["nattch"])) for r in shared_memory()
            if int(r["cpid"]) == pid and int(r["shmid"]) not in older]


class SharedMemory(StopCase):
    """The library hands each frame to the X server through a segment of
    shared memory (640x480 at the server's 32 bits a pixel). A segment left
    behind stays until the machine restarts, and past the system's limit of
    segments the library silently goes without: none may outlive the program,
    whether it is killed, stopped or loses its display."""

    def test_no_way_of_ending_leaves_the_segment(self):
        # Quitting and a stop run the library's own shut-down, which detaches
        # the segment and removes it once more.
        ends = (("SIGKILL", lambda: self.program.kill(), -signal.SIGKILL),
                ("SIGTERM", lambda: self.program.proc.send_signal(signal.SIGTERM), 0),
                ("quit with ESC", lambda: self.key_down("Escape"), 0),
                ("the X server killed", lambda: self.x.proc.kill(), 1))
        for what, end, status in ends:
            with self.subTest(what):
                self.start_x()
                older = {int(r["shmid"]) for r in shared_memory()}
                self.start_main_screen(NAME)
                pid = self.program.proc.pid
                segments = segments_of(pid, older)
                self.assertEqual([(size, attached) for _, size, attached in segments],
                                 [(xh.WIDTH * xh.HEIGHT * 4, 2)],
                                 "one segment, held by the program and the X server")
                end()
                code, _, err = self.program.wait_exit()
                self.assertEqual(code, status, err)
                if status >= 0:
                    self.assert_ended_by_itself(code, err)
                # The server lets go of its side once it sees the client gone.
                xh.wait_for(lambda: not any(attached for _, _, attached in segments_of(pid, older)),
                            "the X server to detach the program's segment")
                self.assertEqual(segments_of(pid, older), [], "a segment left behind")


class RecoveryNotice(StopCase):
    """A file with a recovery file beside it loads with a notice until a key;
    the recovery file stays as it is."""

    def setUp(self):
        super().setUp()
        self.recovery = b"kept from an earlier run"
        self.write_data_file(RECOVERY + ".3", self.recovery)

    def go_on_and_quit(self):
        self.press_key_to_go_on()
        self.wait_screen(xh.main_screen_up, "the main screen after the notice")
        self.key_down("Escape")
        self.assert_exits(0)
        self.assertEqual(self.read_data_file(RECOVERY + ".3"), self.recovery)
        self.assertTrue(self.read_data_file(NAME) == self.original)

    def test_notice_at_start_up(self):
        self.launch(NAME)
        self.wait_screen(notice_shown(title_palette()), "the notice over the title picture")
        self.go_on_and_quit()

    def test_notice_after_a_load_from_the_chooser(self):
        self.palette = xh.interface_palette()
        self.start_main_screen()
        self.open_chooser_until()
        self.point_at(300, 104)
        self.key_down("Return")
        try:
            self.wait_screen(notice_shown(self.palette), "the notice over the chooser")
        finally:
            self.key_up("Return")
        self.go_on_and_quit()

    def test_no_notice_for_names_that_only_look_alike(self):
        os.remove(os.path.join(self.data_dir, RECOVERY + ".3"))
        for name in (RECOVERY + ".x", RECOVERY + "d", "x" + RECOVERY):
            self.write_data_file(name, b"")
        os.mkdir(os.path.join(self.data_dir, RECOVERY))
        self.start_main_screen(NAME)
        self.key_down("Escape")
        self.assert_exits(0)


if __name__ == "__main__":
    xh.main()
