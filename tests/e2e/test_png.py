"""The PNG export and import on the real binary, without a display: the PNG
checked with ImageMagick's identify and decoded here with zlib alone, a
picture written here imported back, the palette compared with what the
graphical program puts on the screen, and refusals on standard error."""

import os
import shutil
import struct
import subprocess
import zlib

import xharness as xh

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


def widened(v):
    """A 6-bit component as an 8-bit one: its bits repeated into the low bits."""
    return v << 2 | v >> 4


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
        self.assertEqual(palette, [tuple(widened(v) for v in entry)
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

    def assert_refused(self, message, *args):
        status, out, err = self.run_text(*args)
        self.assertEqual(status, 1, "stdout %r, stderr %r" % (out, err))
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
        self.assert_refused("ERROR: --rows is for --export only", "--import", NAME, PNG, "--rows", "1")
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


if __name__ == "__main__":
    xh.main()
