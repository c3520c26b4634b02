"""krvsim tap between a host and a "real printer" played by a second krvsim
with another memory and injected faults, all over real pty pairs: the host
must see the printer's bytes unchanged, and the tap must report exactly the
differences the faults and the memory cause."""

import json
import os
import re
import signal
import socket
import subprocess
import time

from harness import KRVSIM, WAIT, E2ETest, Lines, Pair, fields, frame
from test_protocol import DAY

CLOCK = ["--clock", "2026-12-15 10:00", "--clock-frozen"]
TRACE_MD = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "trace.md")


def documented_blocks():
    """The ```text blocks of docs/trace.md ("Compare with your printer"),
    each as its lines."""
    with open(TRACE_MD, encoding="utf-8") as f:
        return [b.split("\n") for b in re.findall(r"^```text\n(.*?)\n```$", f.read(), re.S | re.M)]


def trace_bytes(path, direction):
    """The bytes of every `direction` line of a --trace file, joined."""
    out = b""
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\d+ (RX|TX) ([0-9A-F ]*) \|", line)
            if m and m.group(1) == direction:
                out += bytes.fromhex(m.group(2))
    return out


class Tap:
    """One krvsim tap with its standard streams."""

    def __init__(self, test, printer_port, *args):
        self.folder = os.path.join(test.folder, "host")
        os.mkdir(self.folder)
        Pair(test.processes, self.folder).start()
        self.trace = os.path.join(test.folder, "tap-trace.txt")
        self.journal = os.path.join(test.folder, "tap-journal.txt")
        env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.proc = test.processes.start(
            [KRVSIM, "tap", "--host-port", os.path.join(self.folder, "COM97"),
             "--printer-port", printer_port, "--trace", self.trace, "--journal", self.journal,
             "--control", "127.0.0.1:0", *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.out = Lines(self.proc.stdout)
        self.err = Lines(self.proc.stderr)
        _, line = self.err.wait_for(r"control: ")
        self.control = line.split("control: ", 1)[1]
        self.err.wait_for(r"\(host\) and ")

    @property
    def host_port(self):
        return os.path.join(self.folder, "COM96")

    def differences(self):
        """A control client subscribed to the tap's differences."""
        host, port = self.control.rsplit(":", 1)
        sock = socket.create_connection((host, int(port)), timeout=WAIT)
        sock.sendall(b'{"request": "subscribe", "events": ["difference"]}\n')
        reader = sock.makefile("rb")
        reader.readline()  # the subscription's answer
        return sock, reader

    def end(self):
        """SIGTERM; the summary it printed, as lines."""
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=WAIT)
        return self.out.wait_closed()


class TapTest(E2ETest):
    def printer(self, *args, memory=()):
        folder = os.path.join(self.folder, "printer")
        os.mkdir(folder)
        if memory:
            subprocess.run([KRVSIM, "memory", "set", folder, *memory], check=True,
                           stdout=subprocess.DEVNULL)
        sim = self.sim("--create-pair", *args, folder=folder)
        sim.wait_ready()
        return sim

    def host_with_retry(self, host, request, wait=1.5):
        """A host that sends the frame again, as it was, when no reply comes
        in time; the reply it got in the end."""
        for _ in range(3):
            host.send(request)
            try:
                return host.read_reply(timeout=wait)
            except AssertionError:
                continue
        raise AssertionError(f"no reply to {request!r}")

    def test_a_day_through_the_tap_reports_only_what_the_faults_and_memory_cause(self):
        printer_trace = os.path.join(self.folder, "printer-trace.txt")
        # The printer: another memory (invoice 41 was its last), a wrong
        # check sum on its first reply, ERROR 0 for the drawer, and one reply
        # lost on the line (armed below, mid-day) that the host sends again.
        printer = self.printer("--trace", printer_trace, "--control", "127.0.0.1:0",
                               "--fault", "checksum:1", "--fault", "error0:{:1", *CLOCK,
                               memory=["counters.lastInvoiceNo=41"])
        _, line = printer.err.wait_for(r"control: ")
        printer_control = line.split("control: ", 1)[1]
        tap = Tap(self, printer.host_port, *CLOCK)
        events, reader = tap.differences()
        self.addCleanup(events.close)
        host = self.host(tap.host_port)

        received = b""
        for i, (what, payload, _, _, _) in enumerate(DAY):
            if what == "IGTF totals":
                h, p = printer_control.rsplit(":", 1)
                with socket.create_connection((h, int(p)), timeout=WAIT) as c:
                    c.sendall(b'{"request": "fault", "action": "add", "fault": "drop:1"}\n')
                    self.assertIn(b'"ok":true', c.makefile("rb").readline().replace(b" ", b""))
            received += self.host_with_retry(host, frame(payload, seq=bytes([0x20 + i])))

        summary = tap.end()
        # Byte for byte what the printer wrote, and what the host sent.
        self.assertEqual(received, trace_bytes(printer_trace, "TX"))
        self.assertEqual(trace_bytes(tap.trace, "TX"), received)
        self.assertEqual(trace_bytes(tap.trace, "RX"), trace_bytes(printer_trace, "RX"))

        structural = {"checksum": 1, "error": 1, "no-reply": 1}
        self.assertIn("structural differences: 3", summary)
        for kind, n in structural.items():
            self.assertIn(f"  {kind}: {n}", summary)
        # The memory's last invoice (41, not 0) shows where the last invoice's
        # number is answered: the status's counters and both closings.
        values = summary[summary.index(next(s for s in summary if s.startswith("value"))) + 1:]
        self.assertEqual(values, ["  8N field 8 (last invoice number): 2",
                                  "  E field 2 (last invoice number): 2"])
        self.assertIn(f"frames: {len(DAY) + 1} requests, {len(DAY)} replies from the printer, "
                      f"{len(DAY)} compared", summary)

        seen = [json.loads(reader.readline()) for _ in range(3)]
        self.assertEqual(sorted(e["kind"] for e in seen), sorted(structural))
        drawer = next(e for e in seen if e["kind"] == "error")
        self.assertEqual(drawer["command"], "{")
        self.assertIn(b"ERROR 0", bytes.fromhex(drawer["printer"]))
        tap.err.settle()
        self.assertEqual(len([l for l in tap.err.seen if l.startswith("difference in ")]), 3)

        # docs/trace.md shows this day's summary and its drawer's difference.
        blocks = documented_blocks()
        self.assertIn(summary, blocks)
        said = next(b for b in blocks if b[0].startswith("difference in frame 18"))
        at = tap.err.seen.index(said[0])
        self.assertEqual(tap.err.seen[at:at + len(said)], said)

        # The simulator's own paper, beside the printer's.
        with open(tap.journal, encoding="utf-8") as f:
            paper = f.read()
        self.assertIn("Cafe", paper)
        self.assertIn("CORTE DE PAPEL", paper)

    def test_a_printer_that_never_answers_and_garbage_both_ways(self):
        silent = os.path.join(self.folder, "silent")
        os.mkdir(silent)
        Pair(self.processes, silent).start()
        tap = Tap(self, os.path.join(silent, "COM96"))
        printer_end = self.host(os.path.join(silent, "COM97"))
        # A host that comes and goes at once, then one that sends frames
        # and noise nobody answers.
        self.host(tap.host_port).close()
        host = self.host(tap.host_port)
        noise = bytes(range(256)) + b"\x02\x02\x03\x03" + frame(fields(b"8", b"N"))
        host.send(noise)
        host.send(frame(b"{"))
        printer_end.send(b"\x03\xff\x12\x02" + bytes(range(256)))
        deadline = time.monotonic() + WAIT
        got_at_printer, got_at_host = b"", b""
        while (len(got_at_printer) < len(noise) + 8 or len(got_at_host) < 260) \
                and time.monotonic() < deadline:
            got_at_printer += printer_end.pending()
            got_at_host += host.pending()
            time.sleep(0.01)
        self.assertEqual(got_at_printer, noise + frame(b"{"))
        self.assertEqual(got_at_host, b"\x03\xff\x12\x02" + bytes(range(256)))

        summary = tap.end()
        self.assertEqual(tap.proc.returncode, 0)
        requests = int(re.match(r"frames: (\d+) requests, 0 replies from the printer, 0 compared",
                                summary[0]).group(1))
        self.assertGreaterEqual(requests, 2)
        self.assertIn(f"  no-reply: {requests}", summary)

    def test_a_host_on_tcp(self):
        printer_trace = os.path.join(self.folder, "printer-trace.txt")
        printer = self.printer("--trace", printer_trace)
        env = dict(os.environ, LC_ALL="C.UTF-8")
        proc = self.processes.start(
            [KRVSIM, "tap", "--listen", "127.0.0.1:0", "--printer-port", printer.host_port,
             "--trace", os.path.join(self.folder, "t.txt"),
             "--journal", os.path.join(self.folder, "j.txt")],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        err = Lines(proc.stderr)
        _, line = err.wait_for(r"host endpoint: ")
        host, port = line.split("host endpoint: ", 1)[1].rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=WAIT) as c:
            c.sendall(frame(b"\x80"))
            got = b""
            while not re.search(rb"\x03[0-9A-F]{4}$", got[13:]):
                got += c.recv(4096)
        self.assertEqual(got, trace_bytes(printer_trace, "TX"))
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=WAIT), 0)
        self.assertIn(b"frames: 1 requests, 1 replies from the printer, 1 compared",
                      proc.stdout.read())

    def test_a_lost_printer_port_ends_the_tap_with_its_summary(self):
        silent = os.path.join(self.folder, "silent")
        os.mkdir(silent)
        pair = Pair(self.processes, silent)
        pair.start()
        tap = Tap(self, os.path.join(silent, "COM96"))
        pair.stop()
        tap.err.wait_for(r"the printer's port .* is gone")
        self.assertEqual(tap.proc.wait(timeout=WAIT), 0)
        self.assertTrue(tap.out.wait_closed()[0].startswith("frames: 0 requests"))


if __name__ == "__main__":
    import unittest
    unittest.main()
