"""krvsim.exe under wine against Linux krvsim: the same whole day of frames
through a real pty pair each, the replies and the journal compared byte for
byte (clock readings aside: the two runs read the clock apart); and the
native window, on a private Xvfb, answering the day as Linux does.

The Windows program opens \\\\.\\COM97, which the wine prefix maps to the
printer's end of a socat pair. Run by tests/windows/day, which starts the
prefix's wine server and ends it afterwards.
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))

from harness import WAIT, E2ETest, Lines, Pair, answer_pattern, fields  # noqa: E402
from test_protocol import DAY, exchange_day  # noqa: E402

KRVSIM = os.environ.get("KRVSIM", "")
KRVSIM_EXE = os.environ.get("KRVSIM_EXE", "")
WINEPREFIX = os.environ.get("WINEPREFIX", "")

# Dates and times on the journal, whatever the separators.
JOURNAL_CLOCK = re.compile(rb"\d\d[/.-]\d\d[/.-]\d\d(\d\d)?|\d\d:\d\d(:\d\d)?")


def without_clock(template, got):
    """A reply with its clock fields (and so its check characters) blanked:
    two runs agree on everything else."""
    head, _, _ = got.rpartition(b"\x03")
    match = re.search(answer_pattern(template), head, re.S)
    if not match or not match.groups():
        return got
    out, last = b"", 0
    for i in range(1, len(match.groups()) + 1):
        out += head[last:match.start(i)] + b"<clock>"
        last = match.end(i)
    return out + head[last:] + b"\x03<check>"


def make_folders(test):
    """A folder for Linux krvsim and one for krvsim.exe, whose COM97 is
    wine's COM97: the printer's end of the pair made there."""
    test.linux_dir = os.path.join(test.folder, "linux")
    test.windows_dir = os.path.join(test.folder, "windows")
    os.mkdir(test.linux_dir)
    os.mkdir(test.windows_dir)
    com97 = os.path.join(WINEPREFIX, "dosdevices", "com97")
    if os.path.lexists(com97):
        os.remove(com97)
    os.symlink(os.path.join(test.windows_dir, "COM97"), com97)
    test.addCleanup(os.remove, com97)
    # wine's drive Z: is the Linux root.
    test.wine_dir = "Z:" + test.windows_dir.replace("/", "\\")


class WindowsDayTest(E2ETest):
    def run_day(self, argv, folder, env=None, ready=None):
        """The day through a pair in `folder`; the replies and everything the
        simulator wrote on standard output, as bytes. `ready` waits until the
        simulator is up; then it is ended by killing it, not by "quit"."""
        pair = Pair(self.processes, folder)
        pair.start()
        full_env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        full_env.pop("DISPLAY", None)
        full_env.update(env or {})
        sim = self.processes.start(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=full_env)
        err = Lines(sim.stderr)
        if ready:
            ready()
        line = self.host(os.path.join(folder, "COM96"))
        replies = exchange_day(self, line)
        # One more frame after the Z report: its reply proves the report's
        # lines were all printed before it.
        self.exchange(line, fields(b"{"), b"8620", b"1")
        if ready:
            sim.kill()
        out, _ = sim.communicate(None if ready else b"quit\n", timeout=WAIT)
        if ready:
            return replies, out
        self.assertEqual(sim.returncode, 0, err.wait_closed())
        return replies, out

    def setUp(self):
        super().setUp()
        if not (KRVSIM and KRVSIM_EXE and WINEPREFIX):
            self.skipTest("KRVSIM, KRVSIM_EXE and WINEPREFIX are needed")
        make_folders(self)

    def linux_day(self):
        return self.run_day([KRVSIM, "--headless", "--dir", self.linux_dir], self.linux_dir)

    def test_same_replies_and_journal_as_on_linux(self):
        linux_replies, linux_out = self.linux_day()
        windows_replies, windows_out = self.run_day(
            ["wine", KRVSIM_EXE, "--headless", "--dir", self.wine_dir, "--port", "COM97"],
            self.windows_dir)

        for (what, _, _, _, answer), lin, win in zip(DAY, linux_replies, windows_replies):
            self.assertEqual(without_clock(answer, win), without_clock(answer, lin), what)
        self.assertNotIn(b"\r", windows_out, "journal line ends differ from Linux")
        self.assertIn(b"REPORTE Z#", windows_out)
        self.assertEqual(JOURNAL_CLOCK.sub(b"<clock>", windows_out),
                         JOURNAL_CLOCK.sub(b"<clock>", linux_out))

    def test_the_window_answers_the_day_as_linux(self):
        if not (shutil.which("Xvfb") and shutil.which("xdotool")):
            self.skipTest("Xvfb and xdotool are needed")
        linux_replies, _ = self.linux_day()
        # A display of its own: Xvfb picks a free number and says which.
        display = self.x_display()

        def window_up():
            # The window's title is the X window's name.
            subprocess.run(["xdotool", "search", "--sync", "--name", "^SIM KRV 0.9$"],
                           env=dict(os.environ, DISPLAY=display), timeout=WAIT, check=True,
                           stdout=subprocess.DEVNULL)

        windows_replies, _ = self.run_day(["wine", KRVSIM_EXE, "--dir", self.wine_dir],
                                          self.windows_dir, env={"DISPLAY": display},
                                          ready=window_up)
        for (what, _, _, _, answer), lin, win in zip(DAY, linux_replies, windows_replies):
            self.assertEqual(without_clock(answer, win), without_clock(answer, lin), what)


if __name__ == "__main__":
    unittest.main()
