"""The PNG export and import on the real binary, without a display: the PNG
checked with ImageMagick's identify and decoded here with zlib alone, a
picture written here imported back, the palette compared with what the
graphical program puts on the screen, refusals on standard error, stop
signals during an import written in place, the file size limit, and
standard output, pipes and terminals as streams."""

import fcntl
import os
import pty
import resource
import shutil
import signal
import struct
import subprocess
import zlib

import xharness as xh
from xscreen import die_with_the_test

NAME = "style001.gry"
PNG = "out.png"


def demo_style(**sections):
    """Blocks with the test pattern and sprite graphics that end inside a row."""
    sections.setdefault("sprite_graphics_size", 256 * 12 + 100)
    return bytearray(xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern, **sections))


def palette_outside(data):
    """The same file with a stretch before the palette that runs past its end."""
    struct.pack_into("<i", data, 16, 1 << 30)
    return data


def read_png(path):
    """(width, height, bit depth, colour type, palette, pixel bytes row by row),
    with every chunk's checksum checked and the rows unfiltered here."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    at, idat, palette, header = 8, b"", None, None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack_from(">I", data, at + 8 + length)
        assert zlib.crc32(kind + body) == crc, "bad checksum in %r" % kind
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, length, 3)]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    assert depth == 8 and colour_type == 3 and interlace == 0, header
    raw = zlib.decompress(idat)
    stride = width + 1
    assert len(raw) == stride * height
    pixels, previous = bytearray(), bytearray(width)
    for y in range(height):
        kind, row = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(width):
            a = row[x - 1] if x else 0
            b = previous[x]
            c = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        pixels += row
        previous = row
    return width, height, depth, colour_type, palette, bytes(pixels)


def write_png(path, width, height, palette, pixels):
    """An 8-bit indexed PNG written here with zlib alone, rows unfiltered."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + pixels[y * width:(y + 1) * width] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)))
        f.write(chunk(b"PLTE", b"".join(bytes(c) for c in palette)))
        f.write(chunk(b"IDAT", zlib.compress(raw)))
        f.write(chunk(b"IEND", b""))


class PngCase(xh.KaldixCase):

    def setUp(self):
        super().setUp()
        # The datafile is needed only for the interface palette.
        os.remove(os.path.join(self.work, "kaldix.dat"))
        self.png = os.path.join(self.work, PNG)

    def copy_datafile(self):
        shutil.copy(xh.DATAFILE, os.path.join(self.work, "kaldix.dat"))

    def run_ok(self, *args):
        status, out, err = self.run_text(*args)
        self.assertEqual(status, 0, "stdout %r, stderr %r" % (out, err))
        self.assertEqual(out.count("\n"), 1, out)
        return out, err

    def identify(self, path):
        return subprocess.run(
            ["identify", "-format", "%m %w %z %[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig] "
             "%[png:PLTE.number_colors]", path],
            check=True, capture_output=True, text=True).stdout


class RoundTrip(PngCase):

    def test_export_then_import_changes_nothing_then_another_writers_indices_arrive(self):
        original = demo_style()
        self.write_data_file(NAME, original)

        out, err = self.run_ok("--export", NAME, PNG)
        rows = (len(original) - 52 + 255) // 256
        self.assertEqual(out, "Exported %sGTADATA/%s to %s: offset 52, %d rows of 256 bytes, "
                              "the file's own palette\n" % (self.game, NAME, PNG, rows))
        self.assertEqual(err, "")
        self.assertEqual(self.identify(self.png), "PNG 256 8 3 8 256")
        width, height, _, _, palette, pixels = read_png(self.png)
        self.assertEqual((width, height), (256, rows))
        data = bytes(original[52:])
        self.assertNotEqual(len(data) % 256, 0)
        self.assertEqual(pixels, data + bytes(rows * 256 - len(data)))
        self.assertEqual(palette, [tuple(xh.widened(v) for v in entry)
                                   for entry in xh.style_palette(original)])

        out, err = self.run_ok("--import", NAME, PNG)
        self.assertEqual(out, "Imported %s into %sGTADATA/%s: offset 52, %d rows of 256 bytes, "
                              "0 bytes changed\n" % (PNG, self.game, NAME, rows))
        self.assertEqual(self.read_data_file(NAME), bytes(original))

        changed = bytearray(pixels)
        spots = (0, 300, 4096 * 5 + 7, len(data) - 1)
        for n in spots:
            changed[n] ^= 0x3C
        write_png(self.png, 256, rows, palette, bytes(changed))
        out, err = self.run_ok("--import", NAME, PNG)
        self.assertTrue(out.endswith(", %d bytes changed\n" % len(spots)), out)
        self.assertEqual(err, "")
        expected = bytearray(original)
        for n in spots:
            expected[52 + n] ^= 0x3C
        self.assertEqual(self.read_data_file(NAME), bytes(expected))

    def test_part_of_the_file_by_offset_and_rows(self):
        original = demo_style()
        self.write_data_file(NAME, original)
        self.run_ok("--export", NAME, PNG, "--offset", "4148", "--rows", "16")
        self.assertEqual(self.identify(self.png), "PNG 256 8 3 8 256")
        _, height, _, _, _, pixels = read_png(self.png)
        self.assertEqual(height, 16)
        self.assertEqual(pixels, bytes(original[4148:4148 + 16 * 256]))


class Refusals(PngCase):

    def assert_refused(self, message, *args, status=1):
        code, out, err = self.run_text(*args)
        self.assertEqual(code, status, "stdout %r, stderr %r" % (out, err))
        self.assertEqual(out, "")
        self.assertIn(message, err)

    def test_bad_input_ends_with_status_1_and_a_message_on_standard_error(self):
        original = demo_style()
        self.write_data_file(NAME, original)
        with open(os.path.join(self.work, "text.png"), "wb") as f:
            f.write(b"not a picture")
        self.assert_refused("ERROR: text.png is not a PNG file!", "--import", NAME, "text.png")
        self.assert_refused("No such file or directory", "--import", NAME, "missing.png")
        self.assert_refused("No such file or directory", "--export", "style009.gry", PNG)
        self.write_data_file("nyc.cmp", xh.city_file(1))
        self.assert_refused("is a city file, not a style file!", "--export", "nyc.cmp", PNG)
        self.assert_refused("ERROR: --rows is for --export only", "--import", NAME, PNG, "--rows", "1",
                            status=2)
        self.assertEqual(self.read_data_file(NAME), bytes(original))
        self.assertFalse(os.path.exists(self.png))

    def test_without_configuration_a_bare_name_is_refused_and_a_path_works(self):
        os.remove(os.path.join(self.work, "KALDIX.CFG"))
        self.assert_refused("ERROR: KALDIX.CFG is not in this folder!", "--export", NAME, PNG)
        path = self.write_data_file(NAME, demo_style())
        self.run_ok("--export", path, PNG)
        self.assertFalse(os.path.exists(os.path.join(self.work, "KALDIX.CFG")),
                         "the PNG commands never ask for the game directory")

    def test_the_interface_palette_needs_the_datafile_and_says_so(self):
        self.write_data_file(NAME, palette_outside(demo_style()))
        status, out, err = self.run_text("--export", NAME, PNG, program=self.lone_program())
        self.assertEqual((status, out), (1, ""), err)
        self.assertIn("kaldix.dat is not in this folder, nor where KALDIX is installed.", err)
        self.assertFalse(os.path.exists(self.png))
        # The build's own program finds the datafile beside itself, as an
        # installed one finds it in its share folder.
        self.run_ok("--export", NAME, PNG)
        self.assertTrue(os.path.exists(self.png))


class ScreenPalette(PngCase):
    """The PLTE against the colours the graphical program shows the same bytes in."""

    def assert_plte_is_the_screen(self, original, screen_palette):
        self.write_data_file(NAME, original)
        self.run_ok("--export", NAME, PNG)
        _, height, _, _, palette, pixels = read_png(self.png)
        self.copy_datafile()
        # The pointer is found on the screen by its colours.
        self.palette = screen_palette
        self.start_main_screen(NAME)
        self.point_at(*xh.PARK)
        s = self.wait_screen(lambda s: s.pixel(0, 0) == palette[pixels[0]], "the byte view")
        seen = {}
        for y in range(min(height, 440)):
            for x in range(256):
                seen.setdefault(pixels[256 * y + x], {}).setdefault(s.pixel(x, y), 0)
                seen[pixels[256 * y + x]][s.pixel(x, y)] += 1
        self.assertGreater(len(seen), 200)
        for index, colours in sorted(seen.items()):
            shown = max(colours, key=colours.get)
            self.assertEqual(tuple(palette[index]), tuple(shown), "index %d" % index)

    def test_the_files_own_palette_also_where_its_values_pass_63(self):
        palette = [(n % 64, n // 4, (n * 7) % 64) for n in range(256)]
        # Values the view shows the way the library packs them: their bits
        # above 63 land in the next component up.
        for n, entry in zip(range(100, 106), ((0, 64, 0), (0, 0, 255), (32, 64, 128),
                                               (200, 0, 0), (63, 127, 191), (1, 2, 70))):
            palette[n] = entry
        original = demo_style(palette=palette)
        self.assert_plte_is_the_screen(original, palette)

    def test_the_interface_palette_where_the_files_lies_outside_it(self):
        original = palette_outside(demo_style())
        self.copy_datafile()
        self.assert_plte_is_the_screen(original, xh.interface_palette())


def big_style(mib):
    """A style file of about `mib` MiB whose sprite graphics repeat a pattern
    that compresses well, so that its PNG is quickly made and read."""
    data = xh.style_file(side_blocks=4, lid_blocks=4, sprite_graphics_size=mib << 20)
    start = len(data) - (mib << 20)
    data[start:] = bytes(range(256)) * (mib << 12)
    return data


def names_in(folder, piece):
    return [name for name in os.listdir(folder) if piece in name] if os.path.isdir(folder) else []


class Stops(PngCase):
    """A stop signal during an import: a write that has begun is finished,
    then the program says so and ends with 128 + the signal's number."""

    def test_each_stop_signal_during_a_write_in_place_lets_it_finish(self):
        original = big_style(64)
        self.write_data_file(NAME, original)
        self.run_ok("--export", NAME, PNG)
        painted = bytearray(original)
        for n in range(len(painted) - (64 << 20), len(painted), 1 << 20):
            painted[n] ^= 0xFF
        path = os.path.join(self.data_dir, NAME)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                self.write_data_file(NAME, painted)
                # A second name: the file is written in place, after a copy
                # of its old bytes is flushed beside it.
                second = os.path.join(self.game, "second.gry")
                if os.path.exists(second):
                    os.remove(second)
                os.link(path, second)
                program = self.launch("--import", NAME, PNG, display=False)
                xh.wait_for(lambda: names_in(self.data_dir, ".kaldix-old-") or not program.running(),
                            "the copy of the old bytes", interval=0.001)
                os.kill(program.proc.pid, sig)
                status, out, err = program.wait_exit()
                self.assertEqual(status, 128 + sig, "stdout %r, stderr %r" % (out, err))
                self.assertTrue(err.startswith("KALDIX was stopped by %s.\n" % sig.name), err)
                self.assertIn("The import was finished first: %sGTADATA/%s holds the new bytes.\n"
                              % (self.game, NAME), err)
                self.assertTrue(out.startswith("Imported "), out)
                self.assertEqual(self.read_data_file(NAME), bytes(original))
                self.assertTrue(os.path.samefile(path, second))
                self.assertEqual(names_in(self.data_dir, ".kaldix-"), [])
                self.assertEqual(names_in(self.cache, ".kaldix-"), [])

    def signal_until_it_ends(self, program, sig):
        """Sends the signal until the program ends: the first one may come
        before the program waits, which a later one then interrupts."""
        def ended():
            if program.running():
                os.kill(program.proc.pid, sig)
            return not program.running()
        xh.wait_for(ended, "the end after %s" % sig.name, interval=0.1)
        return program.wait_exit()

    def wait_for_handlers(self, program):
        """Until the program has its stop handlers in place."""
        def caught():
            with open("/proc/%d/status" % program.proc.pid) as f:
                for line in f:
                    if line.startswith("SigCgt:"):
                        return int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1))
            return False
        xh.wait_for(caught, "the stop handlers")

    def test_a_stop_while_a_pipe_keeps_the_import_waiting_writes_nothing(self):
        original = demo_style()
        self.write_data_file(NAME, original)
        os.mkfifo(self.png)
        program = self.launch("--import", NAME, PNG, display=False)
        self.wait_for_handlers(program)
        status, out, err = self.signal_until_it_ends(program, signal.SIGTERM)
        self.assertEqual((status, out), (128 + signal.SIGTERM, ""), err)
        self.assertEqual(err, "KALDIX was stopped by SIGTERM.\nNothing was written: %sGTADATA/%s is as "
                              "it was.\n" % (self.game, NAME))
        self.assertEqual(self.read_data_file(NAME), bytes(original))

    def test_a_stop_while_a_reader_keeps_the_export_waiting_ends_the_stream(self):
        data = demo_style()
        data += os.urandom(1 << 20)  # more than a pipe holds
        self.write_data_file(NAME, data)
        os.mkfifo(self.png)
        # The reader takes the first bytes only, then waits.
        fd = os.open(self.png, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, fd)
        program = self.launch("--export", NAME, PNG, display=False)

        def first_bytes():
            try:
                return os.read(fd, 8) or not program.running()
            except BlockingIOError:
                return False
        self.assertEqual(xh.wait_for(first_bytes, "the PNG's first bytes"), b"\x89PNG\r\n\x1a\n")
        status, out, err = self.signal_until_it_ends(program, signal.SIGINT)
        self.assertEqual((status, out), (128 + signal.SIGINT, ""), err)
        self.assertEqual(err, "KALDIX was stopped by SIGINT.\nThe PNG written to %s is incomplete.\n" % PNG)


class Limits(PngCase):
    """Under a file size limit (ulimit -f) a write fails as any other does:
    status 1, a message, and nothing left behind."""

    def run_limited(self, limit, *args, stdout=subprocess.PIPE):
        def limited():
            die_with_the_test()
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        env = dict(os.environ, XDG_CACHE_HOME=self.cache)
        env.pop("DISPLAY", None)
        done = subprocess.run([xh.KALDIX] + list(args), cwd=self.work, env=env,
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=limited, timeout=xh.DEADLINE)
        return done.returncode, (done.stdout or b"").decode("latin-1"), done.stderr.decode("latin-1")

    def assert_nothing_left(self):
        for folder in (self.work, self.data_dir, self.game, self.cache):
            self.assertEqual(names_in(folder, ".kaldix-"), [], folder)

    def test_each_write_past_the_limit_fails_with_status_1(self):
        original = demo_style()
        original += os.urandom(200000)
        self.write_data_file(NAME, original)
        self.run_ok("--export", NAME, PNG)
        with open(self.png, "rb") as f:
            exported = f.read()
        other = os.path.join(self.work, "other.png")

        # The export into a new file, into the old PNG and onto standard output.
        status, out, err = self.run_limited(65536, "--export", NAME, "other.png")
        self.assertEqual((status, out), (1, ""), err)
        self.assertEqual(err, "ERROR: Cannot write other.png!\nFile too large\n")
        self.assertFalse(os.path.exists(other))
        status, out, err = self.run_limited(65536, "--export", NAME, PNG)
        self.assertEqual((status, out), (1, ""), err)
        with open(self.png, "rb") as f:
            self.assertEqual(f.read(), exported)
        with open(os.path.join(self.work, "stdout.png"), "wb") as f:
            status, _, err = self.run_limited(65536, "--export", NAME, "-", stdout=f)
        self.assertEqual(status, 1, err)
        self.assertEqual(err, "ERROR: Cannot write standard output!\nFile too large\n")
        self.assertFalse(os.path.exists(os.path.join(self.work, "-")))

        # The import into a file with a second name, written in place: the
        # copy of its old bytes cannot be made, and the file stays as it was.
        painted = bytearray(original)
        painted[60] ^= 1
        self.write_data_file(NAME, painted)
        os.link(os.path.join(self.data_dir, NAME), os.path.join(self.game, "second.gry"))
        status, out, err = self.run_limited(65536, "--import", NAME, PNG)
        self.assertEqual((status, out), (1, ""), err)
        self.assertIn("ERROR: Cannot save %sGTADATA/%s!\nFile too large\nThe file is as it was.\n"
                      % (self.game, NAME), err)
        self.assertEqual(self.read_data_file(NAME), bytes(painted))
        self.assert_nothing_left()


class Streams(PngCase):
    """Standard output, /dev/stdout, pipes and terminals are written as the
    streams they are, never replaced by a renamed file."""

    def exported(self):
        self.write_data_file(NAME, demo_style())
        self.run_ok("--export", NAME, PNG)
        with open(self.png, "rb") as f:
            return f.read()

    def run_piped(self, *args, stderr=subprocess.PIPE, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL):
        env = dict(os.environ, XDG_CACHE_HOME=self.cache)
        env.pop("DISPLAY", None)
        return subprocess.run([xh.KALDIX] + list(args), cwd=self.work, env=env, stdin=stdin,
                              stdout=stdout, stderr=stderr, preexec_fn=die_with_the_test,
                              timeout=xh.DEADLINE)

    def test_dev_stdout_with_the_messages_appended_to_a_log(self):
        png = self.exported()
        log = os.path.join(self.work, "log.txt")
        with open(log, "wb") as f:
            f.write(b"an earlier line\n")
        with open(log, "ab") as f:
            done = self.run_piped("--export", NAME, "/dev/stdout", stderr=f)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, png)
        with open(log, "rb") as f:
            self.assertEqual(f.read(), b"an earlier line\nExported %sGTADATA/%s to /dev/stdout: offset "
                             b"52, %d rows of 256 bytes, the file's own palette\n"
                             % (self.game.encode(), NAME.encode(), (len(demo_style()) - 52 + 255) // 256))

    def test_the_file_the_messages_go_to_gets_no_png(self):
        self.exported()
        log = os.path.join(self.work, "log.txt")
        with open(log, "wb") as f:
            f.write(b"an earlier line\n")
        with open(log, "ab") as f:
            done = self.run_piped("--export", NAME, "/dev/stdout", stdout=f, stderr=f)
        self.assertEqual(done.returncode, 1)
        with open(log, "rb") as f:
            self.assertEqual(f.read(), b"an earlier line\nERROR: /dev/stdout is where the messages go!\n"
                                       b"Send the PNG and standard error to different places.\n")

    def test_standard_output_that_is_a_file_is_written_not_replaced(self):
        png = self.exported()
        target = os.path.join(self.work, "redirected.png")
        with open(target, "wb") as f:
            inode = os.fstat(f.fileno()).st_ino
            for name in ("-", "/dev/stdout"):
                f.seek(0)
                f.truncate()
                done = self.run_piped("--export", NAME, name, stdout=f)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stderr.startswith(b"Exported "), done.stderr)
                self.assertEqual(os.stat(target).st_ino, inode)
                with open(target, "rb") as back:
                    self.assertEqual(back.read(), png)

    def test_dash_is_standard_input_for_the_import(self):
        self.exported()
        _, height, _, _, palette, pixels = read_png(self.png)
        changed = bytearray(pixels)
        changed[7] ^= 0x40
        write_png(self.png, 256, height, palette, bytes(changed))
        with open(self.png, "rb") as f:
            done = self.run_piped("--import", NAME, "-", stdin=f)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.endswith(b", 1 byte changed\n"), done.stdout)
        self.assertEqual(self.read_data_file(NAME)[59], demo_style()[59] ^ 0x40)
        self.assertFalse(os.path.exists(os.path.join(self.work, "-")))

    def test_a_terminal_gets_no_png(self):
        self.exported()
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        with os.fdopen(slave, "wb") as terminal:
            done = self.run_piped("--export", NAME, "-", stdout=terminal)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, b"ERROR: standard output is a terminal!\nA PNG is binary: send it "
                                      b"into a file or a pipe (kaldix --export STYLE - > picture.png).\n")
        fcntl.fcntl(master, fcntl.F_SETFL, os.O_NONBLOCK)
        with self.assertRaises(OSError):
            os.read(master, 100)


if __name__ == "__main__":
    xh.main()
