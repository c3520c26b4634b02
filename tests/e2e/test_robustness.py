"""Staying up: hosts that come and go, a port that vanishes, many printers."""

import errno
import os
import resource
import shutil
import socket
import sys
import threading
import time
import unittest

from harness import STX, WAIT, E2ETest, Host, Pair, fields, frame, reply

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "clients", "python"))
from krvsim_control import ControlClient  # noqa: E402

IDENT = fields(b"QXW9000001", b"J-40718253-6", b"26.5", b"1df0de",
               b"22003c000947313037363132", b"B")
# Without a Z report, every non-fiscal document is one since the last.
STATUS_N = b"0" + b"\x1c00\x1c45\x1c{yymmdd}\x1c{hhnnss}\x1c0\x1c%(n)d\x1c0\x1c%(n)d\x1c0"

# What a host that vanishes mid-frame leaves on the line (no ETX yet). A
# lone STX is not among them: the next frame's STX would stand where the
# sequence character goes, which may be any byte, so no printer can tell.
HALVES = [
    ("stx and sequence", STX + b"!"),
    ("command", STX + b"!H"),
    ("command and a field", STX + b"!" + fields(b"H", b"abc")),
]


class ReopenTest(E2ETest):
    def test_host_reopens_between_frames_and_in_the_middle_of_one(self):
        printer = self.sim("--create-pair")
        printer.wait_ready()
        documents = 0
        for round_no in range(2 * len(HALVES) + 2):
            host = Host(printer.host_port)
            try:
                documents += 1
                self.exchange(host, fields(b"H"), b"2600", b"1", seq=b"%c" % (0x41 + round_no))
                self.exchange(host, fields(b"J"), b"0600", b"%010d" % documents)
                if round_no % 2:
                    what, half = HALVES[round_no // 2 % len(HALVES)]
                    with self.subTest(what):
                        host.send(half)  # and the host is gone
            finally:
                host.close()
        host = self.host(printer.host_port)
        # Not one half frame was run as a document of its own.
        self.exchange(host, fields(b"8", b"N"), b"0600", STATUS_N % {b"n": documents})

    def test_a_vanished_host_half_frame_does_not_swallow_the_next_frame(self):
        printer = self.sim("--create-pair")
        printer.wait_ready()
        host = Host(printer.host_port)
        host.send(STX + b"#" + fields(b"B", b"Ca"))
        host.close()
        host = self.host(printer.host_port)
        self.exchange(host, b"\x80", b"0600", IDENT, seq=b"$")

    def test_frames_written_together_are_each_answered(self):
        # A retry written right behind its first copy, in one write: both
        # get their reply now, not when the host's next frame comes.
        printer = self.sim("--create-pair")
        printer.wait_ready()
        host = self.host(printer.host_port)
        host.send(frame(fields(b"{"), b"#") + frame(fields(b"{"), b"$"))
        first, second = host.read_reply(), host.read_reply()
        self.assertEqual((first[:2], second[:2]), (STX + b"#", STX + b"$"))
        self.assertEqual(host.pending(), b"")


class LostFileTest(E2ETest):
    """A --journal or --trace file that stops taking lines is said once, on
    standard error and as a control event, and the printer goes on."""

    CASES = [
        ("journal on a full disk", "--journal", "/dev/full", "journal", os.strerror(errno.ENOSPC)),
        ("trace on a full disk", "--trace", "/dev/full", "trace", os.strerror(errno.ENOSPC)),
        ("journal in a removed folder", "--journal", "gone/roll.txt", "journal",
         "it is no longer in its folder"),
        ("trace in a removed folder", "--trace", "gone/trace.log", "trace",
         "it is no longer in its folder"),
    ]

    def test_an_unwritable_file_is_said_once_and_the_printer_goes_on(self):
        for what, option, path, kind, why in self.CASES:
            with self.subTest(what):
                folder = os.path.join(self.folder, kind + str(len(why)))
                os.makedirs(os.path.join(folder, "gone"))
                if not path.startswith("/"):
                    path = os.path.join(folder, path)
                printer = self.sim("--create-pair", "--control", "127.0.0.1:0", option, path,
                                   folder=folder)
                _, line = printer.err.wait_for(r"^control: ")
                printer.wait_ready()
                control = ControlClient.connect(line.split(": ", 1)[1], timeout=WAIT)
                self.addCleanup(control.close)
                control.subscribe("error")
                shutil.rmtree(os.path.join(folder, "gone"))
                host = self.host(printer.host_port)
                for i in range(5):
                    self.exchange(host, fields(b"{", b""), b"0600", b"1", seq=b"%c" % (0x30 + i))
                said = f"cannot write the {kind} file {path}: {why}; the printer goes on without it"
                self.assertEqual(control.next_event(), {"event": "error", "text": said})
                control.quit()
                self.assertEqual(printer.wait(), 0)
                self.assertEqual([l for l in printer.err.wait_closed() if "cannot write" in l],
                                 [said], "said once")


class VanishingPortTest(E2ETest):
    def test_port_vanishes_and_comes_back(self):
        pair = Pair(self.processes, self.folder)
        pair.start()
        printer = self.sim()
        host = Host(printer.host_port)
        self.exchange(host, b"\x80", b"0600", IDENT)
        for round_no in range(2):
            with self.subTest(round=round_no):
                host.close()
                mark = len(printer.err.settle())
                pair.stop()
                printer.err.wait_for(r"^port lost: .*COM97", start=mark)
                pair.start()
                printer.err.wait_for(r"^port back: .*COM97", start=mark)
                host = Host(printer.host_port)
                # A half frame sent just before the loss is gone with it.
                self.exchange(host, fields(b"H"), b"2600", b"1")
                self.exchange(host, fields(b"J"), b"0600", b"%010d" % (round_no + 1))
        host.close()
        messages = printer.err.settle()
        self.assertEqual(sum("port lost" in m for m in messages), 2, messages)
        self.assertEqual(sum("port back" in m for m in messages), 2, messages)
        self.assertFalse(any(m.startswith("Puerto no definido") for m in messages), messages)


class SideBySideTest(E2ETest):
    def test_eight_simulators_at_once(self):
        count = 8
        folders = []
        for i in range(count):
            folders.append(os.path.join(self.folder, f"printer{i}"))
            os.mkdir(folders[-1])
        printers = [self.sim("--create-pair", folder=f) for f in folders]
        for p in printers:
            p.wait_ready()
        hosts = [self.host(p.host_port) for p in printers]
        failures = []

        def drive(i):
            # Printer i gets i + 1 non-fiscal documents, all printers at once.
            try:
                for n in range(1, i + 2):
                    self.exchange(hosts[i], fields(b"H"), b"2600", b"1")
                    self.exchange(hosts[i], fields(b"I", b"printer %d" % i), b"2600", b"1")
                    self.exchange(hosts[i], fields(b"J"), b"0600", b"%010d" % n)
            except Exception as e:  # reported below, with the printer's number
                failures.append((i, e))

        threads = [threading.Thread(target=drive, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            # Each exchange has its own deadline; this one bounds the lot,
            # within ctest's time-out, so a hang is told, not killed.
            t.join(timeout=WAIT * 8)
            self.assertFalse(t.is_alive(), "a host is still waiting for its printer")
        self.assertEqual(failures, [])

        for i, (printer, host) in enumerate(zip(printers, hosts)):
            self.exchange(host, fields(b"8", b"N"), b"0600", STATUS_N % {b"n": i + 1})
            printer.command("save")
            printer.err.wait_for(r"^saved ")
            with open(os.path.join(folders[i], "memoria.pf"), "rb") as f:
                self.assertEqual(f.read().split(b"\r\n")[10], b"%d" % (i + 1))
            journal = printer.out.settle()
            self.assertNotIn(f"printer {(i + 1) % count}", journal)


if __name__ == "__main__":
    unittest.main()


def cpu_seconds(pid):
    """User and system time a process has used, from /proc."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        stat = f.read()
    rest = stat[stat.rindex(b")") + 2:].split()
    return (int(rest[11]) + int(rest[12])) / os.sysconf("SC_CLK_TCK")


def read_exactly(sock, n):
    got = b""
    while len(got) < n:
        chunk = sock.recv(n - len(got))
        if not chunk:
            break
        got += chunk
    return got


class OutOfDescriptorsTest(E2ETest):
    """Descriptors run out: idle control clients take them all. Nothing
    spins while they are out, and a host that connected meanwhile is
    answered once they are back."""

    def test_a_host_waiting_for_a_descriptor_is_answered_when_one_is_free(self):
        sim = self.sim("--listen", "127.0.0.1:0", "--control", "127.0.0.1:0")
        _, line = sim.err.wait_for(r"host endpoint: ")
        host, port = line.split("host endpoint: ", 1)[1].rsplit(":", 1)
        host_address = (host, int(port))
        _, line = sim.err.wait_for(r"control: ")
        host, port = line.split("control: ", 1)[1].rsplit(":", 1)
        control_address = (host, int(port))
        request = frame(fields(b"{"))
        expected = reply(request[:4], b"0600", b"1")

        # Everything that happens below happens once before, with descriptors
        # to spare: the sanitizers of a debug build check a type the first
        # time they see it through a pipe, which they could not open later.
        with socket.create_connection(control_address, timeout=WAIT):
            pass
        with socket.create_connection(host_address, timeout=WAIT) as first:
            first.sendall(request)
            self.assertEqual(read_exactly(first, len(expected)), expected)
        sim.err.wait_for(r"^host disconnected: ")

        pid = sim.proc.pid  # setpriv runs the program in its own place
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (64, 64))
        idle = []
        self.addCleanup(lambda: [s.close() for s in idle])
        for _ in range(150):
            idle.append(socket.create_connection(control_address, timeout=WAIT))
        deadline = time.monotonic() + WAIT
        while len(os.listdir(f"/proc/{pid}/fd")) < 64:
            self.assertLess(time.monotonic(), deadline, "the clients took every descriptor")
            time.sleep(0.05)

        waiting = socket.create_connection(host_address, timeout=WAIT)
        self.addCleanup(waiting.close)
        waiting.sendall(request)
        # Two seconds out of descriptors: a listener that tried again at once
        # would take about as much processor time.
        start, used = time.monotonic(), cpu_seconds(pid)
        time.sleep(2)
        spent = cpu_seconds(pid) - used
        self.assertLess(spent, 0.25 * (time.monotonic() - start),
                        "waiting for a descriptor takes next to no processor time")

        for s in idle:
            s.close()
        self.assertEqual(read_exactly(waiting, len(expected)), expected,
                         f"answered once descriptors are back; {sim.err.settle()}")
