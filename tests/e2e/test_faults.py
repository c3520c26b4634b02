"""Injected faults, line pacing and the journal file, as a host sees them
over a real pty pair: exactly the fault asked for, and a fiscal memory that
only the commands that ran have changed (no Z report: every non-fiscal document counts since the last)."""

import os
import signal
import subprocess
import time
import unittest

from harness import (KRVSIM, WAIT, E2ETest, Lines, fields, frame, reply)

DROPPED = "*** FALLA SIMULADA: sin respuesta ***"


def status_n(status, doc_state, non_fiscal_no):
    """The answer to the general status query ('8' 'N'): the document state
    and the last non-fiscal document number are what a fault may or may not
    have changed; with no Z report, every non-fiscal document counts as one
    since the last."""
    return status, fields(b"0", doc_state, b"45", b"{yymmdd}", b"{hhnnss}", b"0", non_fiscal_no,
                          b"0", non_fiscal_no, b"0")


STATUS_N = fields(b"8", b"N")


class LineTest(E2ETest):
    def assert_silent(self, host, seconds=0.6):
        """Nothing arrives for `seconds`. Each frame in these tests has its own
        sequence character, so a reply that was only late would still be
        caught by the next exchange."""
        deadline = time.monotonic() + seconds
        got = b""
        while time.monotonic() < deadline:
            got += host.port.read(64)
        self.assertEqual(got, b"")


class FaultTest(LineTest):
    def started(self, *args):
        printer = self.sim("--create-pair", *args)
        printer.wait_ready()
        return printer, self.host(printer.host_port)

    def test_dropped_replies_leave_exactly_the_frames_asked_for_unanswered(self):
        # (fault, whether each of the following frames is answered)
        for fault, answered in [
            ("drop:2", [False, False, True, True]),
            ("drop-every:3", [True, True, False, True, True, False, True]),
        ]:
            with self.subTest(fault):
                folder = os.path.join(self.folder, fault.replace(":", "-"))
                os.mkdir(folder)
                printer = self.sim("--create-pair", "--fault", fault, folder=folder)
                printer.wait_ready()
                host = self.host(printer.host_port)
                for i, expected in enumerate(answered):
                    seq = bytes([0x30 + i])
                    if expected:
                        self.exchange(host, fields(b"{"), b"0600", b"1", seq=seq)
                    else:
                        host.send(frame(fields(b"{"), seq))
                        self.assert_silent(host)
                # Every frame printed its drawer line, answered or not; our
                # reader of standard output may lag behind the replies.
                at = -1
                for _ in answered:
                    at, _ = printer.out.wait_for("APERTURA GAVETA", start=at + 1)
                self.assertEqual(printer.out.settle().count(DROPPED), answered.count(False))

    def test_a_hidden_reply_does_not_undo_the_command(self):
        printer, host = self.started("--fault", "drop:1")
        host.send(frame(fields(b"H")))
        self.assert_silent(host)
        # The document is open and numbered once, as on a printer whose
        # answer was lost on the line; a host that retries learns so.
        self.exchange(host, STATUS_N, *status_n(b"2600", b"02", b"1"), seq=b"\"")
        self.exchange(host, fields(b"H"), b"8620", b"ERROR 0", seq=b"#")
        _, line = printer.out.wait_for(r"FALLA SIMULADA")
        self.assertEqual(line, DROPPED)

    def test_wrong_checksum_changes_only_the_check_characters_of_one_reply(self):
        _, host = self.started("--fault", "checksum")
        host.send(frame(fields(b"{", b"")))
        got = host.read_reply()
        good = reply(b"\x02!{\x1c", b"0600", b"1")
        self.assertEqual(got[:-4], good[:-4])
        self.assertRegex(got[-4:], rb"^[0-9A-F]{4}$")
        self.assertNotEqual(got, good)
        self.exchange(host, fields(b"{"), b"0600", b"1", seq=b"\"")

    def test_delayed_reply_does_not_arrive_before_its_time(self):
        _, host = self.started("--fault", "delay:400")
        sent = time.monotonic()
        self.exchange(host, fields(b"{"), b"0600", b"1")
        self.assertGreaterEqual(time.monotonic() - sent, 0.4)

    def test_split_reply_arrives_in_two_pieces_with_a_pause(self):
        _, host = self.started("--fault", "split:500")
        expected = reply(b"\x02!{\x1c", b"0600", b"1")
        host.send(frame(fields(b"{", b"")))
        host.port.timeout = 0.02
        chunks = []  # (arrival time, bytes)
        deadline = time.monotonic() + WAIT
        while sum(len(c) for _, c in chunks) < len(expected) and time.monotonic() < deadline:
            data = host.port.read(host.port.in_waiting or 1)
            if data:
                chunks.append((time.monotonic(), data))
        self.assertEqual(b"".join(c for _, c in chunks), expected)
        gaps = [(chunks[i + 1][0] - chunks[i][0], i + 1) for i in range(len(chunks) - 1)]
        pause, at = max(gaps)
        # Both pieces are timed by the printer; only the host's wake-ups
        # can shorten the pause it sees, and not by 100 ms.
        self.assertGreaterEqual(pause, 0.4)
        self.assertEqual(b"".join(c for _, c in chunks[:at]), expected[:len(expected) // 2])

    def test_forced_error_hits_one_command_only_and_does_not_run_it(self):
        _, host = self.started("--fault", "error0:H:1")
        self.exchange(host, fields(b"{"), b"0600", b"1")
        self.exchange(host, fields(b"H"), b"8620", b"ERROR 0", seq=b"\"")
        # The error status sticks, as after any refused command; nothing opened.
        self.exchange(host, STATUS_N, *status_n(b"8620", b"00", b"0"), seq=b"#")
        self.exchange(host, fields(b"H"), b"2600", b"1", seq=b"$")
        self.exchange(host, STATUS_N, *status_n(b"2600", b"02", b"1"), seq=b"%")

    def test_busy_printer_answers_with_its_word_and_runs_nothing(self):
        _, host = self.started("--fault", "busy:0800:2")
        for seq in (b"!", b"\""):
            self.exchange(host, fields(b"H"), b"0800", b"1", seq=seq)
        self.exchange(host, STATUS_N, *status_n(b"0600", b"00", b"0"), seq=b"#")
        self.exchange(host, fields(b"H"), b"2600", b"1", seq=b"$")


class PacingTest(E2ETest):
    def test_a_reply_takes_at_least_its_time_on_the_line(self):
        request = frame(STATUS_N)
        for args, latency in [(["--pace"], 0.0), (["--latency", "300"], 0.3),
                              (["--pace", "--latency", "300"], 0.3)]:
            with self.subTest(args=args):
                folder = os.path.join(self.folder, "-".join(args))
                os.mkdir(folder)
                printer = self.sim("--create-pair", *args, folder=folder)
                printer.wait_ready()
                host = self.host(printer.host_port)
                sent = time.monotonic()
                got = self.exchange(host, STATUS_N, *status_n(b"0600", b"00", b"0"))
                took = time.monotonic() - sent
                # 10 bits a byte at 1200 bit/s, the request and the reply.
                line = (len(request) + len(got)) * 10 / 1200 if "--pace" in args else 0.0
                self.assertGreaterEqual(took, line + latency)

    def test_a_paced_reply_trickles_in_at_the_line_speed(self):
        """At 1200 bit/s a byte takes 8.3 ms: the host sees the reply come in
        byte by byte, so its time-out between characters is tried, not land
        whole once the reply's line time is over."""
        printer = self.sim("--create-pair", "--pace")
        printer.wait_ready()
        host = self.host(printer.host_port)
        arrivals = []
        got = self.exchange(host, STATUS_N, *status_n(b"0600", b"00", b"0"), arrivals=arrivals)
        line = (len(got) - 1) * 10 / 1200
        # The printer never sends early; a host that wakes late sees bytes
        # bunch up, so half the line time is the generous floor.
        self.assertGreaterEqual(arrivals[-1] - arrivals[0], line / 2, arrivals)


class JournalFileTest(LineTest):
    def check_files(self, journal, trace, printed):
        """The journal file holds the printed lines as UTF-8, written as they
        were printed; the traffic log notes the fault where it struck."""
        deadline = time.monotonic() + WAIT
        while True:
            with open(journal, "rb") as f:
                text = f.read().decode("utf-8")
            if "Café con leche" in text or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        lines = text.splitlines()
        self.assertIn(DROPPED, lines)
        self.assertTrue(any("Café con leche ñ €" in line for line in lines), lines)
        if printed is not None:
            self.assertEqual(lines, printed[:len(lines)])
        with open(trace, encoding="utf-8") as f:
            log = f.read().splitlines()
        self.assertEqual(log[0], "# krvsim trace 2")
        # The journal's lines are in the trace too; here only the line's.
        log = [line for line in log if line.split()[1] in ("RX", "TX", "FAULT")]
        kinds = [line.split()[1] for line in log]
        # Noted after the dropped frame was read, before any reply went out.
        fault = kinds.index("FAULT")
        self.assertEqual(set(kinds[:fault]), {"RX"}, log)
        self.assertTrue(log[fault].endswith(" FAULT " + DROPPED), log)
        self.assertEqual(kinds.count("FAULT"), 1, log)

    def day(self, host):
        # A host waits for a reply before it sends again; the printer takes
        # one frame an arrival.
        host.send(frame(fields(b"H")))
        self.assert_silent(host)
        self.exchange(host, fields(b"I", b"Caf\xe9 con leche \xf1 \x80"), b"2600", b"1",
                      seq=b"\"")
        self.exchange(host, fields(b"J"), b"0600", b"0000000001", seq=b"#")

    def test_headless_journal_file_and_trace(self):
        journal = os.path.join(self.folder, "journal.txt")
        trace = os.path.join(self.folder, "traffic.log")
        printer = self.sim("--create-pair", "--fault", "drop:1", "--journal", journal,
                           "--trace", trace)
        printer.wait_ready()
        self.day(self.host(printer.host_port))
        # The last line 'J' prints; our reader of standard output may lag
        # behind the reply that followed it.
        printer.out.wait_for("CORTE DE PAPEL")
        # Read while the printer runs: nothing waits for the end.
        self.check_files(journal, trace, printer.out.settle())

    def test_window_takes_the_same_options(self):
        if not KRVSIM:
            raise unittest.SkipTest("KRVSIM is not set")
        journal = os.path.join(self.folder, "journal.txt")
        trace = os.path.join(self.folder, "traffic.log")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
        window = self.processes.start(
            [KRVSIM, "--dir", self.folder, "--create-pair", "--fault", "drop:1",
             "--journal", journal, "--trace", trace, "--save-on-exit"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        err = Lines(window.stderr)
        err.wait_for("^host port: ")
        self.day(self.host(os.path.join(self.folder, "COM96")))
        self.check_files(journal, trace, None)
        window.send_signal(signal.SIGTERM)
        self.assertEqual(window.wait(timeout=WAIT), 0, err.settle())
        # Saved on the way out: one non-fiscal document.
        with open(os.path.join(self.folder, "memoria.pf"), "rb") as f:
            self.assertEqual(f.read().split(b"\r\n")[10], b"1")
        self.assertFalse(os.path.lexists(os.path.join(self.folder, "COM96")))


if __name__ == "__main__":
    unittest.main()
