"""Traces read back: a day recorded with --trace over a real pty pair,
replayed against a fresh simulator, a changed one and running ones (over a
pty pair and over TCP), explained; traces that cannot be read refused with
their line; and every tool example of docs/trace.md and docs/protocol.md
run as written.
"""

import os
import re
import shlex
import subprocess
import unittest

from harness import KRVSIM, WAIT, E2ETest
from test_docs import to_bytes
from test_protocol import exchange_day
from test_tap import Tap

DOCS = [os.path.join(os.path.dirname(__file__), "..", "..", "docs", name)
        for name in ("trace.md", "protocol.md")]
# A running clock: replies read it, and the replay must mask what it read.
CLOCK = ["--clock", "2024-03-15 14:32:07"]
ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
ENV.pop("DISPLAY", None)


def krvsim(*args, cwd=None, stdin=None):
    if not KRVSIM:
        raise unittest.SkipTest("KRVSIM is not set")
    return subprocess.run([KRVSIM, *args], cwd=cwd, stdin=stdin, capture_output=True,
                          env=ENV, timeout=WAIT * 4)


class ReplayTest(E2ETest):
    def record_day(self):
        trace = os.path.join(self.folder, "day.trace")
        printer = self.sim("--create-pair", "--trace", trace, *CLOCK)
        printer.wait_ready()
        exchange_day(self, self.host(printer.host_port))
        printer.command("quit")
        self.assertEqual(printer.wait(), 0)
        return trace

    def replay(self, *args):
        done = krvsim("replay", *args)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def running(self, name, *args):
        folder = os.path.join(self.folder, name)
        os.mkdir(folder)
        return self.sim(*args, *CLOCK, folder=folder)

    def test_a_recorded_day_replays_as_recorded_and_a_changed_answer_is_found(self):
        trace = self.record_day()
        every = re.compile(r"^replayed 27 frames of .*day.trace: every reply as recorded")

        status, out, err = self.replay(trace)
        self.assertEqual((status, err), (0, ""), out)
        self.assertRegex(out, every)

        with self.subTest("one answer changed"):
            # The first drawer refused: its reply alone differs, since the
            # credit note that follows sets the status word again.
            status, out, _ = self.replay(trace, "--fault", "error0:{:1")
            self.assertEqual(status, 1, out)
            reports = re.findall(r"^\S+ line (\d+), \d+ ms: (.*)$", out, re.M)
            self.assertEqual([r[1] for r in reports],
                             ["{ open cash drawer, sequence '0': the reply differs"], out)
            self.assertIn("  answer ERROR 0 (refused as a whole: no such command, or not in "
                          "this document state), recorded done\n", out)
            self.assertTrue(out.endswith(": 1 reply differs\n"), out)

        with self.subTest("the unversioned format"):
            old = os.path.join(self.folder, "old.trace")
            with open(trace, encoding="utf-8") as f, open(old, "w", encoding="utf-8") as o:
                o.writelines(l for l in f if not l.startswith("#") and " JOURNAL " not in l)
            status, out, _ = self.replay(old)
            self.assertEqual(status, 0, out)

        with self.subTest("a running krvsim through its host port"):
            printer = self.running("port", "--create-pair")
            printer.wait_ready()
            status, out, err = self.replay(trace, "--port", printer.host_port)
            self.assertEqual((status, err), (0, ""), out)
            self.assertRegex(out, every)

        with self.subTest("a running krvsim through --listen, with the recorded timing"):
            printer = self.running("tcp", "--listen", "127.0.0.1:0")
            _, said = printer.err.wait_for(r"^host endpoint: ")
            status, out, err = self.replay(trace, "--listen", said.split(": ", 1)[1],
                                           "--timing", "recorded")
            self.assertEqual((status, err), (0, ""), out)
            self.assertRegex(out, every)

        with self.subTest("explained"):
            done = krvsim("explain", trace)
            self.assertEqual(done.returncode, 0, done.stderr)
            text = done.stdout.decode()
            self.assertIn("host -> printer: 9 X or Z report\n", text)
            self.assertIn("  value 19  date and time: ", text)
            self.assertIn("  | ========= CORTE DE PAPEL ===============\n", text)

    def test_a_tap_recording_replays_and_explains(self):
        # The tap's trace has no clock line: the replay reads the clock of
        # its own day, and the readings are masked.
        printer = self.running("printer", "--create-pair")
        printer.wait_ready()
        tap = Tap(self, printer.host_port)
        exchange_day(self, self.host(tap.host_port))
        tap.end()
        status, out, err = self.replay(tap.trace)
        self.assertEqual((status, err), (0, ""), out)
        self.assertRegex(out, r"^replayed 27 frames of .*: every reply as recorded")
        done = krvsim("explain", tap.trace)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode().count("printer -> host: reply to "), 27)

    def test_a_trace_that_cannot_be_read_is_refused_with_its_line(self):
        cases = [
            ("no milliseconds", b"# krvsim trace 2\nRX 02\n", r"line 2: 'RX 02' does not start"),
            ("newer version", b"# krvsim trace 9\n", r"line 1: trace version 9 is not one"),
            ("binary", bytes(range(256)) * 4, r"line 1: .* does not start with the milliseconds"),
            # A disk that filled up cuts the last line anywhere: a reply's
            # hex, the word of a line, a journal line.
            ("cut in the hex", b"# krvsim trace 2\n1 RX 02 0", r"line 2: the trace is cut short"),
            ("cut in a word", b"# krvsim trace 2\n1 RX 02 | x\n2 T", r"line 3: the trace is cut short"),
            ("cut in the journal", b"# krvsim trace 2\n1 JOURNAL FACTURA", r"line 2: the trace is cut short"),
            ("a clock that is no time", b"# krvsim trace 2\n# clock 15/03/2024\n1 RX 02 | x\n",
             r"line 2: '15/03/2024' is not a time for the clock"),
        ]
        for what, content, said in cases:
            with self.subTest(what):
                path = os.path.join(self.folder, "bad.trace")
                with open(path, "wb") as f:
                    f.write(content)
                for tool in ("replay", "explain"):
                    done = krvsim(tool, path)
                    self.assertEqual(done.returncode, 2, done)
                    self.assertEqual(done.stdout, b"")
                    self.assertRegex(done.stderr.decode(), r"^krvsim: .*bad.trace " + said)
        for what, path in (("missing", "nothing.trace"), ("a folder", ".")):
            with self.subTest(what):
                done = krvsim("replay", os.path.join(self.folder, path))
                self.assertEqual(done.returncode, 2, done)
                self.assertRegex(done.stderr.decode(), r"^krvsim: cannot read ")

    def test_a_printer_that_cannot_be_reached_is_said(self):
        trace = os.path.join(self.folder, "one.trace")
        with open(trace, "w") as f:
            f.write("# krvsim trace 2\n0 RX 02 21 7B 1C 03 30 30 42 44 | x\n")
        done = krvsim("replay", trace, "--listen", "127.0.0.1:1")
        self.assertEqual(done.returncode, 2, done)
        self.assertRegex(done.stderr.decode(), r"^krvsim: cannot reach 127.0.0.1:1: ")


class TraceDocsTest(E2ETest):
    """docs/trace.md and docs/protocol.md: "krv-trace NAME" and "krv-bytes
    NAME" blocks are files (the second in the protocol's notation); each
    "krv-run" block is a command line ("$ krvsim ...", "< FILE" for its
    standard input) and what it writes, standard output then standard
    error; "exit=N" its status. The frames examples are test_docs'."""

    def blocks(self):
        found = []
        for doc in DOCS:
            with open(doc, encoding="utf-8") as f:
                text = f.read()
            found += re.findall(r"^```(krv-(?:trace|bytes|run))([^\n]*)\n(.*?)^```$", text,
                                re.M | re.S)
        return found

    def test_every_example_runs_as_written(self):
        runs = []
        for kind, words, body in self.blocks():
            if kind == "krv-trace":
                with open(os.path.join(self.folder, words.strip()), "w", encoding="utf-8") as f:
                    f.write(body)
            elif kind == "krv-bytes":
                with open(os.path.join(self.folder, words.strip()), "wb") as f:
                    f.write(to_bytes(body.rstrip("\n")))
            elif kind == "krv-run":
                runs.append((words, body))
        self.assertGreaterEqual(len(runs), 6)
        for words, body in runs:
            command, _, expected = body.partition("\n")
            with self.subTest(command):
                self.assertTrue(command.startswith("$ krvsim "), command)
                argv = shlex.split(command[len("$ krvsim "):])
                stdin = None
                if "<" in argv:
                    stdin = open(os.path.join(self.folder, argv[-1]), "rb")
                    self.addCleanup(stdin.close)
                    argv = argv[:argv.index("<")]
                done = krvsim(*argv, cwd=self.folder, stdin=stdin)
                status = re.search(r"exit=(\d+)", words)
                self.assertEqual(done.returncode, int(status.group(1)) if status else 0, done)
                self.assertEqual((done.stdout + done.stderr).decode(), expected)


if __name__ == "__main__":
    unittest.main()
