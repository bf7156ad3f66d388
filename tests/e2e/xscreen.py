"""A virtual X server for KALDIX and a look at what it shows, shared by the
end-to-end tests (xharness.py), the benchmark (scripts/bench) and the README's
pictures (scripts/readme-pictures).

The server is an Xvfb on a display number it picks itself; stopping it ends
that server's own process group and nothing else. Programs are ended with
SIGTERM (stop_group), SIGKILL being kept for the tests of a program that is
killed and as the last resort at a deadline.
"""

import ctypes
import os
import select
import signal
import subprocess
import time

from Xlib import X
from Xlib import display as xdisplay

DEADLINE = 20.0      # seconds; a bound for failures, never a pace
WIDTH, HEIGHT = 640, 480

# The divider between the byte view and the panel: a line of its own colour
# beside a one-pixel gap.
DIVIDER_X = 257

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def die_with_the_test():
    """Run in each child before exec: should the process that started it be
    killed (a ctest timeout), its cleanups never run, so the kernel ends the
    children instead."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def signal_group(proc, sig):
    try:
        os.killpg(proc.pid, sig)
    except ProcessLookupError:
        pass


def stop_group(proc, timeout=DEADLINE):
    """Ends a process started in a session of its own, with its children, the
    way a user or the system ends a program: SIGTERM to its group, and
    SIGKILL only should it still run at the deadline. A program killed
    outright runs none of its own ending (the recovery file, the library's
    shut-down), so SIGKILL is no way to end one that is not being tested for it."""
    if proc.poll() is None:
        signal_group(proc, signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            signal_group(proc, signal.SIGKILL)
    proc.wait()


def kill_group(proc):
    """SIGKILL to the group at once, for the tests of a program that dies."""
    if proc.poll() is None:
        signal_group(proc, signal.SIGKILL)
    proc.wait()


class XServer:
    """An Xvfb on a display number of its own choosing, 640x480 (or `size`) in
    24-bit colour."""

    def __init__(self, log_path=None, size=(WIDTH, HEIGHT)):
        read_end, write_end = os.pipe()
        self.log = open(log_path if log_path else os.devnull, "wb")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % size,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True, preexec_fn=die_with_the_test)
        os.close(write_end)
        try:
            number = b""
            deadline = time.monotonic() + DEADLINE
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended before it reported its display")
                number += chunk
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
        self.number = int(number)
        self.display = ":%d" % self.number
        self.size = size

    def stop(self):
        stop_group(self.proc)
        self.log.close()


def main_screen_up(s):
    """Whether `s` (anything with column(x), a list of pixels) shows the main
    screen: the divider is a uniform line of its own colour beside the uniform
    one-pixel gap left of it."""
    divider = set(s.column(DIVIDER_X))
    gap = set(s.column(DIVIDER_X - 1))
    return len(divider) == 1 and len(gap) == 1 and divider != gap


class Look:
    """Columns of the frame read straight from the X server: a read takes
    about a millisecond, so start-up can be timed finely. The frame is a
    window at `origin` of the screen (by default its top-left corner) shown
    at `factor`."""

    def __init__(self, display, factor=1, origin=(0, 0)):
        self.connection = xdisplay.Display(display)
        self.root = self.connection.screen().root
        self.factor = factor
        self.origin = origin

    def column(self, x):
        """The pixels of one column of the frame, top to bottom, as 0xRRGGBB
        numbers (the first screen pixel of each frame pixel)."""
        f = self.factor
        x0, y0 = self.origin
        image = self.root.get_image(x0 + x * f, y0, 1, HEIGHT * f, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        step = len(data) // (HEIGHT * f)
        return [int.from_bytes(data[y * f * step:y * f * step + 3], "little") for y in range(HEIGHT)]

    def main_screen_up(self):
        # Both columns from one image: read apart, a palette set between the
        # two reads could make a cleared screen pass for the main screen.
        f = self.factor
        x0, y0 = self.origin
        x = x0 + (DIVIDER_X - 1) * f
        data = self.root.get_image(x, y0, f + 1, HEIGHT * f, X.ZPixmap, 0xFFFFFFFF).data
        step = len(data) // (HEIGHT * f)
        gap = {data[y * f * step:y * f * step + 3] for y in range(HEIGHT)}
        divider = {data[y * f * step + 4 * f:y * f * step + 4 * f + 3] for y in range(HEIGHT)}
        return len(divider) == 1 and len(gap) == 1 and divider != gap

    def close(self):
        self.connection.close()
