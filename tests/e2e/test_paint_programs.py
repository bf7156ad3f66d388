"""The PNG round trip through the tools of real paint programs, without a
display: a style file's picture data exported, a few known pixels painted
with GraphicsMagick, ImageMagick or netpbm (or, as an indexed paint program
does, by index), the PNG re-saved or recompressed the way these tools save it
(palette reordered or shortened, RGB, opaque RGBA, interlaced), and imported
back. Each row ends in exactly the painted bytes changed, or in a refusal that
writes nothing.

Where the PNG's palette differs from the file's in an entry its pixels use,
or the PNG is RGB or opaque RGBA, the import goes by colour: a pixel whose
colour is that of the byte already there keeps the byte, any other takes the
one index of the file's palette with its colour, and a colour the palette
lacks or holds more than once refuses the import (status 1, nothing written,
the count and the first position of such pixels on standard error).

Before each import the row checks that the tool painted just the pixels asked
for (the PNG decoded by ImageMagick) and saved the kind of PNG the row is
about, so that a failure is the import's."""

import os
import re
import shutil
import struct
import subprocess

import xharness as xh
from test_png import read_png, write_png

NAME = "paint.gry"
PNG = "paint.png"

# The bytes of the blocks: 60 indices, every third from 64 on. The palette's
# bytes, which the export takes along as pixels, are 0..63; indices 242 to 255
# appear nowhere, so a tool that cuts unused entries off the palette's end
# cuts those.
USED = [64 + 3 * k for k in range(60)]
DUPLICATE, ORIGINAL = 160, 100     # in the palette with duplicates, 160 is a second 100
LACKING = (1, 2, 3)                # no 6-bit value widens to 1, 2 or 3

# The painted pixels, as (x, y) in the PNG; the first of each row's paint is
# also the first in row order.
P1, P2, P3 = (37, 5), (90, 20), (200, 77)

# ImageMagick 6's own program, under the name its Debian package gives it.
IMAGEMAGICK = "convert-im6.q16"


def block_byte(n):
    return USED[(n * 7 + n // 256 * 3) % len(USED)]


def palettes():
    distinct = xh.distinct_palette()
    duplicates = list(distinct)
    duplicates[DUPLICATE] = duplicates[ORIGINAL]
    return {"distinct": distinct, "duplicates": duplicates}


def png_chunks(path):
    """The PNG's header (width, height, depth, colour type, interlace) and its
    palette (None for none)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "%s is no PNG" % path
    at, header, palette = 8, None, None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            header = (width, height, depth, colour_type, interlace)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, length, 3)]
        at += 12 + length
    return header, palette


def decoded(path, channels="rgb"):
    """The pixels as ImageMagick decodes them, 8 bits a channel."""
    return subprocess.run([IMAGEMAGICK, path, "-depth", "8", channels + ":-"], check=True,
                          stdout=subprocess.PIPE, timeout=xh.DEADLINE).stdout


# ---- painting and saving, each as a real tool does it ----------------------

def fill_and_point(colour, x, y):
    return ["-fill", "rgb(%d,%d,%d)" % colour, "-draw", "point %d,%d" % (x, y)]


def graphicsmagick(*after, out_prefix=""):
    """gm convert painting each pixel with -draw; `after` are the options of
    the re-save."""
    def run(case, source, paint, out):
        args = ["gm", "convert", source, "+antialias"]
        for (x, y), what in paint:
            args += fill_and_point(case.colour(what), x, y)
        case.tool(args + list(after) + [out_prefix + out])
    return run


def imagemagick(*after, out_prefix=""):
    def run(case, source, paint, out):
        args = [IMAGEMAGICK, source]
        for (x, y), what in paint:
            args += fill_and_point(case.colour(what), x, y)
        case.tool(args + list(after) + [out_prefix + out])
    return run


def netpbm(*pnmtopng_options):
    """pngtopnm, the pixels painted in the PPM, pnmtopng: the palette it makes
    holds the colours used, in its own order."""
    def run(case, source, paint, out):
        ppm = out + ".ppm"
        case.tool(["pngtopnm", source], stdout=ppm)
        with open(ppm, "rb") as f:
            raw = f.read()
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", raw)
        assert header, raw[:20]
        width = int(header.group(1))
        pixels = bytearray(raw[header.end():])
        for (x, y), what in paint:
            at = 3 * (y * width + x)
            pixels[at:at + 3] = bytes(case.colour(what))
        with open(ppm, "wb") as f:
            f.write(raw[:header.end()] + pixels)
        case.tool(["pnmtopng"] + list(pnmtopng_options) + [ppm], stdout=out)
    return run


def by_index(case, source, paint, out):
    """An indexed paint program: the indices changed, the palette kept as it is."""
    width, height, _, _, palette, pixels = read_png(source)
    pixels = bytearray(pixels)
    for (x, y), index in paint:
        pixels[y * width + x] = index
    write_png(out, width, height, palette, bytes(pixels))


def then(first, *commands):
    """A paint, then tools run over its PNG in place ({} is the file)."""
    def run(case, source, paint, out):
        first(case, source, paint, out)
        for command in commands:
            case.tool([out if a == "{}" else a for a in command])
    return run


# ---- what the tool must have saved -------------------------------------------

def indexed(case, header, palette, file_colours):
    case.assertEqual(header[3], 3, "not an indexed PNG")


def reordered(case, header, palette, file_colours):
    """Indexed, its palette no start of the file's: the indices are renumbered."""
    indexed(case, header, palette, file_colours)
    case.assertNotEqual(palette, file_colours[:len(palette)], "the palette is the file's")


def cut_at_the_end(case, header, palette, file_colours):
    indexed(case, header, palette, file_colours)
    case.assertLess(len(palette), 256, "the palette is whole")
    case.assertEqual(palette, file_colours[:len(palette)], "the palette is not the file's start")


def kept(case, header, palette, file_colours):
    indexed(case, header, palette, file_colours)
    case.assertEqual(palette, file_colours, "the palette is not the file's")


def rgb(case, header, palette, file_colours):
    case.assertEqual(header[3], 2, "not an RGB PNG")


def opaque_rgba(case, header, palette, file_colours):
    case.assertEqual(header[3], 6, "not an RGBA PNG")
    alpha = decoded(case.out, "rgba")[3::4]
    case.assertEqual(set(alpha), {255}, "not opaque")


def interlaced(shape):
    def check(case, header, palette, file_colours):
        shape(case, header, palette, file_colours)
        case.assertEqual(header[4], 1, "not interlaced")
    return check


class Row:
    """A workflow: the file's palette ("distinct" or "duplicates"), the pixels
    painted ((x, y) and a palette index, or a colour the palette lacks), the
    tool's paint and save, the kind of PNG it saves, and None for an import of
    exactly the painted bytes or the count and first position of the pixels
    that refuse it."""

    def __init__(self, name, palette, paint, save, shape, refused=None):
        self.name, self.palette, self.paint = name, palette, paint
        self.save, self.shape, self.refused = save, shape, refused


# A painted index used elsewhere in the picture, and two that are not.
PAINT = [(P1, USED[1]), (P2, 250), (P3, 10)]
# Without 250, so that nothing is used above index 241.
PAINT_LOW = [(P1, USED[1]), (P3, 10)]

ROWS = [
    Row("GraphicsMagick -map onto the palette reversed", "distinct", PAINT,
        graphicsmagick("+dither", "-map", "{reversed}", out_prefix="PNG8:"), reordered),
    Row("GraphicsMagick re-save, -type TrueColor", "distinct", PAINT,
        graphicsmagick("-type", "TrueColor"), rgb),
    Row("netpbm: pngtopnm, the PPM painted, pnmtopng", "distinct", PAINT, netpbm(), reordered),
    Row("ImageMagick PNG8 re-save", "distinct", PAINT, imagemagick(out_prefix="PNG8:"), reordered),
    Row("ImageMagick PNG24 re-save", "distinct", PAINT, imagemagick(out_prefix="PNG24:"), rgb),
    Row("ImageMagick PNG32 re-save, opaque RGBA", "distinct", PAINT,
        imagemagick(out_prefix="PNG32:"), opaque_rgba),
    Row("optipng over a GraphicsMagick RGB re-save: its own palette", "distinct", PAINT,
        then(graphicsmagick(out_prefix="PNG24:"), ["optipng", "-quiet", "-o2", "{}"]), reordered),
    Row("optipng over an indexed paint: the unused end of the palette cut", "distinct", PAINT_LOW,
        then(by_index, ["optipng", "-quiet", "-o2", "{}"]), cut_at_the_end),
    Row("pngcrush over an indexed paint: the unused end of the palette cut", "distinct", PAINT_LOW,
        then(by_index, ["pngcrush", "-q", "-ow", "{}"]), cut_at_the_end),
    Row("pngcrush over an ImageMagick PNG8 re-save", "distinct", PAINT,
        then(imagemagick(out_prefix="PNG8:"), ["pngcrush", "-q", "-ow", "{}"]), reordered),
    Row("ImageMagick PNG8 re-save, interlaced", "distinct", PAINT,
        imagemagick("-interlace", "PNG", out_prefix="PNG8:"), interlaced(reordered)),
    Row("netpbm re-save, interlaced", "distinct", PAINT, netpbm("-interlace"),
        interlaced(reordered)),
    Row("GraphicsMagick interlaced re-save of an indexed paint: the palette kept", "distinct",
        PAINT, then(by_index, ["gm", "convert", "{}", "-interlace", "Line", "{}"]),
        interlaced(kept)),
    Row("a colour the palette lacks, ImageMagick PNG8", "distinct",
        [(P1, LACKING), (P2, USED[1]), (P3, LACKING)], imagemagick(out_prefix="PNG8:"), indexed,
        refused=(2, P1)),
    Row("a colour the palette lacks, GraphicsMagick RGB", "distinct",
        [(P1, LACKING), (P2, LACKING), (P3, LACKING)], graphicsmagick(out_prefix="PNG24:"), rgb,
        refused=(3, P1)),
    Row("a colour the palette lacks, netpbm", "distinct", [(P1, USED[1]), (P2, LACKING)],
        netpbm(), reordered, refused=(1, P2)),
    Row("duplicate colours left alone, ImageMagick PNG24", "duplicates", PAINT,
        imagemagick(out_prefix="PNG24:"), rgb),
    Row("duplicate colours left alone, netpbm merges them in its palette", "duplicates", PAINT,
        netpbm(), reordered),
    Row("a duplicated colour painted, ImageMagick PNG24", "duplicates",
        [(P1, ORIGINAL), (P2, USED[1]), (P3, DUPLICATE)], imagemagick(out_prefix="PNG24:"), rgb,
        refused=(2, P1)),
    Row("a duplicated colour painted, GraphicsMagick -map onto the palette reversed",
        "duplicates", [(P1, USED[1]), (P2, DUPLICATE)],
        graphicsmagick("+dither", "-map", "{reversed}", out_prefix="PNG8:"), reordered,
        refused=(1, P2)),
    Row("a duplicated index painted by index, pngcrush: the palette kept, the index taken",
        "duplicates", [(P1, DUPLICATE), (P3, ORIGINAL)],
        then(by_index, ["pngcrush", "-q", "-ow", "{}"]), cut_at_the_end),
]


class PaintPrograms(xh.KaldixCase):

    def setUp(self):
        super().setUp()
        for tool in ("gm", IMAGEMAGICK, "pngtopnm", "pnmtopng", "optipng", "pngcrush"):
            if shutil.which(tool) is None:
                self.fail("%s is missing: scripts/install-deps installs it" % tool)

    def tool(self, args, stdout=None):
        args = [self.reversed_map if a == "{reversed}" else a for a in args]
        with open(stdout, "wb") if stdout else open(os.devnull, "wb") as out:
            done = subprocess.run(args, cwd=self.folder, stdout=out, stderr=subprocess.PIPE,
                                  timeout=xh.DEADLINE)
        self.assertEqual(done.returncode, 0, "%s: %s" % (" ".join(args), done.stderr))

    def fresh_row(self, row):
        """The row's own folder, a style file with its palette, and the export."""
        self.folder = os.path.join(self.tmp, "row%d" % ROWS.index(row))
        os.makedirs(self.folder)
        shutil.rmtree(self.data_dir)
        os.makedirs(self.data_dir)
        palette = palettes()[row.palette]
        original = bytes(xh.style_file(side_blocks=4, lid_blocks=4, fill=block_byte,
                                       palette=palette))
        self.assertEqual((len(original) - 52) % 256, 0, "a file that ends inside a row")
        self.write_data_file(NAME, original)
        exported = os.path.join(self.folder, PNG)
        status, out, err = self.run_text("--export", NAME, exported)
        self.assertEqual(status, 0, err)
        colours = [tuple(xh.widened(v) for v in entry) for entry in palette]
        self.assertEqual(png_chunks(exported)[1], colours, "the export's palette")
        # GraphicsMagick's -map takes its colours from a picture: the palette backwards.
        self.reversed_map = os.path.join(self.folder, "reversed.ppm")
        with open(self.reversed_map, "wb") as f:
            f.write(b"P6\n256 1\n255\n" + b"".join(bytes(c) for c in reversed(colours)))
        return original, colours, exported

    def painted_as_asked(self, exported, out, paint):
        """The tool's picture differs from the export in the painted pixels
        alone, and shows there the colours asked for."""
        before, after = decoded(exported), decoded(out)
        self.assertEqual(len(after), len(before), "the picture's size changed")
        expected = bytearray(before)
        for (x, y), what in paint:
            at = 3 * (256 * y + x)
            expected[at:at + 3] = bytes(self.colour(what))
        differ = [(n // 3 % 256, n // 3 // 256) for n in range(0, len(after), 3)
                  if after[n:n + 3] != expected[n:n + 3]]
        self.assertEqual(differ[:5], [], "pixels the tool did not paint as asked")

    def colour(self, what):
        """A painted index's colour in the file's palette, or a colour as it is."""
        return self.colours[what] if isinstance(what, int) else what

    def check_row(self, row):
        original, self.colours, exported = self.fresh_row(row)
        for (x, y), what in row.paint:
            self.assertNotEqual(self.colours[original[52 + 256 * y + x]], self.colour(what),
                                "the pixel at %d,%d shows its paint already" % (x, y))
        self.out = os.path.join(self.folder, "saved.png")
        row.save(self, exported, row.paint, self.out)
        header, palette = png_chunks(self.out)
        self.assertEqual(header[:3], (256, len(original[52:]) // 256, 8), "the picture's size")
        row.shape(self, header, palette, self.colours)
        self.painted_as_asked(exported, self.out, row.paint)

        path = os.path.join(self.data_dir, NAME)
        before = os.stat(path)
        status, out, err = self.run_text("--import", NAME, self.out)
        if row.refused is None:
            self.assertEqual(status, 0, "stdout %r, stderr %r" % (out, err))
            expected = bytearray(original)
            for (x, y), index in row.paint:
                expected[52 + 256 * y + x] = index
            now = self.read_data_file(NAME)
            wrong = [(n, now[n], expected[n]) for n in range(len(now)) if now[n] != expected[n]]
            self.assertEqual((len(now), wrong[:5], len(wrong)), (len(original), [], 0),
                             "(offset, byte, expected) where the file is not the painted one")
            self.assertIn(", %d bytes changed\n" % len(row.paint), out)
        else:
            self.assertEqual((status, out), (1, ""), "stderr %r" % err)
            self.assertTrue(self.read_data_file(NAME) == original, "the file changed")
            after = os.stat(path)
            self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns),
                             "the file was written")
            self.assertEqual(os.listdir(self.data_dir), [NAME], "a file was left beside it")
            count, (x, y) = row.refused
            # Numbers in the paths say nothing.
            numbers = re.findall(r"\d+", err.replace(self.folder, "").replace(self.tmp, "")
                                 .replace(NAME, ""))
            numbers = [int(n) for n in numbers]
            self.assertIn(count, numbers, "the count of such pixels: %r" % err)
            self.assertTrue((x in numbers and y in numbers) or 256 * y + x in numbers
                            or 52 + 256 * y + x in numbers, "the first such pixel: %r" % err)

    def test_every_workflow(self):
        for row in ROWS:
            with self.subTest(row.name):
                self.check_row(row)


if __name__ == "__main__":
    xh.main()
