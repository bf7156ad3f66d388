"""A save on the real program writes the file that was opened and keeps what
it is: a link stays a link and its file is written, other names of the file
see the new bytes, the owner, group and mode stay, a folder that takes no new
file is no obstacle, a file the user may not write is refused with a message,
and a file that someone else changed on disk since the load is saved over
only after a second question."""

import os
import subprocess
import tempfile

import xharness as xh

NAME = "style001.gry"
PAINT = (100, 50)
PAINT_OFFSET = 52 + 256 * PAINT[1] + PAINT[0]
PAINT_COLOUR = 32                       # the colour the left button paints at start
NOBODY = 65534


class AsNobody(xh.Program):
    """The program run as the user nobody, through setpriv."""

    def __init__(self, args, cwd, env, log_dir):
        self.out_path = os.path.join(log_dir, "stdout")
        self.err_path = os.path.join(log_dir, "stderr")
        command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                   xh.KALDIX] + list(args)
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, start_new_session=True,
                                         preexec_fn=xh.die_with_the_test)


class SaveCase(xh.KaldixCase):

    def setUp(self):
        super().setUp()
        self.original = bytes(xh.style_file(side_blocks=8, lid_blocks=8, fill=xh.pattern))
        self.palette = xh.style_palette(self.original)
        self.assertNotEqual(self.original[PAINT_OFFSET], PAINT_COLOUR)
        self.edited = bytearray(self.original)
        self.edited[PAINT_OFFSET] = PAINT_COLOUR
        self.edited = bytes(self.edited)
        self.path = os.path.join(self.data_dir, NAME)

    def paint(self):
        self.paint_pixel(*PAINT, self.palette[PAINT_COLOUR])

    def save_and_wait(self, read):
        """S and Y; returns once `read()` gives the edited bytes."""
        self.answer_question("s", "y")
        try:
            xh.wait_for(lambda: read() == self.edited, "the saved bytes")
            self.wait_screen(lambda s: not self.message_box_shown(s), "the end of the save")
        finally:
            self.key_up("y")

    def quit_without_question(self):
        self.key_down("Escape")
        try:
            self.assert_exits(0)
        finally:
            self.key_up("Escape")

    def expect_refused(self):
        """S and Y give a message other than the question, which stays until
        a key; the file stays as it was and the change unsaved."""
        question = self.answer_question("s", "y")
        self.wait_screen(lambda s: self.message_box_shown(s) and s.region(*xh.MESSAGE_BOX) != question,
                         "the message that the file was not saved")
        self.key_up("y")
        self.press_key_to_go_on()
        self.wait_screen(lambda s: not self.message_box_shown(s) and xh.main_screen_up(s),
                         "the main screen after the message")
        self.assertEqual(self.read_data_file(NAME), self.original)
        self.assertEqual(sorted(os.listdir(self.data_dir)), [NAME], "no other file is left behind")
        self.answer_question("Escape", "y")
        self.assert_exits(0)

    def cache_is_empty(self):
        folder = os.path.join(self.cache, "kaldix")
        return not os.path.isdir(folder) or os.listdir(folder) == []


class KeepsWhatTheFileIs(SaveCase):

    def test_a_link_is_written_through_and_stays(self):
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        real = os.path.join(elsewhere, "real.gry")
        with open(real, "wb") as f:
            f.write(self.original)
        os.symlink("../../elsewhere/real.gry", self.path)
        self.start_main_screen(NAME)
        self.paint()

        def read_real():
            with open(real, "rb") as f:
                return f.read()
        self.save_and_wait(read_real)
        self.assertTrue(os.path.islink(self.path))
        self.assertEqual(os.readlink(self.path), "../../elsewhere/real.gry")
        self.assertEqual(os.listdir(self.data_dir), [NAME])
        self.assertEqual(os.listdir(elsewhere), ["real.gry"])
        self.quit_without_question()

    def test_other_names_of_the_file_see_the_new_bytes(self):
        self.write_data_file(NAME, self.original)
        other = os.path.join(self.data_dir, "other.gry")
        os.link(self.path, other)
        inode = os.stat(self.path).st_ino
        self.start_main_screen(NAME)
        self.paint()
        self.save_and_wait(lambda: self.read_data_file("other.gry"))
        self.assertEqual(self.read_data_file(NAME), self.edited)
        self.assertEqual(os.stat(self.path).st_ino, inode)
        self.assertEqual(os.stat(self.path).st_nlink, 2)
        self.assertEqual(sorted(os.listdir(self.data_dir)), ["other.gry", NAME])
        self.assertTrue(self.cache_is_empty())
        self.quit_without_question()

    def test_owner_group_and_mode_stay(self):
        for uid, gid, mode in ((1234, 5678, 0o640), (1234, 1234, 0o6755)):
            with self.subTest(uid=uid, gid=gid, mode=oct(mode)):
                self.write_data_file(NAME, self.original)
                os.chown(self.path, uid, gid)
                os.chmod(self.path, mode)
                self.start_main_screen(NAME)
                self.paint()
                self.save_and_wait(lambda: self.read_data_file(NAME))
                st = os.stat(self.path)
                self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777), (uid, gid, mode))
                self.assertEqual(os.listdir(self.data_dir), [NAME])
                self.quit_without_question()

    def test_a_folder_that_takes_no_new_file_is_written_in_place(self):
        self.skip_unless_immutable_works()
        self.write_data_file(NAME, self.original)
        inode = os.stat(self.path).st_ino
        self.start_main_screen(NAME)
        self.paint()
        self.make_immutable(self.data_dir)
        self.save_and_wait(lambda: self.read_data_file(NAME))
        self.assertEqual(os.stat(self.path).st_ino, inode)
        self.assertEqual(os.listdir(self.data_dir), [NAME])
        self.assertTrue(os.path.isdir(os.path.join(self.cache, "kaldix")), "the copy was kept in the cache")
        self.assertTrue(self.cache_is_empty(), "the copy of the old bytes outlived the save")
        self.quit_without_question()


class RefusesWhatMayNotBeWritten(SaveCase):

    def test_a_file_without_write_bits_is_refused_also_for_root(self):
        self.write_data_file(NAME, self.original)
        os.chmod(self.path, 0o444)
        self.start_main_screen(NAME)
        self.paint()
        self.expect_refused()

    def test_a_file_the_user_may_not_write_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("running as another user needs root")
        self.write_data_file(NAME, self.original)
        os.chmod(self.path, 0o644)
        for d in (self.tmp, self.work, self.game, self.data_dir):
            os.chmod(d, 0o755)
        for f in os.listdir(self.work):
            os.chmod(os.path.join(self.work, f), 0o644)
        self.start_x()
        env = dict(os.environ, DISPLAY=self.x.display, XDG_CACHE_HOME=self.cache)
        self.program = AsNobody([NAME], self.work, env, tempfile.mkdtemp(prefix="run-", dir=self.tmp))
        self.addCleanup(self.program.stop)
        self.wait_screen(xh.main_screen_up, "the main screen")
        self.paint()
        self.expect_refused()


class ChangedOnDisk(SaveCase):

    def test_a_file_changed_since_the_load_asks_first(self):
        self.write_data_file(NAME, self.original)
        self.start_main_screen(NAME)
        self.paint()
        # Another program saves the file meanwhile.
        theirs = bytearray(self.original)
        theirs[60] ^= 0xFF
        theirs = bytes(theirs)
        self.write_data_file(NAME, theirs)
        st = os.stat(self.path)
        os.utime(self.path, ns=(st.st_atime_ns, st.st_mtime_ns + 1000))

        for answer in ("n", "y"):
            with self.subTest(answer=answer):
                question = self.answer_question("s", "y")
                self.wait_screen(lambda s: self.message_box_shown(s)
                                 and s.region(*xh.MESSAGE_BOX) != question, "the second question")
                self.key_up("y")
                self.key_down(answer)
                try:
                    self.wait_screen(lambda s: not self.message_box_shown(s) and xh.main_screen_up(s),
                                     "the main screen after the answer")
                    expected = theirs if answer == "n" else self.edited
                    xh.wait_for(lambda: self.read_data_file(NAME) == expected, "the file on disk")
                finally:
                    self.key_up(answer)
                self.assertEqual(os.listdir(self.data_dir), [NAME])
        # Saved: ESC quits without a question.
        self.quit_without_question()

    def test_a_file_gone_from_disk_is_saved_without_asking_more(self):
        self.write_data_file(NAME, self.original)
        self.start_main_screen(NAME)
        self.paint()
        os.remove(self.path)
        self.save_and_wait(lambda: os.path.exists(self.path) and self.read_data_file(NAME))
        self.quit_without_question()


if __name__ == "__main__":
    xh.main()
