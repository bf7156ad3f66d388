"""F11 on the real program: the frame just shown, written as a numbered PCX
picture in the working folder, checked with readers of our own and ImageMagick's."""

import os
import subprocess

import xharness as xh

NAME = "style001.gry"


def identify(path):
    """What ImageMagick reports of a picture: Geometry, Class, Depth, Colormap entries."""
    out = subprocess.run(["identify", "-verbose", path], check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=xh.DEADLINE).stdout.decode()
    fields = {}
    for line in out.splitlines():
        name, _, value = line.strip().partition(": ")
        if name in ("Geometry", "Class", "Depth", "Colormap entries") and name not in fields:
            fields[name] = value.strip()
    return fields


def imagemagick_rgb(path):
    out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=xh.DEADLINE)
    return out.stdout


class Screenshot(xh.KaldixCase):

    def setUp(self):
        super().setUp()
        self.style = bytes(xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern))
        self.write_data_file(NAME, self.style)
        self.palette = xh.style_palette(self.style)

    def snap(self, n):
        return os.path.join(self.work, "snap%d.pcx" % n)

    def start_and_settle(self):
        """Starts with the style file, the pointer parked right of the view,
        and waits until a frame shows the view and the pointer there."""
        self.start_main_screen(NAME)
        self.point_at(*xh.PARK)
        self.wait_screen(lambda s: xh.close_to(s.pixel(128, 100),
                                               self.palette[self.style[52 + 256 * 100 + 128]]),
                         "the byte view")

    def shoot(self, first_new):
        """Holds F11 until the picture first_new is written, then waits until
        the main loop runs on, so that every picture is complete."""
        self.hold_until_file("F11", self.snap(first_new))
        self.wait_passes(1)

    def test_f11_writes_the_frame_as_a_256_colour_pcx(self):
        self.start_and_settle()
        self.shoot(0)
        path = self.snap(0)

        self.assertEqual(identify(path), {"Geometry": "640x480+0+0", "Class": "PseudoClass",
                                          "Depth": "8-bit", "Colormap entries": "256"})
        width, height, pixels, palette = xh.read_pcx(path)
        self.assertEqual((width, height), (640, 480))

        # Our reader and ImageMagick's agree on every pixel.
        rgb = imagemagick_rgb(path)
        expected = b"".join(bytes(palette[i]) for i in pixels)
        self.assertEqual(rgb, expected)

        # The picture carries the interface palette, not the file's on screen.
        interface = xh.interface_palette()
        for n in range(256):
            self.assertTrue(xh.close_to(palette[n], interface[n]), (n, palette[n], interface[n]))

        # The byte view holds the file's bytes from offset 52, for every row in the file.
        rows = min(479, (len(self.style) - 52) // 256)
        for y in range(rows):
            got = pixels[640 * y:640 * y + 256]
            want = self.style[52 + 256 * y:52 + 256 * y + 256]
            self.assertEqual(got, want, "view row %d" % y)

        # The divider and the pointer where it stood.
        self.assertEqual({pixels[640 * y + 257] for y in range(480)}, {40})
        w, h, sprite = xh.pointer_sprite()
        left, top = xh.PARK[0] - 9, xh.PARK[1] - 9
        for sy in range(h):
            for sx in range(w):
                c = sprite[sy * w + sx]
                if c and 0 <= left + sx < 640 and 0 <= top + sy < 480:
                    self.assertEqual(pixels[640 * (top + sy) + left + sx], c, (sx, sy))

        # The busy message is never part of the picture.
        box = [pixels[640 * y + x] for y in range(96, 117) for x in range(296, 521)]
        self.assertEqual(set(box), {0})

    def test_numbering_takes_the_lowest_free_number(self):
        for n in (0, 2):
            with open(self.snap(n), "wb") as f:
                f.write(b"kept")
        self.start_and_settle()
        self.shoot(1)
        for n in (0, 2):
            with open(self.snap(n), "rb") as f:
                self.assertEqual(f.read(), b"kept")
        self.assertEqual(xh.read_pcx(self.snap(1))[:2], (640, 480))
        # Any further pictures of the held key went to 3, 4, ... in order.
        taken = sorted(int(f[4:-4]) for f in os.listdir(self.work) if f.startswith("snap"))
        self.assertEqual(taken, list(range(len(taken))))
        self.key_down("Escape")
        self.assert_exits(0)

    def test_unwritable_folder_is_reported_and_the_program_goes_on(self):
        self.skip_unless_immutable_works()
        self.start_and_settle()
        self.make_immutable(self.work)

        self.key_down("F11")
        try:
            self.wait_screen(self.message_box_shown, "the message that the picture was not saved")
        finally:
            self.key_up("F11")
        self.press_key_to_go_on()
        self.wait_screen(lambda s: not self.message_box_shown(s) and xh.main_screen_up(s),
                         "the main screen after the message")
        self.assertFalse([f for f in os.listdir(self.work) if f.startswith("snap")])
        self.key_down("Escape")
        self.assert_exits(0)


if __name__ == "__main__":
    xh.main()
