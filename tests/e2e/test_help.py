"""The help screen on the real program: opened with F1 or the Help button,
closed with ESC or a click, and the main screen carrying on afterwards."""

import xharness as xh

NAME = "style001.gry"
OVER_VIEW = (100, 50)
HELP_BUTTON = (276, 17)


class Help(xh.KaldixCase):

    def page_shown(self, s):
        """Help lines in colour 2 down to the last one, the longest line readable
        to its end, the title in colour 40, and no main screen; always in the
        interface palette, whatever palette the main screen shows."""
        page = xh.interface_palette()
        text = page[2]

        def has(colour, *box):
            return any(xh.close_to(c, colour) for c in s.colours(*box))
        return (not xh.main_screen_up(s) and has(text, 0, 48, 639, 55) and has(text, 0, 270, 639, 277)
                and has(text, 440, 182, 495, 189) and has(page[40], 0, 0, 639, 40)
                and s.blank(0, 400, 639, 479))

    def close_with_escape(self):
        self.key_down("Escape")
        try:
            self.assertTrue(self.page_shown(self.grab()), "the page went while ESC is held")
        finally:
            self.key_up("Escape")
        self.wait_screen(xh.main_screen_up, "the main screen after the help screen")

    def assert_still_running_then_quit(self):
        self.wait_passes(2)
        self.assertTrue(self.program.running())
        self.key_down("Escape")
        self.assert_exits(0)

    def test_f1_opens_on_release_and_escape_closes_without_quitting(self):
        self.start_main_screen()
        self.key_down("F1")
        try:
            # The main loop now waits for the release and shows no new frame;
            # a grab takes longer than a pass, so the second one is after the wait began.
            self.grab()
            self.assertTrue(xh.main_screen_up(self.grab()), "the page opened while F1 is held")
        finally:
            self.key_up("F1")
        self.wait_screen(self.page_shown, "the help screen")
        self.close_with_escape()
        self.assert_still_running_then_quit()

    def test_click_closes_without_painting(self):
        self.palette = xh.style_palette(self.write_style())
        self.start_main_screen(NAME)
        self.point_at(*OVER_VIEW)
        self.tap("F1")
        self.wait_screen(self.page_shown, "the help screen")
        self.mouse_down()
        try:
            self.assertTrue(self.page_shown(self.grab()), "the page went while the button is held")
        finally:
            self.mouse_up()
        self.wait_screen(xh.main_screen_up, "the main screen after the help screen")
        # Nothing was painted, so ESC quits without the question.
        self.key_down("Escape")
        self.assert_exits(0)

    def test_help_button_opens_a_page_that_stays_after_the_release(self):
        self.start_main_screen()
        self.point_at(*HELP_BUTTON)
        self.mouse_down()
        try:
            self.wait_screen(self.page_shown, "the help screen")
        finally:
            self.mouse_up()
        self.mouse_move(*xh.PARK)
        self.wait_screen(self.page_shown, "the help screen after the release")
        self.close_with_escape()
        self.assert_still_running_then_quit()

    def write_style(self):
        data = xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern)
        self.write_data_file(NAME, data)
        return data


if __name__ == "__main__":
    xh.main()
