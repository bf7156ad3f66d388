"""The window on screens of several sizes: the factor chosen, the window's
size, names and icon, a paint at a scaled position, the zoom window and a
message box as scaled copies of the factor-1 frame, F11's picture, and the
full-screen mode. Every grab of a scaled window checks that each frame pixel
is a square of one colour (xharness.grab_scaled)."""

import os

from Xlib import Xatom

import xharness as xh

NAME = "style001.gry"
PAINTED = (40, 30)   # a frame pixel in the byte view


class Window(xh.KaldixCase):

    def setUp(self):
        super().setUp()
        self.style = bytes(xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern))
        self.write_data_file(NAME, self.style)
        self.palette = xh.style_palette(self.style)

    # ---- the window ---------------------------------------------------------

    def top_window(self):
        """The program's mapped top-level window, with its class."""
        for w in self.x_connection().screen().root.query_tree().children:
            if w.get_attributes().map_state == xh.X.IsViewable and w.get_wm_class():
                return w
        return None

    def start_on(self, size, *args, factor, origin=(0, 0), root_cardinals=None):
        """Starts kaldix on an X screen of `size` (its root window given the
        CARDINAL properties of `root_cardinals`, as a window manager sets
        them) and waits for its main screen, shown at `factor` with its
        top-left corner at `origin`."""
        self.start_x(size)
        if root_cardinals:
            c = self.x_connection()
            for name, values in root_cardinals.items():
                c.screen().root.change_property(c.intern_atom(name), Xatom.CARDINAL, 32, values)
            c.sync()
        self.launch(*args)
        window = xh.wait_for(self.top_window, "the program's window")
        self.frame_factor, self.frame_origin = factor, origin

        def up():
            self.assertTrue(self.program.running(), "kaldix ended before its main screen")
            try:
                return xh.main_screen_up(self.grab())
            except xh.NotAScaledFrame:
                # Until its first frame a window may show what lay under it.
                return False

        xh.wait_for(up, "the main screen", interval=0)
        return window

    def stop(self):
        self.program.kill()
        self.close_x_connection()
        self.x.stop()
        self.frame_factor, self.frame_origin = 1, (0, 0)

    def property(self, window, name):
        c = self.x_connection()
        found = window.get_full_property(c.intern_atom(name), xh.X.AnyPropertyType)
        return found.value if found else None

    def test_each_screen_gets_the_factor_that_fits_and_the_window_its_names(self):
        # Without a window manager the work area is the screen; the window
        # must leave room for decorations, so 1280x960 still gets factor 1.
        # A window manager's work area counts, on the current desktop.
        panel = {"_NET_WORKAREA": [0, 32, 1920, 1048]}
        two_panels = {"_NET_WORKAREA": [0, 32, 1920, 1000]}
        desktops = {"_NET_WORKAREA": [0, 0, 1920, 1080, 0, 32, 1920, 1000],
                    "_NET_CURRENT_DESKTOP": [1]}
        no_such_desktop = {"_NET_WORKAREA": [0, 32, 1920, 1000], "_NET_CURRENT_DESKTOP": [5]}
        titled = "KALDIX - " + NAME
        cases = [((640, 480), (NAME,), 1, titled, None),
                 ((1280, 960), (NAME,), 1, titled, None),
                 ((1920, 1080), (NAME,), 2, titled, None),
                 ((1920, 1080), (NAME,), 2, titled, panel),
                 ((1920, 1080), (NAME,), 1, titled, two_panels),
                 ((1920, 1080), (NAME,), 1, titled, desktops),
                 ((1920, 1080), (NAME,), 2, titled, no_such_desktop),
                 ((1280, 960), ("--scale", "2"), 2, "KALDIX", None),
                 ((1920, 1080), ("--scale", "1", NAME), 1, titled, None)]
        for size, args, factor, title, root in cases:
            with self.subTest(size=size, args=args, root=root):
                window = self.start_on(size, *args, factor=factor, root_cardinals=root)
                geometry = window.get_geometry()
                self.assertEqual((geometry.width, geometry.height), (640 * factor, 480 * factor))
                self.assertEqual(window.get_wm_class(), ("kaldix", "KALDIX"))
                self.assertEqual(window.get_wm_name(), title)
                self.assertEqual(self.property(window, "_NET_WM_NAME"), title.encode())
                icon = self.property(window, "_NET_WM_ICON")
                self.assertIsNotNone(icon, "no _NET_WM_ICON")
                w, h, pixels = xh.pointer_sprite()
                self.assertEqual(list(icon[:2]), [w, h])
                # The sprite's transparent colour 0 is clear, every other opaque.
                alpha = [p >> 24 for p in icon[2:2 + w * h]]
                self.assertEqual(alpha, [255 if c else 0 for c in pixels])
                self.stop()

    def test_the_title_shows_an_odd_name_escaped(self):
        name = "st\u00e4dte\x1b.gry"
        self.write_data_file(name, self.style)
        window = self.start_on((640, 480), name, factor=1)
        self.assertEqual(self.property(window, "_NET_WM_NAME"),
                         "KALDIX - st\u00e4dte\\x1b.gry".encode())

    # ---- what the frame shows -----------------------------------------------

    def paint_and_save(self, size, factor):
        """Paints PAINTED in the default colour 32 at `factor`, saves, and
        returns the file as saved."""
        self.write_data_file(NAME, self.style)
        self.start_on(size, NAME, factor=factor)
        self.paint_pixel(*PAINTED, self.palette[32])
        self.answer_question("s", "y")
        saved = xh.wait_for(lambda: self.read_data_file(NAME) != self.style and self.read_data_file(NAME),
                            "the save")
        self.key_up("y")
        self.stop()
        return saved

    def test_a_click_at_a_scaled_position_paints_the_byte_of_the_unscaled_click(self):
        at = 52 + 256 * PAINTED[1] + PAINTED[0]
        self.assertNotEqual(self.style[at], 32)
        expected = self.style[:at] + bytes([32]) + self.style[at + 1:]
        self.assertEqual(self.paint_and_save((640, 480), 1), expected)
        self.assertEqual(self.paint_and_save((1920, 1080), 2), expected)

    def zoom_and_box(self):
        """The zoom window (Z held, pointer on the view, fully grown) and the
        save question's box, as the frame shows them."""
        self.point_at(100, 100)
        self.key_down("z")
        try:
            zoom_area = (264, 68, 631, 435)

            def grown():
                first = self.grab().region(*zoom_area)
                self.wait_passes(1)
                return first == self.grab().region(*zoom_area) and first

            zoom = xh.wait_for(grown, "the zoom window grown to its size")
        finally:
            self.key_up("z")
        self.point_at(*xh.PARK)
        box = self.answer_question("s", "n")
        self.key_up("n")
        return zoom, box

    def test_zoom_window_and_message_box_are_the_factor_1_frame_scaled(self):
        self.start_on((640, 480), NAME, factor=1)
        zoom, box = self.zoom_and_box()
        self.stop()
        self.start_on((1920, 1080), NAME, factor=2)
        scaled_zoom, scaled_box = self.zoom_and_box()
        self.assertEqual(scaled_zoom, zoom, "the zoom window")
        self.assertEqual(scaled_box, box, "the message box")

    def test_f11_writes_the_640x480_frame_at_any_factor(self):
        self.start_on((1920, 1080), NAME, factor=2)
        self.point_at(*xh.PARK)
        snap = os.path.join(self.work, "snap0.pcx")
        self.hold_until_file("F11", snap)
        self.wait_passes(1)
        width, height, indices, _ = xh.read_pcx(snap)
        self.assertEqual((width, height), (640, 480))
        # The byte view in the picture, in the file's colours, is the view on screen.
        s = self.grab()
        wrong = [(x, y) for y in range(0, 479, 7) for x in range(256)
                 if not xh.close_to(s.pixel(x, y), self.palette[indices[640 * y + x]])]
        self.assertEqual(wrong, [])

    def test_full_screen_centres_the_frame_on_black(self):
        for size, factor, origin in [((1920, 1080), 2, (320, 60)), ((1280, 960), 2, (0, 0)),
                                     ((1000, 700), 1, (180, 110))]:
            with self.subTest(size=size):
                self.start_on(size, "--fullscreen", NAME, factor=factor, origin=origin)
                # The pointer follows the X pointer in frame pixels.
                self.point_at(200, 150)
                width, height = size
                root = self.x_connection().screen().root
                framed = (origin[0], origin[1], origin[0] + 640 * factor, origin[1] + 480 * factor)
                for x0, y0, x1, y1 in [(0, 0, width, framed[1]), (0, framed[3], width, height),
                                       (0, 0, framed[0], height), (framed[2], 0, width, height)]:
                    if x1 > x0 and y1 > y0:
                        data = root.get_image(x0, y0, x1 - x0, y1 - y0, xh.X.ZPixmap, 0xFFFFFF).data
                        self.assertFalse(any(data), "not black around the frame at %d,%d" % (x0, y0))
                self.stop()


if __name__ == "__main__":
    xh.main()
