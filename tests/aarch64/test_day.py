"""krvsim built for 64-bit ARM, under qemu-aarch64, against x86-64 krvsim:
the same whole day of frames, then the items and payments whose money
arithmetic goes wrong first, each through a real pty pair; the replies and
the journal must be equal byte for byte. Both clocks are frozen at the same
moment, so nothing is masked.

Run by tests/aarch64/run.
"""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))

from harness import WAIT, E2ETest, Pair, fields, frame  # noqa: E402
from test_protocol import DAY, exchange_day  # noqa: E402

KRVSIM = os.environ.get("KRVSIM", "")
KRVSIM_AARCH64 = os.environ.get("KRVSIM_AARCH64", "")
QEMU = shutil.which("qemu-aarch64")
CLOCK = ["--clock", "2026-12-15 10:00", "--clock-frozen"]

# After the day's Z report: (what it checks, payload).
HARD = [
    ("open invoice", fields(b"@", b"Cliente Dos", b"V-87654321", b"", b"", b"", b"", b"")),
    ("line printed as x.xx5", fields(b"B", b"Harina", b"2675", b"100", b"1600", b"")),
    ("half a centimo line", fields(b"B", b"Queso", b"1500", b"333", b"800", b"")),
    ("thousandths of a centimo", fields(b"B", b"Clavo", b"1", b"1005", b"1600", b"")),
    ("third of a centimo", fields(b"B", b"Hilo", b"333", b"1", b"3100", b"")),
    # The widest quantity (9 characters) at the 32-bit prices: 19-digit
    # products, 16-digit line amounts.
    ("largest line", fields(b"B", b"Lote", b"999999999", b"2147483647", b"3100", b"")),
    ("correction of the most negative price", fields(b"B", b"Lote", b"999999999",
                                                     b"-2147483648", b"800", b"m")),
    ("negative quantity", fields(b"B", b"Envase", b"-1500", b"1", b"1600", b"")),
    ("subtotal", b"C"),
    ("pay a third in foreign currency", fields(b"E", b"U", b"3333")),
    ("X report with an IGTF base", fields(b"9", b"X")),
]

# Lines of the x86-64 journal written out, so that two programs that agree
# on something wrong do not pass.
EXPECTED_LINES = [
    b" 2.675             1.00             2.68",
    b" 1.500             3.33             5.00",
    b"IGTF 3%".ljust(23) + b"0.99".rjust(17),
    b"Base IGTF".ljust(23) + b"33.00".rjust(17),
]


class Aarch64DayTest(E2ETest):
    def setUp(self):
        super().setUp()
        if not (KRVSIM and KRVSIM_AARCH64 and QEMU):
            self.skipTest("KRVSIM, KRVSIM_AARCH64 and qemu-aarch64 are needed")

    def run_day(self, argv, name):
        """Every frame through a pair in a folder of its own; the replies and
        everything the simulator wrote on standard output, as bytes."""
        folder = os.path.join(self.folder, name)
        os.mkdir(folder)
        Pair(self.processes, folder).start()
        env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        env.pop("DISPLAY", None)
        sim = self.processes.start([*argv, "--headless", "--dir", folder, *CLOCK],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env)
        line = self.host(os.path.join(folder, "COM96"))
        replies = exchange_day(self, line)
        for i, (_, payload) in enumerate(HARD):
            line.send(frame(payload, seq=bytes([0x40 + i])))
            replies.append(line.read_reply())
        out, err = sim.communicate(b"quit\n", timeout=WAIT)
        self.assertEqual(sim.returncode, 0, err)
        return replies, out

    def test_same_replies_and_journal_as_on_x86_64(self):
        x86_replies, x86_out = self.run_day([KRVSIM], "x86_64")
        arm_replies, arm_out = self.run_day([QEMU, KRVSIM_AARCH64], "aarch64")

        whats = [d[0] for d in DAY] + [h[0] for h in HARD]
        for what, x86, arm in zip(whats, x86_replies, arm_replies):
            self.assertEqual(arm, x86, what)
        x86_lines = x86_out.split(b"\n")
        for expected in EXPECTED_LINES:
            self.assertIn(expected, x86_lines)
        self.assertEqual(arm_out, x86_out)


if __name__ == "__main__":
    unittest.main()
