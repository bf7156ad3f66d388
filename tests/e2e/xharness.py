"""Runs the real kaldix program under a virtual X server and drives it with X input.

Each test gets its own Xvfb (the server picks a free display itself), its own
temporary working folder with kaldix.dat and a KALDIX.CFG that points at a
temporary game directory, and the program started there. Everything the test
starts is ended by process group in the cleanup, also when the test fails:
with SIGTERM, as a user ends a program (SIGKILL only past a deadline), so a
program ended with unsaved changes writes its recovery file into the test's
own folders, which go with the test.

Synchronisation is always by polling the screen, a file or the process against
a deadline; the deadline is only a bound for failures. X requests of the
tests' own (XTEST key presses, the close-box message) go through the Xlib
module (python3-xlib); the resource datafile is unpacked with the library's
`dat` utility.
"""

import array
import io
import os
import resource
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from Xlib import X
from Xlib import display as xdisplay
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

# The server, the deadline and the main-screen check are shared with the
# benchmark and the README's pictures; the tests use them through this module.
from xscreen import (DEADLINE, DIVIDER_X, HEIGHT, WIDTH, XServer, die_with_the_test, kill_group,
                     main_screen_up, stop_group)

BUILD_DIR = os.environ.get("KALDIX_BUILD_DIR", "")
KALDIX = os.path.join(BUILD_DIR, "kaldix")
DATAFILE = os.path.join(BUILD_DIR, "kaldix.dat")



class NotAScaledFrame(AssertionError):
    """A grab of a scaled window that is no frame blown up square by square."""


def wait_for(predicate, what, timeout=DEADLINE, interval=0.02):
    """Polls predicate until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# ---------------------------------------------------------------------------
# Game files, laid out as the game lays them out
# ---------------------------------------------------------------------------

def distinct_palette():
    """256 entries (0..63 each) that all differ from one another."""
    return [(n % 64, n // 4, (n * 7) % 64) for n in range(256)]


def style_file(side_blocks=4, lid_blocks=4, aux_blocks=0, anim_size=0,
               sprite_graphics_size=0, fill=None, palette=None, version=325):
    """A style file (.gry): a 52-byte header of 13 little-endian words, the
    blocks (64x64, four abreast, padded to a multiple of four), the animation
    stretch, the 768-byte palette and the sprite graphics. `fill(offset)` gives
    the byte at each file offset from 52 up to the palette."""
    blocks = side_blocks + lid_blocks + aux_blocks
    padded = (blocks + 3) // 4 * 4
    palette_at = 52 + 4096 * padded + anim_size
    size = palette_at + 768 + sprite_graphics_size
    data = bytearray(size)
    struct.pack_into("<13i", data, 0, version, side_blocks * 4096, lid_blocks * 4096,
                     aux_blocks * 4096, anim_size, 768, 0, 0, 0, 0, 0,
                     sprite_graphics_size, 0)
    if fill:
        for n in range(52, palette_at):
            data[n] = fill(n) & 255
    for n, (r, g, b) in enumerate(palette or distinct_palette()):
        data[palette_at + 3 * n:palette_at + 3 * n + 3] = bytes((r, g, b))
    return data


def style_palette(style):
    """The palette stored in a style file: `style` is the file's bytes, or its
    path, of which only the header and the palette are read (a large file
    need not be held whole)."""
    with open(style, "rb") if isinstance(style, str) else io.BytesIO(style) as f:
        side, lid, aux, anim = struct.unpack_from("<4i", f.read(52), 4)
        blocks = (side >> 12) + (lid >> 12) + (aux >> 12)
        f.seek(52 + 4096 * ((blocks + 3) // 4 * 4) + anim)
        data = f.read(768)
    return [tuple(data[3 * n:3 * n + 3]) for n in range(256)]


def city_file(style_number, map_bytes=64):
    """A city file (.cmp): version 331, the signed style number, the map."""
    return struct.pack("<ib", 331, style_number) + bytes(map_bytes)


def pattern(n):
    """Block bytes that change along every row and column, never 0."""
    return (n * 7 + n // 256 * 3) % 255 + 1


def view_offset(x, y):
    """The file offset of the byte at (x, y) of the view at its home."""
    return 52 + 256 * y + x


def block_offset(x, y, scrpos=52):
    """The file offset of the 64x64 block under (x, y) of the view scrolled to `scrpos`."""
    return scrpos + 256 * (y // 64 * 64) + x // 64 * 64


# ---------------------------------------------------------------------------
# The resource datafile's interface palette (object 2)
# ---------------------------------------------------------------------------

def datafile_objects(path=DATAFILE):
    """The root objects of an Allegro datafile as (type, bytes) pairs. The
    library's own `dat` utility unpacks a copy of the file (no compression,
    no grabber bookkeeping), whose chunks are then read as they lie."""
    state = os.stat(path)
    key = (path, state.st_mtime_ns, state.st_size)
    if key not in _unpacked:
        _unpacked[key] = _unpack_datafile(path)
    return list(_unpacked[key])


_unpacked = {}


def _unpack_datafile(path):
    with tempfile.TemporaryDirectory(prefix="kaldix-dat-") as folder:
        copy = os.path.join(folder, "copy.dat")
        shutil.copy(path, copy)
        subprocess.run(["dat", "-c0", "-s1", copy], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=DEADLINE)
        with open(copy, "rb") as f:
            raw = f.read()
    if raw[:8] != b"slh.ALL.":
        raise ValueError("%s is not a datafile" % path)
    body = raw[4:]
    (count,) = struct.unpack_from(">i", body, 4)
    pos = 8
    objects = []
    for _ in range(count):
        while body[pos:pos + 4] == b"prop":
            (size,) = struct.unpack_from(">i", body, pos + 8)
            pos += 12 + size
        kind = body[pos:pos + 4].decode("latin-1")
        packed, unpacked = struct.unpack_from(">ii", body, pos + 4)
        pos += 12
        if packed != unpacked:
            raise ValueError("%s: dat left object %d packed" % (path, len(objects)))
        objects.append((kind, body[pos:pos + packed]))
        pos += packed
    return objects


def write_datafile(path, objects):
    """Writes an unpacked datafile holding (type, bytes) objects, without properties."""
    body = b"ALL." + struct.pack(">i", len(objects))
    for kind, chunk in objects:
        body += kind.encode("latin-1") + struct.pack(">ii", len(chunk), len(chunk)) + chunk
    with open(path, "wb") as f:
        f.write(b"slh." + body)


def interface_palette():
    kind, chunk = datafile_objects()[2]
    assert kind == "PAL ", "object 2 of kaldix.dat is %r, not a palette" % kind
    return [tuple(chunk[4 * n:4 * n + 3]) for n in range(256)]


def widened(v):
    """A 6-bit component as an 8-bit one: its bits repeated into the low bits."""
    return v << 2 | v >> 4


def close_to(rgb, entry):
    """Whether a screen colour shows a 0..63 palette entry (scaled to 0..255)."""
    return all(abs(c - v * 255 / 63) <= 2 for c, v in zip(rgb, entry))


# ---------------------------------------------------------------------------
# PCX pictures, read independently of the program's library
# ---------------------------------------------------------------------------

def read_pcx(path):
    """Returns (width, height, palette indices row by row, 256 palette entries 0..255)."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[0] != 10 or raw[2] != 1:
        raise ValueError("%s is not a run-length PCX file" % path)
    bits = raw[3]
    xmin, ymin, xmax, ymax = struct.unpack_from("<4H", raw, 4)
    planes = raw[65]
    (line_bytes,) = struct.unpack_from("<H", raw, 66)
    if bits != 8 or planes != 1:
        raise ValueError("%s is not a 256-colour PCX file (%d bits, %d planes)" % (path, bits, planes))
    width, height = xmax - xmin + 1, ymax - ymin + 1
    pos = 128
    rows = bytearray()
    for _ in range(height):
        line = bytearray()
        while len(line) < line_bytes:
            c = raw[pos]
            pos += 1
            if c & 0xC0 == 0xC0:
                line += bytes([raw[pos]]) * (c & 0x3F)
                pos += 1
            else:
                line.append(c)
        rows += line[:width]
    tail = raw[-769:]
    if tail[0] != 12:
        raise ValueError("%s has no 256-colour palette" % path)
    palette = [tuple(tail[1 + 3 * n:4 + 3 * n]) for n in range(256)]
    return width, height, bytes(rows), palette


# ---------------------------------------------------------------------------
# The screen
# ---------------------------------------------------------------------------

class Screen:
    """A grab of the whole X screen as 640x480 RGB."""

    def __init__(self, rgb):
        if len(rgb) != WIDTH * HEIGHT * 3:
            raise ValueError("screen grab of %d bytes" % len(rgb))
        self.rgb = rgb

    def pixel(self, x, y):
        at = 3 * (y * WIDTH + x)
        return tuple(self.rgb[at:at + 3])

    def region(self, x0, y0, x1, y1):
        """The pixels of a rectangle with both corners included, row by row."""
        return b"".join(self.rgb[3 * (y * WIDTH + x0):3 * (y * WIDTH + x1 + 1)]
                        for y in range(y0, y1 + 1))

    def column(self, x, y0=0, y1=HEIGHT - 1):
        return [self.pixel(x, y) for y in range(y0, y1 + 1)]

    def blank(self, x0, y0, x1, y1):
        return not any(self.region(x0, y0, x1, y1))

    def colours(self, x0, y0, x1, y1):
        r = self.region(x0, y0, x1, y1)
        return {r[i:i + 3] for i in range(0, len(r), 3)}


XK_SHIFT_R = 0xFFE2

# Where the program draws its fixed furniture (the divider: DIVIDER_X).
BANNER = (330, 0, 565, 19)
MESSAGE_BOX = (296, 96, 520, 116)   # inside the box at (295, 95), around both text lines
PARK = (610, 250)                   # a pointer position clear of the view, the buttons and the box


_pointer = []


def pointer_sprite():
    """Object 0 of kaldix.dat: (width, height, 8-bit pixels)."""
    if not _pointer:
        kind, chunk = datafile_objects()[0]
        bits, w, h = struct.unpack_from(">hhh", chunk, 0)
        assert kind == "BMP " and bits == 8, (kind, bits)
        _pointer.append((w, h, chunk[6:6 + w * h]))
    return _pointer[0]


def pointer_shown_at(s, x, y, palette):
    """Whether the program's pointer sprite is drawn with its point at (x, y)."""
    w, h, pixels = pointer_sprite()
    for sy in range(h):
        for sx in range(w):
            c = pixels[sy * w + sx]
            px, py = x - 9 + sx, y - 9 + sy
            if c and 0 <= px < WIDTH and 0 <= py < HEIGHT and not close_to(s.pixel(px, py), palette[c]):
                return False
    return True


# The status panel: rows of the 8x8 font from x 260, one every 8 lines.
STATUS_X = 260
STATUS_ROWS = {"File": 400, "Colour": 408, "ScreenPos": 416, "MousePos": 424, "boxx": 432}


def glyph_at(s, x, y, colour):
    """The 8x8 cell at (x, y) as the set of its pixels in `colour`."""
    return frozenset((i, j) for j in range(8) for i in range(8) if close_to(s.pixel(x + i, y + j), colour))


class Glyphs:
    """The shapes of the program's 8x8 font, learnt from text the program has
    drawn where the test knows what it says; then reads other text with them."""

    def __init__(self):
        self.shapes = {}

    def learn(self, s, text, x, y, colour):
        for k, ch in enumerate(text):
            self.shapes[glyph_at(s, x + 8 * k, y, colour)] = ch

    def read(self, s, x, y, colour, length):
        """`length` characters from (x, y); an unknown shape reads as '?'."""
        return "".join(self.shapes.get(glyph_at(s, x + 8 * k, y, colour), "?") for k in range(length))


def session_processes(session):
    """The ids of the live processes of a session (the program's children
    included: the program is started in a session of its own)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, "rb") as f:
                stat = f.read().decode("latin-1")
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[3]) == session and fields[0] != "Z":
            found.append(int(entry))
    return found


# ---------------------------------------------------------------------------
# Processes
# ---------------------------------------------------------------------------

class Program:
    """The running kaldix, with its output going to files. With
    file_size_limit, it runs under that limit (ulimit -f, in bytes); with
    hold_stdin, its standard input is a pipe that stays open and empty."""

    def __init__(self, args, cwd, env, stdin_bytes, log_dir, program=KALDIX, file_size_limit=None,
                 hold_stdin=False):
        self.out_path = os.path.join(log_dir, "stdout")
        self.err_path = os.path.join(log_dir, "stderr")
        stdin = subprocess.PIPE if stdin_bytes is not None or hold_stdin else subprocess.DEVNULL

        def before_exec():
            die_with_the_test()
            if file_size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([program] + list(args), cwd=cwd, env=env, stdin=stdin,
                                         stdout=out, stderr=err, start_new_session=True,
                                         preexec_fn=before_exec)
        if stdin_bytes is not None:
            try:
                self.proc.stdin.write(stdin_bytes)
                self.proc.stdin.close()
            except BrokenPipeError:
                pass

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=DEADLINE):
        """Returns (exit status, stdout, stderr); a signal is -signal."""
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("kaldix did not end within %.0f s" % timeout)
        return self.proc.returncode, self.stdout(), self.stderr()

    def stdout(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("latin-1")

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("latin-1")

    def stop(self):
        """SIGTERM, and SIGKILL should the program still run at the deadline."""
        stop_group(self.proc)
        if self.proc.stdin:
            self.proc.stdin.close()

    def kill(self):
        """SIGKILL, for the tests of a program that dies."""
        kill_group(self.proc)
        if self.proc.stdin:
            self.proc.stdin.close()


# ---------------------------------------------------------------------------
# The test case
# ---------------------------------------------------------------------------

class KaldixCase(unittest.TestCase):
    """A fresh working folder and game directory per test; an X server on demand."""

    def setUp(self):
        if not os.path.isfile(KALDIX) or not os.path.isfile(DATAFILE):
            self.fail("KALDIX_BUILD_DIR must name a build with kaldix and kaldix.dat (is %r)" % BUILD_DIR)
        self.tmp = tempfile.mkdtemp(prefix="kaldix-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.work = os.path.join(self.tmp, "work")
        self.game = os.path.join(self.tmp, "game") + "/"
        self.data_dir = os.path.join(self.game, "GTADATA")
        # Where a save that writes a file in place keeps the old bytes meanwhile.
        self.cache = os.path.join(self.tmp, "cache")
        os.makedirs(self.work)
        os.makedirs(self.data_dir)
        shutil.copy(DATAFILE, os.path.join(self.work, "kaldix.dat"))
        self.write_config(self.game.encode())
        self.x = None
        self.program = None
        # Where the frame lies on the X screen and the factor it is shown at:
        # screen grabs, pointer moves and pointer positions are all in the
        # frame's 640x480 pixels.
        self.frame_origin = (0, 0)
        self.frame_factor = 1
        self.connection = None
        # The palette on screen: the interface palette unless a test starts with a file.
        self.palette = interface_palette()

    # ---- files ------------------------------------------------------------

    def write_config(self, content):
        with open(os.path.join(self.work, "KALDIX.CFG"), "wb") as f:
            f.write(content)

    def game_on_small_tmpfs(self, size):
        """Moves the game directory onto a tmpfs of `size` bytes of its own,
        with an empty GTADATA; skips the test where no tmpfs can be mounted."""
        mount_point = os.path.join(self.tmp, "small")
        os.makedirs(mount_point)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", mount_point],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (needs root and a kernel that allows it)")
        self.addCleanup(subprocess.run, ["umount", "-l", mount_point])
        self.game = mount_point + "/"
        self.data_dir = os.path.join(mount_point, "GTADATA")
        os.makedirs(self.data_dir)
        self.write_config(self.game.encode())

    def read_work_file(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def write_data_file(self, name, content):
        path = os.path.join(self.data_dir, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def read_data_file(self, name):
        with open(os.path.join(self.data_dir, name), "rb") as f:
            return f.read()

    def skip_unless_immutable_works(self):
        """chattr +i binds root too, who writes through read-only mode bits;
        skips the test where the file system or the user cannot set it."""
        probe = os.path.join(self.tmp, "probe")
        open(probe, "wb").close()
        if subprocess.run(["chattr", "+i", probe], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("chattr +i does not work on this file system (or without root)")
        subprocess.run(["chattr", "-i", probe], check=True)

    def make_immutable(self, path):
        self.addCleanup(subprocess.run, ["chattr", "-i", path])
        subprocess.run(["chattr", "+i", path], check=True)

    def dos_path(self, name):
        """The path the program builds for a data file, as its messages show it."""
        return "%sGTADATA\\%s" % (self.game, name)

    def lone_program(self):
        """A copy of kaldix in a folder of its own, with no datafile beside
        it nor in a share folder next to it."""
        folder = tempfile.mkdtemp(prefix="bin-", dir=self.tmp)
        copy = os.path.join(folder, "kaldix")
        shutil.copy(KALDIX, copy)
        return copy

    # ---- X server and program ----------------------------------------------

    def start_x(self, size=(WIDTH, HEIGHT)):
        self.x = XServer(os.path.join(self.tmp, "xvfb.log"), size)
        self.addCleanup(self.x.stop)
        self.connection = None
        return self.x

    def x_connection(self):
        """An Xlib connection of the test's own to its X server."""
        if self.connection is None:
            self.connection = xdisplay.Display(self.x.display)
            self.addCleanup(self.close_x_connection)
        return self.connection

    def close_x_connection(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None

    def make_work_dir(self, config):
        """Another working folder with kaldix.dat and a KALDIX.CFG of these bytes."""
        work = tempfile.mkdtemp(prefix="work-", dir=self.tmp)
        shutil.copy(DATAFILE, os.path.join(work, "kaldix.dat"))
        with open(os.path.join(work, "KALDIX.CFG"), "wb") as f:
            f.write(config)
        return work

    def launch(self, *args, display=True, display_name=None, stdin_bytes=None, cwd=None,
               program=KALDIX, file_size_limit=None, hold_stdin=False):
        """Starts kaldix (or another copy of it) in the working folder (or cwd):
        with display, on this test's X server; with display_name, on that
        display; else with no DISPLAY. The rest as for Program."""
        env = dict(os.environ, XDG_CACHE_HOME=self.cache)
        env.pop("DISPLAY", None)
        if display_name:
            env["DISPLAY"] = display_name
        elif display:
            if self.x is None:
                self.start_x()
            env["DISPLAY"] = self.x.display
        log_dir = tempfile.mkdtemp(prefix="run-", dir=self.tmp)
        self.program = Program(args, cwd or self.work, env, stdin_bytes, log_dir, program,
                               file_size_limit, hold_stdin)
        self.addCleanup(self.program.stop)
        return self.program

    def run_text(self, *args, display_name=None, stdin_bytes=None, cwd=None, program=KALDIX):
        """Runs kaldix without an X server to its end; returns (status, stdout, stderr)."""
        return self.launch(*args, display=False, display_name=display_name,
                           stdin_bytes=stdin_bytes, cwd=cwd, program=program).wait_exit()

    def start_main_screen(self, *args, cwd=None, program=KALDIX, file_size_limit=None):
        """Starts kaldix on X and waits until its main screen is on view."""
        program = self.launch(*args, cwd=cwd, program=program, file_size_limit=file_size_limit)
        self.wait_screen(main_screen_up, "the main screen")
        return program

    def assert_exits(self, status, timeout=DEADLINE):
        code, out, err = self.program.wait_exit(timeout)
        self.assertEqual(code, status, "exit status; stdout %r, stderr %r" % (out, err))
        return out

    # ---- screen -------------------------------------------------------------

    def grab(self):
        if self.frame_factor != 1 or self.frame_origin != (0, 0) or self.x.size != (WIDTH, HEIGHT):
            return self.grab_scaled()
        path = os.path.join(self.tmp, "grab.rgb")
        subprocess.run(["import", "-display", self.x.display, "-window", "root", "-depth", "8",
                        "rgb:" + path], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=DEADLINE)
        with open(path, "rb") as f:
            return Screen(f.read())

    def grab_scaled(self):
        """The frame as a window at frame_origin shows it at frame_factor:
        every square of frame_factor x frame_factor screen pixels must be of
        one colour (else NotAScaledFrame fails the test), and the frame is
        their colours."""
        f = self.frame_factor
        x0, y0 = self.frame_origin
        root = self.x_connection().screen().root
        data = root.get_image(x0, y0, WIDTH * f, HEIGHT * f, X.ZPixmap, 0xFFFFFFFF).data
        stride = WIDTH * f * 4
        rgb = bytearray()
        for y in range(HEIGHT):
            first = data[y * f * stride:(y * f + 1) * stride]
            for k in range(1, f):
                if data[(y * f + k) * stride:(y * f + k + 1) * stride] != first:
                    raise NotAScaledFrame("screen row %d differs from row %d of its frame row %d"
                                         % (y0 + y * f + k, y0 + y * f, y))
            pixels = array.array("I", first)
            row = pixels[0::f]
            for k in range(1, f):
                if pixels[k::f] != row:
                    raise NotAScaledFrame("frame row %d is not %d screen pixels to a pixel" % (y, f))
            # 32-bit pixels, blue in the lowest byte.
            b = row.tobytes()
            line = bytearray(3 * WIDTH)
            line[0::3], line[1::3], line[2::3] = b[2::4], b[1::4], b[0::4]
            rgb += line
        return Screen(bytes(rgb))

    def to_screen(self, x, y):
        """The X screen's pixel inside frame pixel (x, y), off its top-left
        corner when the factor allows, so that the program must round down."""
        f = self.frame_factor
        return self.frame_origin[0] + x * f + f // 2, self.frame_origin[1] + y * f + f // 2

    def wait_screen(self, predicate, what, timeout=DEADLINE):
        """Grabs the screen until predicate(screen) holds; returns that grab.
        Fails at once if the program ends meanwhile."""
        found = []

        def check():
            if self.program is not None and not self.program.running():
                raise AssertionError("kaldix ended (status %s) while waiting for %s; stdout %r"
                                     % (self.program.proc.returncode, what, self.program.stdout()))
            s = self.grab()
            if predicate(s):
                found.append(s)
                return True
            return False

        wait_for(check, what, timeout, interval=0)
        return found[0]

    def message_box_shown(self, s):
        return not s.blank(*MESSAGE_BOX)

    def wait_passes(self, steps=2):
        """Waits until the program has run passes after this call: the title
        banner's colour steps once every 8 passes, so `steps` changes of the
        banner seen after the first grab prove that many steps of 8 passes."""
        seen = self.grab().region(*BANNER)
        for _ in range(steps):
            previous = seen

            def changed(s):
                return s.region(*BANNER) != previous

            seen = self.wait_screen(changed, "the title banner to step its colour").region(*BANNER)

    # ---- input ----------------------------------------------------------------

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.x.display)
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=DEADLINE)

    def key_down(self, *names):
        for name in names:
            self.xdotool("keydown", name)

    def key_up(self, *names):
        for name in names:
            self.xdotool("keyup", name)

    def pointer_location(self):
        env = dict(os.environ, DISPLAY=self.x.display)
        out = subprocess.run(["xdotool", "getmouselocation"], env=env, check=True,
                             stdout=subprocess.PIPE, timeout=DEADLINE).stdout.decode()
        fields = dict(f.split(":", 1) for f in out.split())
        return ((int(fields["x"]) - self.frame_origin[0]) // self.frame_factor,
                (int(fields["y"]) - self.frame_origin[1]) // self.frame_factor)

    def mouse_move(self, x, y):
        self.xdotool("mousemove", *self.to_screen(x, y))

    def point_at(self, x, y):
        """Moves the pointer to (x, y) and waits until the program draws its
        pointer there (in self.palette). For a while after start-up the
        library's X mouse may read a move as relative and put the X pointer
        back in the middle of the screen; such a move is made again."""
        def arrived():
            self.mouse_move(x, y)
            try:
                self.wait_screen(lambda s: pointer_shown_at(s, x, y, self.palette),
                                 "the pointer at %d,%d" % (x, y), timeout=1.0)
            except AssertionError:
                if self.program is not None and not self.program.running():
                    raise
                return False
            return self.pointer_location() == (x, y)
        wait_for(arrived, "the program's pointer at %d,%d" % (x, y))

    def mouse_down(self, button=1):
        self.xdotool("mousedown", button)

    def mouse_up(self, button=1):
        self.xdotool("mouseup", button)

    def open_chooser_until(self, shown=None, what="the file chooser"):
        """Holds L until `shown(s)` holds (by default: the main screen is
        gone), then lets go."""
        self.key_down("l")
        try:
            return self.wait_screen(shown or (lambda s: not main_screen_up(s)), what)
        finally:
            self.key_up("l")

    def paint_pixel(self, x, y, colour):
        """Left button down at (x, y) for some passes, then the pointer parked
        away from everything until the pixel shows `colour` (an RGB triple)."""
        self.point_at(x, y)
        self.mouse_down()
        try:
            self.wait_passes(2)
        finally:
            self.mouse_up()
        self.point_at(*PARK)
        self.wait_screen(lambda s: close_to(s.pixel(x, y), colour), "the painted pixel")

    def answer_question(self, opening_key, answer):
        """Opens a Y/N question with its key, waits for the box, lets go of the
        key (the question reads no answer while it is held) and holds the
        answer. Returns the pixels of the question's box."""
        self.key_down(opening_key)
        try:
            question = self.wait_screen(self.message_box_shown, "the question's message box")
        finally:
            self.key_up(opening_key)
        self.addCleanup(self.key_up_quietly, answer)
        self.key_down(answer)
        return question.region(*MESSAGE_BOX)

    def hold_until_file(self, name, path):
        """Holds a key until the file `path` stands, then lets go."""
        self.key_down(name)
        try:
            wait_for(lambda: os.path.exists(path), os.path.basename(path))
        finally:
            self.key_up(name)

    def hold_for_passes(self, name):
        """Holds a key while the program runs some passes."""
        self.key_down(name)
        try:
            self.wait_passes(2)
        finally:
            self.key_up(name)

    def tap(self, name):
        """Presses a key whose effect shows only after its release: it is held
        across one screen grab, far longer than the program's polls apart."""
        self.key_down(name)
        try:
            self.grab()
        finally:
            self.key_up(name)

    def press_key_to_go_on(self, name="n"):
        """Answers a message that waits for a key: the key is held until a grab
        shows the message still up, so its press cannot slip between two polls."""
        self.key_down(name)
        try:
            self.assertTrue(self.message_box_shown(self.grab()), "the message went before the key")
        finally:
            self.key_up(name)

    def key_up_quietly(self, name):
        if self.x is not None and self.x.proc.poll() is None:
            try:
                self.key_up(name)
            except subprocess.SubprocessError:
                pass

    def fake_key(self, keysym, press):
        fake_key(self.x.number, keysym, press)

    def window_ids(self):
        env = dict(os.environ, DISPLAY=self.x.display)
        found = subprocess.run(["xdotool", "search", "--name", "KALDIX"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=DEADLINE)
        return [int(w) for w in found.stdout.split()]

    def send_delete_window(self, window):
        """Asks a window to close as a window manager's close box would."""
        send_wm_delete(self.x.number, window)


# ---------------------------------------------------------------------------
# X requests of the tests' own
# ---------------------------------------------------------------------------

def fake_key(number, keysym, press):
    """Presses or releases exactly the key that carries keysym, through XTEST,
    adding no modifier of its own (as xdotool does for the right Shift)."""
    connection = xdisplay.Display(":%d" % number)
    try:
        if not connection.has_extension("XTEST"):
            raise RuntimeError("the X server has no XTEST extension")
        code = connection.keysym_to_keycode(keysym)
        if not code:
            raise RuntimeError("no keycode carries keysym %#x" % keysym)
        xtest.fake_input(connection, X.KeyPress if press else X.KeyRelease, code)
        connection.sync()
    finally:
        connection.close()


def send_wm_delete(number, window):
    """The WM_DELETE_WINDOW client message a window manager's close box sends."""
    connection = xdisplay.Display(":%d" % number)
    try:
        target = connection.create_resource_object("window", window)
        message = xevent.ClientMessage(
            window=target, client_type=connection.intern_atom("WM_PROTOCOLS"),
            data=(32, [connection.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        target.send_event(message, event_mask=X.NoEventMask)
        connection.sync()
    finally:
        connection.close()


def main():
    unittest.main(verbosity=2)
