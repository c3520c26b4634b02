"""Drives krvsim --headless as a host would: over a real pseudo-terminal pair,
with pyserial as an independent client.

Every process a test starts runs in a process group of its own and dies with
the test runner (setpriv --pdeathsig), and each test's cleanup kills those
groups and checks that nothing in them is left, even when the test failed.
"""

import os
import queue
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import serial

KRVSIM = os.environ.get("KRVSIM", "")
# Where the program looks for it too: on PATH, then /usr/bin.
SOCAT = shutil.which("socat") or "/usr/bin/socat"
NO_SOCAT = "socat is not installed: no pty pair to test over"
SETPRIV = shutil.which("setpriv") or "/usr/bin/setpriv"

STX, ETX, FS, DC2 = b"\x02", b"\x03", b"\x1c", b"\x12"
# What the headless program says when its port cannot be opened: the device,
# the system's reason, and what a console user can do.
NO_PORT = r"^cannot open the port (\S+): (.+); trying again until it appears \(--create-pair makes the pair in the folder, --port names another device\)$"

# Generous: the debug build runs under the sanitizers on a shared machine.
WAIT = 30.0


def frame(payload, seq=b"!", check=b"0000"):
    """A request frame: STX, sequence, payload, ETX, four check characters."""
    return STX + seq + payload + ETX + check


def fields(*parts):
    return FS.join(parts)


def reply(head, status, answer):
    """The reply frame as the protocol lays it out: the request's first four
    bytes, "0080", FS, the status word, ETX alone for the answer "1" or FS,
    answer, ETX otherwise; then the byte sum in upper-case hex, at least four
    digits."""
    body = head + b"0080" + FS + status + (ETX if answer == b"1" else FS + answer + ETX)
    return body + b"%04X" % (sum(body) & 0xFFFFFFFF)


# Placeholders for clock readings inside an expected answer.
CLOCK_FIELDS = {
    b"{yymmdd}": rb"\d{6}",
    b"{hhnnss}": rb"\d{6}",
    b"{hhmmii}": rb"\d{4}ii",
    b"{stamp}": rb"\d{10}ii",
}


def answer_pattern(template):
    """A regex for an answer template whose clock fields may hold any reading."""
    out = b""
    for piece in re.split(rb"(\{[a-z]+\})", template):
        out += b"(" + CLOCK_FIELDS[piece] + b")" if piece in CLOCK_FIELDS else re.escape(piece)
    return out


def fill_clock(template, match):
    """The template with its clock fields replaced by what was received."""
    values = iter(match.groups())
    return re.sub(rb"\{[a-z]+\}", lambda m: next(values) if m.group(0) in CLOCK_FIELDS else m.group(0), template)


def _descendants_in_group(pgid):
    """Processes whose process group is pgid (zombies excluded)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        rest = stat[stat.rindex(b")") + 2:].split()
        state, pgrp = rest[0], int(rest[2])
        if pgrp == pgid and state != b"Z":
            found.append(int(entry))
    return found


class Lines:
    """Collects a pipe's lines on a thread, so a test can wait for one."""

    def __init__(self, pipe):
        self._queue = queue.Queue()
        self.seen = []
        self._thread = threading.Thread(target=self._pump, args=(pipe,), daemon=True)
        self._thread.start()

    def _pump(self, pipe):
        for raw in iter(pipe.readline, b""):
            self._queue.put(raw.decode("utf-8").rstrip("\n"))
        self._queue.put(None)

    def _drain(self, block_for=None):
        try:
            item = self._queue.get(timeout=block_for) if block_for else self._queue.get_nowait()
        except queue.Empty:
            return False
        if item is None:
            self.closed = True
            return False
        self.seen.append(item)
        return True

    closed = False

    def wait_for(self, pattern, timeout=WAIT, start=0):
        """The first line from index `start` on that matches; fails after timeout."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        index = start
        while True:
            while index < len(self.seen):
                if regex.search(self.seen[index]):
                    return index, self.seen[index]
                index += 1
            left = deadline - time.monotonic()
            if left <= 0 or (self.closed and self._queue.empty()):
                raise AssertionError(f"no line matching {pattern!r}; got {self.seen!r}")
            self._drain(block_for=min(left, 0.5))

    def settle(self):
        """Takes in what has arrived so far."""
        while self._drain():
            pass
        return self.seen

    def wait_closed(self, timeout=WAIT):
        self._thread.join(timeout)
        self.settle()
        return self.seen


class Processes:
    """Process groups started by one test, ended in its cleanup."""

    def __init__(self, test):
        self._groups = []
        test.addCleanup(self.end_all, test)

    def start(self, argv, **kwargs):
        if (argv[0] == SOCAT or "--create-pair" in argv) and not os.access(SOCAT, os.X_OK):
            raise unittest.SkipTest(NO_SOCAT)
        # setpriv makes the process die with the test runner; the new session
        # gives it a group of its own that holds whatever it starts in turn.
        proc = subprocess.Popen([SETPRIV, "--pdeathsig", "KILL", "--", *argv],
                                start_new_session=True, **kwargs)
        self._groups.append(proc)
        return proc

    def end_all(self, test):
        for proc in self._groups:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            try:
                proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                pass
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                if stream:
                    stream.close()
        deadline = time.monotonic() + WAIT
        left = []
        while time.monotonic() < deadline:
            left = [pid for proc in self._groups for pid in _descendants_in_group(proc.pid)]
            if not left:
                break
            time.sleep(0.05)
        test.assertEqual(left, [], "processes outlived the test")

    @staticmethod
    def group_alive(proc):
        return bool(_descendants_in_group(proc.pid))


class Pair:
    """A socat pty pair made by the test itself, for a port it can pull away."""

    def __init__(self, processes, folder):
        self.processes = processes
        self.folder = folder
        self.proc = None

    def start(self):
        self.proc = self.processes.start(
            [SOCAT, "pty,link=COM97,rawer,ignoreeof", "pty,link=COM96,rawer,ignoreeof"],
            cwd=self.folder, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT
        while not (os.path.exists(os.path.join(self.folder, "COM97"))
                   and os.path.exists(os.path.join(self.folder, "COM96"))):
            if time.monotonic() > deadline:
                raise AssertionError("socat made no pair")
            time.sleep(0.01)

    def stop(self):
        os.killpg(self.proc.pid, signal.SIGTERM)
        self.proc.wait(timeout=WAIT)


class Sim:
    """One krvsim --headless with its standard streams."""

    def __init__(self, processes, folder, *args, stdin=subprocess.PIPE, env=None):
        if not KRVSIM:
            raise unittest.SkipTest("KRVSIM is not set")
        self.folder = folder
        # English messages, whatever the developer's own language is.
        full_env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        for variable in ("DISPLAY", "LANGUAGE", "LC_MESSAGES"):
            full_env.pop(variable, None)
        if env:
            full_env.update(env)
        self.proc = processes.start([KRVSIM, "--headless", "--dir", folder, *args],
                                    stdin=stdin, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=full_env)
        self.out = Lines(self.proc.stdout)
        self.err = Lines(self.proc.stderr)

    @property
    def host_port(self):
        return os.path.join(self.folder, "COM96")

    def command(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def signal(self, sig):
        self.proc.send_signal(sig)

    def wait(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            # What the program said last tells where its end stopped.
            raise AssertionError(f"krvsim still runs after {timeout:.0f} s; "
                                 f"stderr: {self.err.settle()!r}") from None

    def wait_ready(self):
        """Start-up is done once the host port exists and the port is open;
        the first answered frame proves the latter, so only the former here."""
        deadline = time.monotonic() + WAIT
        while not os.path.exists(self.host_port):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"no pair; stderr: {self.err.settle()!r}")
            time.sleep(0.01)


class Host:
    """The host program's end of the line."""

    def __init__(self, path):
        self.port = serial.Serial(path, 1200, timeout=0.1)

    def close(self):
        self.port.close()

    def send(self, data, bytewise=False):
        if bytewise:
            for b in data:
                self.port.write(bytes([b]))
                self.port.flush()
        else:
            self.port.write(data)
            self.port.flush()

    def read_reply(self, timeout=WAIT, arrivals=None):
        """Everything up to a reply's ETX and its four check characters, DC2
        bytes written ahead of the reply included. The reply's ETX is the
        first one after its fixed 13-byte start (the echoed head may hold an
        ETX of its own). `arrivals`, when given, gets the time each read
        returned something."""
        got = b""
        deadline = time.monotonic() + timeout
        while True:
            stx = got.find(STX)
            etx = got.find(ETX, stx + 13) if stx >= 0 else -1
            if etx >= 0 and len(got) >= etx + 5:
                return got
            if time.monotonic() > deadline:
                raise AssertionError(f"no complete reply; got {got!r}")
            chunk = self.port.read(etx + 5 - len(got) if etx >= 0 else 1)
            if chunk and arrivals is not None:
                arrivals.append(time.monotonic())
            got += chunk

    def pending(self):
        return self.port.read(self.port.in_waiting or 0)


class E2ETest(unittest.TestCase):
    """Gives each test its own folder and process list."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="krvsim-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.processes = Processes(self)

    def x_display(self):
        """Starts a private X server (Xvfb) and returns its display, ":N"."""
        readable, writable = os.pipe()
        self.processes.start(["Xvfb", "-displayfd", str(writable), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp"], pass_fds=(writable,),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writable)
        with os.fdopen(readable) as said:
            if not select.select([said], [], [], WAIT)[0]:
                raise AssertionError("Xvfb did not say its display in time")
            return ":" + said.readline().strip()

    def sim(self, *args, folder=None, **kwargs):
        return Sim(self.processes, folder or self.folder, *args, **kwargs)

    def host(self, path):
        h = Host(path)
        self.addCleanup(h.close)
        return h

    def exchange(self, host, payload, status, answer, dc2=0, seq=b"!", bytewise=False,
                 arrivals=None):
        """Sends one frame and checks the whole reply byte for byte; clock
        fields in `answer` ({yymmdd} ...) take what the printer read."""
        request = frame(payload, seq)
        host.send(request, bytewise=bytewise)
        got = host.read_reply(arrivals=arrivals)
        head = request[:4]
        prefix = DC2 * dc2
        match = re.fullmatch(re.escape(prefix + head + b"0080" + FS + status)
                             + (re.escape(ETX) if answer == b"1" else re.escape(FS) + answer_pattern(answer) + re.escape(ETX))
                             + rb"[0-9A-F]{4,}", got, re.S)
        self.assertIsNotNone(match, f"reply to {payload!r}: {got!r}")
        expected = prefix + reply(head, status, fill_clock(answer, match) if answer != b"1" else answer)
        self.assertEqual(got, expected, f"reply to {payload!r}")
        return got
