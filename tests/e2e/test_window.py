"""The window program from outside: signals and a display that is not there.
The window runs on Qt's offscreen platform; a host drives it over its pair."""

import os
import signal
import subprocess
import time
import unittest

from harness import KRVSIM, WAIT, E2ETest, Lines, fields


class WindowTest(E2ETest):
    def window(self, *args, env=None):
        if not KRVSIM:
            raise unittest.SkipTest("KRVSIM is not set")
        full_env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
        full_env.update(env or {})
        for name, value in list(full_env.items()):
            if value is None:
                del full_env[name]
        proc = self.processes.start([KRVSIM, "--dir", self.folder, *args],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=full_env)
        return proc, Lines(proc.stderr)

    def test_sigusr1_saves_and_the_window_goes_on(self):
        proc, err = self.window("--create-pair")
        err.wait_for("^host port: ")
        host = self.host(os.path.join(self.folder, "COM96"))
        # A non-fiscal document changes the memory: its number is 1.
        self.exchange(host, fields(b"H"), b"2600", b"1")
        memory = os.path.join(self.folder, "memoria.pf")
        proc.send_signal(signal.SIGUSR1)
        self.wait_until(lambda: os.path.exists(memory))
        with open(memory, "rb") as f:
            self.assertEqual(f.read().split(b"\r\n")[10], b"1")
        # Still there and answering.
        self.exchange(host, fields(b"J"), b"0600", b"0000000001", seq=b"#")
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=WAIT), 0, err.settle())

    def test_a_display_that_is_not_there_exits_2_with_one_line(self):
        cases = [
            ("no server", {"DISPLAY": ":97", "QT_QPA_PLATFORM": None},
             "cannot open display ':97'"),
            ("nothing set", {"DISPLAY": None, "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": None},
             "no display"),
        ]
        for name, env, says in cases:
            with self.subTest(name):
                proc, err = self.window(env=env)
                self.assertEqual(proc.wait(timeout=WAIT), 2)
                lines = err.wait_closed()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(says, lines[0])
                self.assertIn("--headless", lines[0])
                self.assertFalse(os.path.exists(os.path.join(self.folder, "COM96")))

    def wait_until(self, done):
        deadline = time.monotonic() + WAIT
        while not done():
            self.assertLess(time.monotonic(), deadline, "timed out")
            time.sleep(0.02)


if __name__ == "__main__":
    unittest.main()
