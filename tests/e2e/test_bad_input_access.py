"""Bad input that needs more than files: a memory limit, files the program's
user may not read or write, folders and other non-files where files are
expected, city files that lead nowhere through the chooser, and style files
that are links, have a second name or change on disk before they are saved. Each row ends with the
message and exit status it must give, or runs on until ESC quits it; no row
may crash on a signal or hang past the deadline."""

import os
import resource
import shutil
import struct
import subprocess
import tempfile

import xharness as xh

GOOD = bytes(xh.style_file(side_blocks=1, lid_blocks=0, fill=xh.pattern))
NOT_FOUND = "ERROR: %s NOT FOUND!!!\n"
NO_MEMORY = "Not enough memory! HA ;)\n"
NOBODY = 65534


def header(version=325, side=0, lid=0, aux=0, bit=0, size=GOOD):
    """A copy of a good style file with other header words."""
    data = bytearray(size)
    struct.pack_into("<5i", data, 0, version, side, lid, aux, bit)
    return bytes(data)


class Limited(xh.Program):
    """The program started with a preparation of its own process: a memory
    limit, or another user."""

    def __init__(self, args, cwd, env, log_dir, prepare):
        self.out_path = os.path.join(log_dir, "stdout")
        self.err_path = os.path.join(log_dir, "stderr")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([xh.KALDIX] + list(args), cwd=cwd, env=env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         start_new_session=True, preexec_fn=prepare)


def memory_limit(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class Row:
    """One bad input. `prepare(case)` lays out the files; the row then either
    exits with `status` and `message` (a text, or a function of the case that
    gives it; a message ending in "..." is a prefix), or runs on, optionally
    through `then(case)` (for example the file chooser) before ESC quits.
    `loading` bounds the wait for the main screen where the file takes long
    to read (gigabytes, on a machine busy with other tests)."""

    def __init__(self, name, prepare, args=(), status=None, message=None, then=None,
                 process=None, loading=xh.DEADLINE):
        self.name, self.prepare, self.args = name, prepare, list(args)
        self.status, self.message, self.then, self.process = status, message, then, process
        self.loading = loading


def data_file(name, content):
    return lambda case: case.write_data_file(name, content)


def config(content):
    return lambda case: case.write_config(content if isinstance(content, bytes) else content(case))


def both(*steps):
    def run(case):
        for step in steps:
            step(case)
    return run


def unreadable(name):
    def run(case):
        case.write_data_file(name, GOOD)
        os.chmod(os.path.join(case.data_dir, name), 0)
        # The rest of the way must stay open to the program's user.
        for d in (case.tmp, case.work, case.game, case.data_dir):
            os.chmod(d, 0o755)
        for f in os.listdir(case.work):
            os.chmod(os.path.join(case.work, f), 0o644)
    return run


def directory(name):
    return lambda case: os.makedirs(os.path.join(case.data_dir, name))


def game_dir_is_a_file():
    def run(case):
        os.rmdir(case.data_dir)
        with open(case.data_dir, "wb") as f:
            f.write(GOOD)
    return run


def sparse_style(name, size):
    def run(case):
        with open(os.path.join(case.data_dir, name), "wb") as f:
            f.write(GOOD[:52])
            f.truncate(size)
    return run


def chooser_lists(entries):
    """Opens the chooser with L, checks that its frame holds `entries` lines,
    and leaves it with ESC."""
    def run(case):
        frame = case.palette[40]
        bottom = 8 * entries + 101

        def up(s):
            return (xh.close_to(s.pixel(7, 97), frame) and xh.close_to(s.pixel(106, bottom), frame)
                    and not xh.close_to(s.pixel(106, bottom + 8), frame) and not xh.main_screen_up(s))
        case.open_chooser_until(up, "the file chooser with %d entries" % entries)
        # The chooser returns only once ESC is up again.
        case.tap("Escape")
        case.wait_screen(xh.main_screen_up, "the main screen after the chooser")
    return run


def chooser_takes_first():
    """Opens the chooser and takes its first entry with ENTER."""
    def run(case):
        case.open_chooser_until()
        case.point_at(300, 104)
        # Let go by check_row once the row has ended.
        case.key_down("Return")
    return run


def not_writable(name):
    """A style file its user may read but not write: another user's for
    nobody, one without write bits for anyone else (root writes through the
    mode bits, but not through a file that has none)."""
    def run(case):
        unreadable(name)(case)
        os.chmod(os.path.join(case.data_dir, name), 0o644 if os.geteuid() == 0 else 0o444)
    return run


def read_only(name):
    def run(case):
        case.write_data_file(name, GOOD)
        os.chmod(os.path.join(case.data_dir, name), 0o444)
    return run


def linked(name):
    """A style file that is a link into a folder of its own."""
    def run(case):
        elsewhere = os.path.join(case.tmp, "elsewhere")
        os.makedirs(elsewhere, exist_ok=True)
        with open(os.path.join(elsewhere, "real.gry"), "wb") as f:
            f.write(GOOD)
        os.symlink(os.path.join(elsewhere, "real.gry"), os.path.join(case.data_dir, name))
    return run


def hard_linked(name):
    def run(case):
        path = case.write_data_file(name, GOOD)
        os.link(path, os.path.join(case.data_dir, "other.gry"))
    return run


def refused_by(key):
    """The save (S answered Y, or F2) gives a message other than the
    question, which a key press takes away."""
    def run(case):
        if key == "s":
            before = case.answer_question("s", "y")
            release = "y"
        else:
            before = case.grab().region(*xh.MESSAGE_BOX)
            case.key_down(key)
            release = key
        try:
            case.wait_screen(lambda s: case.message_box_shown(s) and s.region(*xh.MESSAGE_BOX) != before,
                             "the message that the file was not saved")
        finally:
            case.key_up(release)
        case.press_key_to_go_on()
        case.wait_screen(lambda s: not case.message_box_shown(s) and xh.main_screen_up(s),
                         "the main screen after the message")
    return run


def saved():
    """S answered Y; the box goes once the save has ended."""
    def run(case):
        case.answer_question("s", "y")
        try:
            case.wait_screen(lambda s: not case.message_box_shown(s) and xh.main_screen_up(s),
                             "the end of the save")
        finally:
            case.key_up("y")
    return run


def changed_on_disk_answered_no(name):
    """Another program writes the file; S answered Y asks a second
    question, and N to it saves nothing."""
    def run(case):
        path = os.path.join(case.data_dir, name)
        theirs = bytearray(GOOD)
        theirs[60] ^= 0xFF
        with open(path, "wb") as f:
            f.write(theirs)
        st = os.stat(path)
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 1000))
        question = case.answer_question("s", "y")
        case.wait_screen(lambda s: case.message_box_shown(s) and s.region(*xh.MESSAGE_BOX) != question,
                         "the second question")
        case.key_up("y")
        case.key_down("n")
        try:
            case.wait_screen(lambda s: not case.message_box_shown(s) and xh.main_screen_up(s),
                             "the main screen after the answer")
        finally:
            case.key_up("n")
        case.assertEqual(case.read_data_file(name), bytes(theirs))
    return run


def empty_folder(folder):
    """Removes what a folder holds; a link is removed, never followed."""
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def holds(what, test):
    return lambda case: case.assertTrue(test(case), what)


def data_names(case):
    return sorted(os.listdir(case.data_dir))


CFG_REFUSED = ("ERROR: KALDIX.CFG is not a file!\nIt is %s; remove it or start KALDIX in "
               "another directory.\n\n")
DAT_REFUSED = ("ERROR: kaldix.dat is not a file!\nIt is %s; KALDIX needs its datafile "
               "'kaldix.dat' in this directory.\n\n")
KINDS = {"fifo": "a named pipe (FIFO)", "folder": "a folder", "device": "a device"}


def special_in_work(name, kind):
    """Puts a named pipe, a folder or a link to a device where the working
    folder's KALDIX.CFG or kaldix.dat is."""
    def run(case):
        path = os.path.join(case.work, name)
        os.remove(path)
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "folder":
            os.makedirs(path)
        else:
            os.symlink("/dev/zero", path)
    return run


def shot_names_taken(case):
    os.makedirs(os.path.join(case.work, "snap0.pcx"))
    os.symlink("nowhere.pcx", os.path.join(case.work, "snap1.pcx"))


def shot_past_taken_names():
    """F11 writes snap2.pcx and leaves the folder and the dangling link alone."""
    def whole_picture(path):
        try:
            width, height, pixels, palette = xh.read_pcx(path)
        except (OSError, ValueError, IndexError):
            return False
        return (width, height) == (640, 480) and len(pixels) == 640 * 480

    def run(case):
        picture = os.path.join(case.work, "snap2.pcx")
        case.key_down("F11")
        try:
            xh.wait_for(lambda: whole_picture(picture), "a whole snap2.pcx")
        finally:
            case.key_up("F11")
        case.assertTrue(os.path.isdir(os.path.join(case.work, "snap0.pcx")))
        case.assertEqual(os.listdir(os.path.join(case.work, "snap0.pcx")), [])
        case.assertEqual(os.readlink(os.path.join(case.work, "snap1.pcx")), "nowhere.pcx")
        case.assertFalse(os.path.lexists(os.path.join(case.work, "nowhere.pcx")))
        # The busy message goes with the next frame; a failure would stay up.
        case.wait_screen(lambda s: not case.message_box_shown(s), "no failed picture reported")
    return run


VIEW_BYTE = 52 + 5 * 256 + 5       # the byte at (5, 5) of the view of a freshly loaded file
OTHER = bytearray(GOOD)
OTHER[VIEW_BYTE] ^= 0xFF
OTHER = bytes(OTHER)


def backslash_and_dos_reading(case):
    """a\\b.gry, and the file its DOS reading a/b.gry would name."""
    case.write_data_file("a\\b.gry", GOOD)
    os.makedirs(os.path.join(case.data_dir, "a"))
    case.write_data_file("a/b.gry", OTHER)


def take_first_and_see(content):
    """Takes the chooser's first entry and waits until the view shows `content`."""
    def run(case):
        chooser_takes_first()(case)
        # A file taken in the chooser is shown in its own palette, the pointer too.
        case.palette = xh.style_palette(content)
        case.assertFalse(xh.close_to(case.palette[content[VIEW_BYTE]], case.palette[OTHER[VIEW_BYTE]]))
        try:
            case.wait_screen(lambda s: xh.main_screen_up(s) and xh.close_to(
                s.pixel(5, 5), case.palette[content[VIEW_BYTE]]), "the listed file in the view")
        finally:
            case.key_up("Return")
    return run


def backslash_entry_loaded_and_saved():
    def run(case):
        take_first_and_see(GOOD)(case)
        # A paint at (5, 5) in colour 32, then the save over the original.
        case.point_at(5, 5)
        case.mouse_down()
        try:
            case.wait_passes(1)
        finally:
            case.mouse_up()
        case.point_at(*xh.PARK)
        case.answer_question("s", "y")
        try:
            xh.wait_for(lambda: case.read_data_file("a\\b.gry")[VIEW_BYTE] == 32,
                        "the paint saved into a\\b.gry")
            case.wait_screen(lambda s: not case.message_box_shown(s), "the save to end")
        finally:
            case.key_up("y")
        case.assertEqual(case.read_data_file("a/b.gry"), OTHER)
        case.assertEqual(sorted(os.listdir(case.data_dir)), ["a", "a\\b.gry"])
    return run


def second_spelling(spelling, name, content):
    def run(case):
        folder = os.path.join(case.game, spelling)
        os.makedirs(folder)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    return run


def only_lower_case_folder(case):
    os.rename(case.data_dir, os.path.join(case.game, "gtadata"))
    with open(os.path.join(case.game, "gtadata", "lower.gry"), "wb") as f:
        f.write(GOOD)


THREE_GIB = 3 << 30


def sparse_style_with_palette(name, size):
    """A style file of no blocks whose palette follows its header, then holes
    up to `size` bytes."""
    def run(case):
        with open(os.path.join(case.data_dir, name), "wb") as f:
            f.write(struct.pack("<13i", 325, 0, 0, 0, 0, 768, 0, 0, 0, 0, 0, 0, 0))
            f.write(bytes(v for entry in xh.distinct_palette() for v in entry))
            f.truncate(size)
    return run


def mouse_pos_past_3_gib():
    """Learns the font from the panel at known offsets, scrolls to the end of
    the file and reads the offset under the pointer there."""
    def run(case):
        case.palette = xh.distinct_palette()
        text = case.palette[40]
        glyphs = xh.Glyphs()
        x, rows = xh.STATUS_X, xh.STATUS_ROWS
        s = case.grab()
        glyphs.learn(s, "ScreenPos:52", x, rows["ScreenPos"], text)
        for px, py in ((149, 399), (254, 264)):
            case.point_at(px, py)
            glyphs.learn(case.grab(), "MousePos:%d  MouseSpeed:6" % (py * 256 + 52 + px), x,
                         rows["MousePos"], text)
        end = "ScreenPos:%d" % THREE_GIB
        case.mouse_move(100, 479)
        case.key_down("Down")
        try:
            case.wait_screen(lambda s: glyphs.read(s, x, rows["ScreenPos"], text, len(end)) == end,
                             "the view at the end of the file", timeout=240)
        finally:
            case.key_up("Down")
        # Off the edge the view may rebound a row or two: the offset is read
        # against the position shown in the same frame.
        case.point_at(255, 468)
        s = case.grab()
        shown = glyphs.read(s, x, rows["ScreenPos"], text, len(end) + 1)
        case.assertRegex(shown, r"^ScreenPos:\d{10} $")
        position = int(shown[len("ScreenPos:"):])
        case.assertGreater(position, THREE_GIB - 256 * 64)
        want = "MousePos:%d  MouseSpeed:6 " % (position + 468 * 256 + 255)
        case.assertEqual(glyphs.read(s, x, rows["MousePos"], text, len(want)), want)
    return run


ROWS = [
    Row("style file larger than the memory the program may take", sparse_style("huge.gry", 1 << 30),
        ["huge.gry"], 1, NO_MEMORY, process=memory_limit(640 << 20)),
    Row("most negative header words", data_file("min.gry", header(side=-0x80000000, lid=-0x80000000,
                                                               aux=-0x80000000, bit=-0x80000000)),
        ["min.gry"]),
    Row("city file naming a missing style file", data_file("town.cmp", xh.city_file(7)),
        status=1, message=lambda case: NOT_FOUND % case.dos_path("style007.gry"),
        then=chooser_takes_first()),
    Row("city file cut short", data_file("town.cmp", xh.city_file(1)[:4]),
        status=1, message=lambda case: "ERROR: %s is not a real .CMP file!\n" % case.dos_path("town.cmp"),
        then=chooser_takes_first()),
    Row("empty KALDIX.CFG and no file named", config(b""), then=chooser_lists(0)),
    Row("unreadable style file", unreadable("locked.gry"), ["locked.gry"],
        1, lambda case: NOT_FOUND % case.dos_path("locked.gry"), process=as_nobody),
    Row("unreadable files in the chooser", both(unreadable("locked.gry"), unreadable("locked.cmp")),
        then=chooser_lists(2), process=as_nobody),
    Row("unreadable city file taken in the chooser", unreadable("locked.cmp"),
        status=1, message=lambda case: NOT_FOUND % case.dos_path("locked.cmp"),
        then=chooser_takes_first(), process=as_nobody),
    Row("folders named like style and city files in the chooser",
        both(directory("dir.gry"), directory("dir.cmp"), data_file("real.gry", GOOD)),
        then=chooser_lists(1)),
    Row("data directory that is a file", game_dir_is_a_file(), ["style001.gry"],
        1, lambda case: NOT_FOUND % case.dos_path("style001.gry")),
    Row("data directory that is a file, in the chooser", game_dir_is_a_file(), then=chooser_lists(0)),
    Row("style file saved by a user who may not write it", not_writable("locked.gry"), ["locked.gry"],
        then=both(refused_by("s"), holds("the file is unchanged",
                                         lambda case: case.read_data_file("locked.gry") == GOOD)),
        process=as_nobody),
    Row("style file without write bits saved", read_only("locked.gry"), ["locked.gry"],
        then=both(refused_by("s"), holds("the file is unchanged",
                                         lambda case: case.read_data_file("locked.gry") == GOOD))),
    Row("temp.gry without write bits written by F2", both(data_file("real.gry", GOOD), read_only("temp.gry")),
        ["real.gry"], then=both(refused_by("F2"), holds("temp.gry is unchanged",
                                                        lambda case: case.read_data_file("temp.gry") == GOOD))),
    Row("style file that is a link, saved", linked("link.gry"), ["link.gry"],
        then=both(saved(), holds("the link stays a link",
                                 lambda case: os.path.islink(os.path.join(case.data_dir, "link.gry"))),
                  holds("nothing else in the folder", lambda case: data_names(case) == ["link.gry"]))),
    Row("style file with a second name, saved", hard_linked("style001.gry"), ["style001.gry"],
        then=both(saved(), holds("both names stay one file",
                                 lambda case: os.stat(os.path.join(case.data_dir, "style001.gry")).st_nlink == 2),
                  holds("nothing else in the folder",
                        lambda case: data_names(case) == ["other.gry", "style001.gry"]))),
    Row("style file changed on disk since the load, saved", data_file("style001.gry", GOOD), ["style001.gry"],
        then=changed_on_disk_answered_no("style001.gry")),
]
ROWS += [Row("KALDIX.CFG that is %s" % KINDS[kind], special_in_work("KALDIX.CFG", kind), ["style001.gry"],
             1, CFG_REFUSED % KINDS[kind]) for kind in ("fifo", "folder", "device")]
ROWS += [Row("kaldix.dat that is %s" % KINDS[kind], special_in_work("kaldix.dat", kind), ["style001.gry"],
             1, DAT_REFUSED % KINDS[kind]) for kind in ("fifo", "folder", "device")]
ROWS += [
    Row("snapshot names taken by a folder and by a dangling link", shot_names_taken,
        then=shot_past_taken_names()),
    Row("chooser entry with a backslash, beside the file its DOS reading names",
        backslash_and_dos_reading, then=backslash_entry_loaded_and_saved()),
    Row("data folder spelt GTADATA and gtadata", both(data_file("upper.gry", GOOD),
                                                      second_spelling("gtadata", "lower.gry", OTHER)),
        then=take_first_and_see(GOOD)),
    Row("data folder spelt only gtadata", only_lower_case_folder, then=take_first_and_see(GOOD)),
    Row("3 GiB style file: the offset under the pointer at its end",
        sparse_style_with_palette("big.gry", THREE_GIB), ["big.gry"], then=mouse_pos_past_3_gib(),
        loading=120),
]


class BadInputBeyondFiles(xh.KaldixCase):

    def reset(self):
        """An empty data directory, the normal configuration file and
        datafile, and no pictures."""
        for d in (self.tmp, self.work, self.game, self.data_dir):
            if os.path.isdir(d):
                os.chmod(d, 0o700)
        empty_folder(self.game)
        os.makedirs(self.data_dir)
        empty_folder(self.work)
        shutil.copy(xh.DATAFILE, os.path.join(self.work, "kaldix.dat"))
        self.write_config(self.game.encode())
        self.palette = xh.interface_palette()

    def launch_row(self, row):
        if row.process is None:
            return self.launch(*row.args)
        env = dict(os.environ, DISPLAY=self.x.display)
        self.program = Limited(row.args, self.work, env, tempfile.mkdtemp(prefix="run-", dir=self.tmp),
                               row.process)
        self.addCleanup(self.program.stop)
        return self.program

    def check_row(self, row):
        row.prepare(self)
        program = self.launch_row(row)
        if row.then is not None or row.status is None:
            self.wait_screen(xh.main_screen_up, "the main screen", row.loading)
        if row.then is not None:
            row.then(self)
        if row.status is None:
            self.key_down("Escape")
            try:
                status, out, err = program.wait_exit()
            finally:
                self.key_up("Escape")
            self.assertGreaterEqual(status, 0, "killed by signal %d; stderr %r" % (-status, err))
            self.assertEqual((status, out), (0, ""), "it should have run on until ESC; stderr %r" % err)
            return
        status, out, err = program.wait_exit()
        self.assertGreaterEqual(status, 0, "killed by signal %d; stderr %r" % (-status, err))
        expected = row.message(self) if callable(row.message) else row.message
        self.assertEqual(status, row.status, "stdout %r, stderr %r" % (out, err))
        if expected.endswith("..."):
            self.assertTrue(out.startswith(expected[:-3]), "stdout %r" % out)
        else:
            self.assertEqual(out, expected)

    def assert_nothing_left(self, program):
        """No process of the program's (a trial load, say) outlives it: the
        program runs in a session of its own, which must be empty once it ended."""
        xh.wait_for(lambda: not xh.session_processes(program.proc.pid),
                    "the program's processes to end")

    def test_every_row(self):
        self.start_x()
        root = os.geteuid() == 0
        for row in ROWS:
            with self.subTest(row.name):
                if row.process is as_nobody and not root:
                    # Without root the files are unreadable to this user already.
                    row.process = None
                self.reset()
                try:
                    self.check_row(row)
                finally:
                    self.program.stop()
                    self.assert_nothing_left(self.program)
                    for key in ("Return", "Escape", "l"):
                        self.key_up_quietly(key)


if __name__ == "__main__":
    xh.main()
