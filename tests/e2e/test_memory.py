"""The fiscal memory file as the real program keeps it, over real pty pairs:
written through (a SIGKILL at any moment loses no closed document, and an
open document comes back open), read as editors write it, never deleting
or overwriting what it did not make, refusing what is no file, and served
from a folder it cannot write."""

import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

from harness import KRVSIM, WAIT, E2ETest, Lines, fields, frame
from test_protocol import DAY

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "clients", "python"))
from krvsim_control import ControlClient  # noqa: E402

TABLES = ("docTotals", "invoiceTotals", "creditTotals", "counters")
CLOCK = ("--clock", "2025-01-31 10:00", "--clock-frozen")


def memory_lines(folder):
    with open(os.path.join(folder, "memoria.pf"), "rb") as f:
        return f.read().split(b"\r\n")[:-1]


def lines_with(replace):
    """68 lines "0", some replaced by (line number from 1, text)."""
    lines = [b"0"] * 68
    for n, text in replace.items():
        lines[n - 1] = text
    return lines


def run_krvsim(*args, timeout=WAIT):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    return subprocess.run([KRVSIM, *args], capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=timeout, env=env)


class MemoryTest(E2ETest):
    def shown(self, folder=None):
        """`krvsim memory show`: the tables a start would load."""
        done = run_krvsim("memory", "show", folder or self.folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def started(self, *args, folder=None):
        printer = self.sim("--create-pair", *args, folder=folder)
        printer.wait_ready()
        return printer, self.host(printer.host_port)

    def with_control(self, *args):
        printer = self.sim("--create-pair", "--control", "127.0.0.1:0", *args)
        _, line = printer.err.wait_for(r"^control: ")
        printer.wait_ready()
        control = ControlClient.connect(line.split("control: ", 1)[1], timeout=WAIT)
        self.addCleanup(control.close)
        return printer, self.host(printer.host_port), control

    def killed(self, printer):
        printer.proc.send_signal(signal.SIGKILL)
        printer.wait()


class WrittenThroughTest(MemoryTest):
    # The day's frames after which a printer writes its memory before it
    # answers: a document opens, moves on or closes, or a report is printed.
    CUTS = ["open invoice", "pay in foreign currency and close", "open non-fiscal document",
            "close non-fiscal document", "open credit note", "begin payment", "closing step",
            "Z report"]

    def day_until(self, host, cut, seq=0x20):
        for i, (what, payload, dc2, status, answer) in enumerate(DAY):
            self.exchange(host, payload, status, answer, dc2=dc2, seq=bytes([seq + i]))
            if what == cut:
                return i
        raise AssertionError(cut)

    def test_a_kill_after_any_reply_that_ends_or_opens_a_document_loses_nothing(self):
        for cut in self.CUTS:
            with self.subTest(cut):
                folder = os.path.join(self.folder, cut.replace(" ", "-"))
                os.mkdir(folder)
                printer = self.sim("--create-pair", "--control", "127.0.0.1:0", *CLOCK,
                                   folder=folder)
                _, line = printer.err.wait_for(r"^control: ")
                printer.wait_ready()
                host = self.host(printer.host_port)
                self.day_until(host, cut)
                # What the printer holds once the reply is read, the moment
                # before it dies.
                with ControlClient.connect(line.split("control: ", 1)[1], timeout=WAIT) as c:
                    held = c.status()
                self.killed(printer)
                host.close()
                after = self.shown(folder)
                for table in TABLES:
                    self.assertEqual(after[table], held[table], table)

                # Started again, the printer goes on where it was: an open
                # document is still open, so an item is taken.
                again, host = self.started(folder=folder)
                state = held["docState"]
                item = fields(b"B", b"Cafe", b"1000", b"250", b"1600", b"")
                if state in (1, 2):
                    self.exchange(host, item, b"0600", b"1")
                else:
                    self.exchange(host, item, b"8620", b"ERROR 0")
                again.command("quit")
                self.assertEqual(again.wait(), 0)

    def test_an_item_is_stored_within_a_second_and_survives_a_kill(self):
        printer, host, control = self.with_control(*CLOCK)
        self.exchange(host, DAY[1][1], b"3600", b"1", dc2=3)
        self.exchange(host, DAY[2][1], b"3600", b"1", seq=b'"')
        held = control.status()
        self.assertEqual(held["docTotals"]["baseG"], 250)
        # Not a timed check: the file takes it, however long the machine needs.
        deadline = time.monotonic() + WAIT
        while self.shown()["docTotals"]["baseG"] != 250:
            self.assertLess(time.monotonic(), deadline, "the item never reached the file")
            time.sleep(0.1)
        self.assertFalse(control.status()["memory"]["changed"])
        self.killed(printer)
        self.assertEqual({t: self.shown()[t] for t in TABLES}, {t: held[t] for t in TABLES})

    def test_a_kill_at_any_moment_loses_no_closed_invoice(self):
        for attempt in range(4):
            with self.subTest(attempt=attempt):
                folder = os.path.join(self.folder, f"kill-{attempt}")
                os.mkdir(folder)
                printer, host = self.started(folder=folder)
                closed = [0]
                stop = threading.Event()

                def invoices():
                    seq = 0x20
                    try:
                        while not stop.is_set():
                            for payload in (DAY[1][1], DAY[2][1], fields(b"E", b"T", b"290")):
                                host.send(frame(payload, bytes([seq])))
                                host.read_reply(timeout=5)
                                seq = 0x20 if seq >= 0x7E else seq + 1
                            closed[0] += 1
                    except Exception:  # the line goes when the printer dies
                        pass

                worker = threading.Thread(target=invoices, daemon=True)
                worker.start()
                time.sleep(0.3 + random.random())
                done = closed[0]
                self.killed(printer)
                stop.set()
                worker.join(WAIT)
                host.close()
                memory = self.shown(folder)
                number = memory["counters"]["lastInvoiceNo"]
                # Every invoice whose closing reply was read is there; the one
                # under way, if any, is open or closed, never half written.
                self.assertGreaterEqual(number, done)
                self.assertLessEqual(number, closed[0] + 1)
                self.assertEqual(memory["invoiceTotals"]["baseG"],
                                 250 * (number - (1 if memory["docState"] else 0)))

    def test_control_changes_are_written_at_once(self):
        printer, host, control = self.with_control()
        control.set("zReportNo", 41)
        self.assertEqual(self.shown()["counters"]["zReportNo"], 41)
        self.assertFalse(control.status()["memory"]["changed"])
        self.assertEqual(control.status()["memory"]["save"], "document")
        control.reset()
        self.assertEqual(self.shown()["counters"]["zReportNo"], 0)

    def test_manual_and_exit_rules_keep_the_old_ways(self):
        for rule, saved in (("manual", False), ("exit", True)):
            with self.subTest(rule):
                folder = os.path.join(self.folder, rule)
                os.mkdir(folder)
                printer, host = self.started("--save", rule, folder=folder)
                self.exchange(host, fields(b"H"), b"2600", b"1")
                self.exchange(host, fields(b"J"), b"0600", b"0000000001")
                self.assertFalse(os.path.exists(os.path.join(folder, "memoria.pf")))
                printer.signal(signal.SIGTERM)
                self.assertEqual(printer.wait(), 0)
                self.assertEqual(os.path.exists(os.path.join(folder, "memoria.pf")), saved)

    def test_sigterm_stores_what_the_last_second_changed(self):
        printer, host = self.started()
        self.exchange(host, fields(b"H"), b"2600", b"1")
        self.exchange(host, fields(b"I", b"linea"), b"2600", b"1")
        printer.signal(signal.SIGTERM)
        self.assertEqual(printer.wait(), 0, printer.err.settle())
        lines = memory_lines(self.folder)
        self.assertEqual((lines[10], lines[30]), (b"1", b"2"))
        # Nothing of the saves is left beside the file.
        self.assertEqual(sorted(n for n in os.listdir(self.folder) if "memoria" in n),
                         ["memoria.pf"])


class Started:
    """A simulator this suite started itself, with its standard streams."""

    def __init__(self, proc):
        self.proc = proc
        self.out = Lines(proc.stdout)
        self.err = Lines(proc.stderr)

    def command(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def wait(self, timeout=WAIT):
        return self.proc.wait(timeout=timeout)


def utf16(text, little):
    return (b"\xff\xfe" if little else b"\xfe\xff") + text.decode("ascii").encode(
        "utf-16-le" if little else "utf-16-be")


class EditorsFilesTest(MemoryTest):
    # lastInvoiceNo (line 3) 41, zReportNo (line 23) 7, as Notepad and
    # other editors save them.
    PLAIN = b"\r\n".join(lines_with({3: b"41", 23: b"7"})) + b"\r\n"
    FILES = [
        ("utf-8 with a byte order mark", b"\xef\xbb\xbf" + PLAIN, "UTF-8 with a byte order mark"),
        ("utf-16 le (Notepad's Unicode)", utf16(PLAIN, True), "UTF-16 LE"),
        ("utf-16 be", utf16(PLAIN, False), "UTF-16 BE"),
        ("cr line ends", PLAIN.replace(b"\r\n", b"\r"), "CR line ends"),
        ("blank padded", b"\r\n".join(lines_with({3: b"   41", 23: b"7\t "})) + b"\r\n",
         "blanks around numbers"),
    ]

    def test_each_encoding_is_read_as_its_numbers_and_rewritten_once(self):
        for name, content, form in self.FILES:
            with self.subTest(name):
                folder = os.path.join(self.folder, name.replace(" ", "-"))
                os.mkdir(folder)
                with open(os.path.join(folder, "memoria.pf"), "wb") as f:
                    f.write(content)
                self.assertEqual(self.shown(folder)["counters"]["lastInvoiceNo"], 41)
                printer, host = self.started(folder=folder)
                self.exchange(host, fields(b"8", b"N"), b"0600",
                              fields(b"0", b"00", b"45", b"{yymmdd}", b"{hhnnss}", b"0", b"0",
                                     b"41", b"0", b"7"))
                self.assertFalse(any(m.startswith("memoria.pf") for m in printer.err.settle()))
                # The first save says once what it changed; the next is silent.
                self.exchange(host, fields(b"H"), b"2600", b"1")
                _, said = printer.err.wait_for(r"^saved ")
                self.assertEqual(said, f"saved {folder}/memoria.pf (rewrote it in ASCII with CR "
                                       f"LF line ends, as every save writes it (it was {form}))")
                self.exchange(host, fields(b"J"), b"0600", b"0000000001")
                printer.command("quit")
                self.assertEqual(printer.wait(), 0)
                self.assertEqual(len([m for m in printer.err.wait_closed()
                                      if m.startswith("saved")]), 1)
                self.assertEqual(memory_lines(folder),
                                 lines_with({3: b"41", 11: b"1", 23: b"7"}))

    def test_still_not_numbers_is_damage_kept_aside_under_a_frozen_clock(self):
        kept = []
        for garbage in (b"12x4\r\n", utf16(b"0\r\nabc\r\n", True)):
            with open(os.path.join(self.folder, "memoria.pf"), "wb") as f:
                f.write(garbage)
            printer, host = self.started(*CLOCK)
            printer.err.wait_for(r"is not a valid integer value\.$")
            self.exchange(host, fields(b"H"), b"2600", b"1")
            _, said = printer.err.wait_for(r"^saved .*kept the damaged file as ")
            kept.append(said.split("kept the damaged file as ", 1)[1].rstrip(")"))
            printer.command("quit")
            self.assertEqual(printer.wait(), 0)
            with open(kept[-1], "rb") as f:
                self.assertEqual(f.read(), garbage)
        # The same second twice: the second copy takes a counter.
        base = os.path.join(self.folder, "memoria.pf.damaged-20250131-100000")
        self.assertEqual(kept, [base, base + "-2"])
        self.assertEqual(len(memory_lines(self.folder)), 68)


class NotItsFilesTest(MemoryTest):
    THEIRS = ["memoria.pf.backup", "memoria.pf.old123", "memoria.pf.2024Q1",
              ".memoria.pf.tmp-12345"]

    def folder_state(self):
        out = {}
        for name in os.listdir(self.folder):
            st = os.lstat(os.path.join(self.folder, name))
            out[name] = (st.st_mtime_ns, st.st_size)
        return out

    def test_its_neighbours_are_never_touched_and_show_touches_nothing(self):
        with open(os.path.join(self.folder, "memoria.pf"), "wb") as f:
            f.write(b"\r\n".join(lines_with({3: b"5"})) + b"\r\n")
        for name in self.THEIRS:
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(b"mine\r\n")
        before = self.folder_state()
        self.shown()
        self.assertEqual(self.folder_state(), before, "memory show changed the folder")

        printer, host = self.started()
        self.exchange(host, fields(b"H"), b"2600", b"1")
        self.exchange(host, fields(b"J"), b"0600", b"0000000001")
        printer.command("save")
        printer.err.wait_for(r"^saved ")
        printer.command("quit")
        self.assertEqual(printer.wait(), 0)
        done = run_krvsim("memory", "set", self.folder, "zReportNo=3")
        self.assertEqual(done.returncode, 0, done.stderr)
        for name in self.THEIRS:
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertEqual(f.read(), b"mine\r\n", name)
        self.assertEqual(memory_lines(self.folder)[22], b"3")

    def test_what_is_no_file_is_refused_at_once(self):
        cases = [
            ("fifo", lambda p: os.mkfifo(p), "is a named pipe (FIFO), not a file"),
            ("link to /dev/zero", lambda p: os.symlink("/dev/zero", p),
             "is a symbolic link; give the folder that holds the file with --dir"),
            ("link to a file", lambda p: os.symlink(os.path.join(self.folder, "real.pf"), p),
             "is a symbolic link; give the folder that holds the file with --dir"),
            ("folder", lambda p: os.mkdir(p), "is a folder, not a file"),
        ]
        with open(os.path.join(self.folder, "real.pf"), "wb") as f:
            f.write(b"\r\n".join(lines_with({})) + b"\r\n")
        path = os.path.join(self.folder, "memoria.pf")
        for name, make, said in cases:
            with self.subTest(name):
                make(path)
                for args in (["--headless", "--dir", self.folder, "--save-on-exit"],
                             ["memory", "show", self.folder],
                             ["memory", "set", self.folder, "zReportNo=1"]):
                    done = run_krvsim(*args, timeout=20)
                    self.assertEqual(done.returncode, 2, (args, done.stderr))
                    self.assertEqual(done.stderr.decode(), ("krvsim: " if args[0] == "memory"
                                                            else "") + f"{path} {said}"
                                     + ("" if "link" in name else
                                        ": the fiscal memory is read from and saved to a "
                                        "regular file only") + "\n")
                self.assertFalse(os.path.exists(os.path.join(self.folder, "COM96")))
                if os.path.isdir(path) and not os.path.islink(path):
                    os.rmdir(path)
                else:
                    os.remove(path)
        with open(os.path.join(self.folder, "real.pf"), "rb") as f:
            self.assertEqual(f.read(), b"\r\n".join(lines_with({})) + b"\r\n")

    def test_a_file_over_64_kib_is_too_large_and_kept_whole(self):
        path = os.path.join(self.folder, "memoria.pf")
        with open(path, "wb") as f:
            f.truncate(5 << 30)  # sparse: 5 GB that take no room
        printer, host = self.started(*CLOCK)
        printer.err.wait_for(r"^memoria\.pf is too large: 5368709120 bytes, where a fiscal "
                             r"memory takes at most 64 KiB; nothing was read\.$")
        self.exchange(host, fields(b"H"), b"2600", b"1")
        printer.err.wait_for(r"kept the damaged file as ")
        printer.command("quit")
        self.assertEqual(printer.wait(), 0)
        self.assertEqual(os.path.getsize(path + ".damaged-20250131-100000"), 5 << 30)
        self.assertEqual(len(memory_lines(self.folder)), 68)


class ReadOnlyTest(MemoryTest):
    """A prepared memory on a read-only volume: a bind mount made read-only
    in a mount namespace of the simulator's own (root's chmod would not stop
    root), skipped where the machine allows none."""

    def setUp(self):
        super().setUp()
        unshare = shutil.which("unshare")
        if not unshare:
            self.skipTest("no unshare")
        probe = subprocess.run(
            [unshare, "-m", "sh", "-c",
             'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0"', self.folder],
            capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no read-only bind mount here: " + probe.stderr.decode().strip())
        self.unshare = unshare

    def read_only_sim(self, *args):
        """krvsim with the folder read-only for it alone, on a TCP endpoint."""
        script = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"'
        env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        env.pop("DISPLAY", None)
        proc = self.processes.start(
            [self.unshare, "-m", "sh", "-c", script, self.folder, KRVSIM, "--headless", "--dir",
             self.folder, "--listen", "127.0.0.1:0", *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        printer = Started(proc)
        _, line = printer.err.wait_for(r"^host endpoint: ")
        host, port = line.split(": ", 1)[1].rsplit(":", 1)
        return printer, socket.create_connection((host, int(port)), timeout=WAIT)

    def tcp_exchange(self, sock, payload, expected_status):
        sock.sendall(frame(payload))
        got = b""
        while got.count(b"\x03") < 1 or len(got) < got.index(b"\x03") + 5:
            chunk = sock.recv(4096)
            self.assertTrue(chunk, "the printer closed the connection")
            got += chunk
        self.assertIn(b"\x1c" + expected_status, got)
        return got

    def test_a_read_only_folder_is_served_and_shared(self):
        with open(os.path.join(self.folder, "memoria.pf"), "wb") as f:
            f.write(b"\r\n".join(lines_with({3: b"41"})) + b"\r\n")
        os.chmod(self.folder, 0o755)
        first, a = self.read_only_sim()
        second, b = self.read_only_sim()
        for printer in (first, second):
            _, said = printer.err.wait_for(r"^nothing can be saved: ")
            self.assertEqual(said, f"nothing can be saved: the folder {self.folder} cannot be "
                                   "written (Read-only file system); the printer answers, but "
                                   "what it does is not kept")
        # Both answer from the memory they loaded.
        for sock in (a, b):
            self.addCleanup(sock.close)
            got = self.tcp_exchange(sock, fields(b"8", b"N"), b"0600")
            self.assertIn(b"\x1c41\x1c", got)
            self.tcp_exchange(sock, fields(b"H"), b"2600")
        first.command("save")
        _, said = first.err.wait_for(r"^nothing can be saved: ", start=len(first.err.settle()))
        self.assertEqual(said, f"nothing can be saved: the folder {self.folder} cannot be "
                               "written (Read-only file system)")
        for printer in (first, second):
            printer.command("quit")
            self.assertEqual(printer.wait(), 0, printer.err.settle())
        self.assertEqual(sorted(os.listdir(self.folder)), ["memoria.pf"])
        self.assertEqual(memory_lines(self.folder)[2], b"41")


if __name__ == "__main__":
    unittest.main()
