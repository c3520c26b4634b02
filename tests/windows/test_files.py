"""krvsim-cli.exe under wine with what a Windows user's files look like: a
printer's folder whose name has a letter outside ASCII, journals and traces
that end their lines in CR LF, standard input at its end, and Ctrl+C. Run
by tests/windows/day, which starts the prefix's wine server and ends it
afterwards.
"""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))

from harness import WAIT, E2ETest, Lines, Pair, fields  # noqa: E402

KRVSIM_EXE = os.environ.get("KRVSIM_EXE", "")
KRVSIM_CLI = os.path.join(os.path.dirname(KRVSIM_EXE), "krvsim-cli.exe")
WINEPREFIX = os.environ.get("WINEPREFIX", "")


class WindowsFilesTest(E2ETest):
    def setUp(self):
        super().setUp()
        if not (KRVSIM_EXE and WINEPREFIX):
            self.skipTest("KRVSIM_EXE and WINEPREFIX are needed")

    def printer_folder(self, name):
        """A folder `name` whose COM97 is wine's COM97, the printer's end of a
        pair made there; its path as wine names it."""
        folder = os.path.join(self.folder, name)
        os.mkdir(folder)
        com97 = os.path.join(WINEPREFIX, "dosdevices", "com97")
        if os.path.lexists(com97):
            os.remove(com97)
        os.symlink(os.path.join(folder, "COM97"), com97)
        self.addCleanup(os.remove, com97)
        Pair(self.processes, folder).start()
        return folder, "Z:" + folder.replace("/", "\\")

    def start(self, *args, stdin=subprocess.PIPE):
        env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        env.pop("DISPLAY", None)
        sim = self.processes.start(["wine", KRVSIM_CLI, "--headless", *args], stdin=stdin,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        return sim, Lines(sim.stderr)

    def test_a_folder_named_impresora_n_tilde_loads_keeps_saves_and_journals(self):
        folder, wine_folder = self.printer_folder("Impresora Ñ")
        with open(os.path.join(folder, "memoria.pf"), "wb") as f:
            f.write(b"12x4\r\n")
        sim, said = self.start("--dir", wine_folder, "--journal", wine_folder + "\\rollo día.txt",
                               "--trace", wine_folder + "\\traza.log")
        said.wait_for(r"^memoria\.pf line 1: '12x4' is not a valid integer value\.\r?$")
        host = self.host(os.path.join(folder, "COM96"))
        # Written through: the document that opens is the first save, which
        # keeps the damaged file aside first.
        self.exchange(host, fields(b"H"), b"2600", b"1")
        _, line = said.wait_for(r"^saved ")
        self.exchange(host, fields(b"J"), b"0600", b"0000000001")
        kept = re.fullmatch(re.escape(f"saved {wine_folder}\\memoria.pf (kept the damaged file as "
                                      f"{wine_folder}\\memoria.pf.damaged-") +
                            r"(\d{8}-\d{6})\)\r?", line)
        self.assertIsNotNone(kept, line)
        with open(os.path.join(folder, "memoria.pf.damaged-" + kept.group(1)), "rb") as f:
            self.assertEqual(f.read(), b"12x4\r\n")
        sim.stdin.write(b"save\n")
        sim.stdin.flush()
        said.wait_for(r"^saved .*\\memoria\.pf\r?$")
        with open(os.path.join(folder, "memoria.pf"), "rb") as f:
            self.assertEqual(len(f.read().splitlines()), 68)
        sim.stdin.write(b"quit\n")
        sim.stdin.flush()
        self.assertEqual(sim.wait(timeout=WAIT), 0, said.wait_closed())
        sim.stdout.close()

        # The text files end their lines as Windows tools expect; the
        # journal is the one on standard output, in UTF-8.
        with open(os.path.join(folder, "rollo día.txt"), "rb") as f:
            journal = f.read()
        with open(os.path.join(folder, "traza.log"), "rb") as f:
            trace = f.read()
        for name, text in (("journal", journal), ("trace", trace)):
            with self.subTest(name):
                self.assertTrue(text.endswith(b"\r\n"), text[-40:])
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), text)
        self.assertIn(b"DNF#                          0000000001\r\n", journal)
        self.assertEqual(len(re.findall(rb"^\d+ RX 02 ", trace, re.M)), 2, trace)
        self.assertEqual(len(re.findall(rb"^\d+ TX 02 ", trace, re.M)), 2, trace)

        # Offline, the same folder by its name: set a counter, read it back.
        env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        env.pop("DISPLAY", None)
        for args in (["set", wine_folder, "zReportNo=41"], ["show", wine_folder]):
            done = subprocess.run(["wine", KRVSIM_CLI, "memory", *args], env=env,
                                  capture_output=True, timeout=WAIT)
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, rb'"zReportNo": 41')

    def test_a_notepad_file_with_a_byte_order_mark_is_read_and_rewritten_once(self):
        folder, wine_folder = self.printer_folder("Impresora Ñ")
        # Notepad's "UTF-8 con BOM": line 3 (lastInvoiceNo) 41, line 23
        # (zReportNo) 7.
        lines = [b"0"] * 68
        lines[2], lines[22] = b"41", b"7"
        with open(os.path.join(folder, "memoria.pf"), "wb") as f:
            f.write(b"\xef\xbb\xbf" + b"\r\n".join(lines) + b"\r\n")
        sim, said = self.start("--dir", wine_folder)
        host = self.host(os.path.join(folder, "COM96"))
        self.exchange(host, fields(b"8", b"N"), b"0600",
                      fields(b"0", b"00", b"45", b"{yymmdd}", b"{hhnnss}", b"0", b"0", b"41",
                             b"0", b"7"))
        self.exchange(host, fields(b"H"), b"2600", b"1")
        _, line = said.wait_for(r"^saved ")
        self.assertEqual(line.rstrip("\r"),
                         f"saved {wine_folder}\\memoria.pf (rewrote it in ASCII with CR LF line "
                         "ends, as every save writes it (it was UTF-8 with a byte order mark))")
        self.exchange(host, fields(b"J"), b"0600", b"0000000001")
        sim.stdin.write(b"quit\n")
        sim.stdin.flush()
        self.assertEqual(sim.wait(timeout=WAIT), 0)
        self.assertEqual(len([m for m in said.wait_closed() if m.startswith("saved")]), 1)
        sim.stdout.close()
        lines[10] = b"1"  # lastNonFiscalNo
        with open(os.path.join(folder, "memoria.pf"), "rb") as f:
            self.assertEqual(f.read(), b"\r\n".join(lines) + b"\r\n")

    def test_the_end_of_input_ends_nothing_and_ctrl_c_ends_as_sigint(self):
        folder, wine_folder = self.printer_folder("fin")
        # Standard input at its end from the start, as "< NUL" or a service.
        sim, said = self.start("--dir", wine_folder, "--save-on-exit", stdin=subprocess.DEVNULL)
        host = self.host(os.path.join(folder, "COM96"))
        self.exchange(host, fields(b"H"), b"2600", b"1")
        self.assertIsNone(sim.poll(), said.settle())
        # wine hands a SIGINT to the program as the console's Ctrl+C.
        sim.send_signal(signal.SIGINT)
        self.assertEqual(sim.wait(timeout=WAIT), 0, said.wait_closed())
        said.wait_for(r"^saved .*\\memoria\.pf\r?$")
        self.assertTrue(os.path.exists(os.path.join(folder, "memoria.pf")))
        sim.stdout.close()


if __name__ == "__main__":
    unittest.main()
