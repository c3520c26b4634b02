"""A client for krvsim's control channel, and a launcher for host test suites.

Standard library only. The protocol is in docs/control.md: one JSON object
per line each way over loopback TCP or a Unix socket.

    with Simulator(folder) as sim:               # krvsim --headless --create-pair --control
        host = serial.Serial(sim.host_port, 1200, timeout=2)
        client = sim.control
        mark = client.status()["journalNext"]
        ...                                       # the host prints an invoice
        client.wait_journal("CORTE DE PAPEL", start=mark)
        assert client.status()["invoiceTotals"]["baseG"] == 10000
"""

import collections
import itertools
import json
import os
import queue
import re
import signal
import socket
import subprocess
import threading
import time

__all__ = ["ControlClient", "ControlError", "Simulator", "SimulatorError"]

if os.name == "nt":
    # Windows has no process groups to signal: the simulator is ended by its
    # handle, and a Ctrl+C in the test's console does not reach it.
    _OWN_GROUP = {"creationflags": subprocess.CREATE_NEW_PROCESS_GROUP}

    def _end(process):
        process.kill()

    # The com0com pair COM97/COM96 is made once ("krvsim --create-pair"),
    # not by each run.
    _PAIR = ("COM97", "COM96")
else:
    # A session of its own, so whatever it starts (the pair's socat) ends
    # with it.
    _OWN_GROUP = {"start_new_session": True}

    def _end(process):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    _PAIR = (None, None)


class ControlError(Exception):
    """A request the simulator answered with an error: `code` is one of
    bad_json, bad_request, unknown_request, timeout, failed, document_open,
    unauthorized."""

    def __init__(self, code, message, answer=None):
        super().__init__(f"{code}: {message}")
        self.code = code
        self.message = message
        self.answer = answer


def _open_socket(address, timeout):
    """A connected socket for "HOST:PORT", "PORT", "unix:PATH" or a path."""
    if address.startswith("unix:") or "/" in address:
        path = address[5:] if address.startswith("unix:") else address
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        sock.connect(path)
        return sock
    host, _, port = address.rpartition(":")
    host = (host or "127.0.0.1").strip("[]")
    return socket.create_connection((host, int(port)), timeout=timeout)


class ControlClient:
    """One connection to the control channel.

    Requests block until their answer arrives. Events that arrive meanwhile
    are kept, in order, for next_event(). Not for use from several threads
    at once."""

    def __init__(self, sock, token=None):
        self._sock = sock
        self._token = token
        self._buffer = b""
        self._ids = itertools.count(1)
        self._answers = {}
        self.events = collections.deque()

    @classmethod
    def connect(cls, address, timeout=10.0, token=None):
        """`token`: the channel's token, which a simulator on another machine
        (or in a container) asks for; it defaults to $KRV_CONTROL_TOKEN. A
        client on the simulator's own machine needs none."""
        if token is None:
            token = os.environ.get("KRV_CONTROL_TOKEN") or None
        return cls(_open_socket(address, timeout), token)

    def close(self):
        try:
            self._sock.close()
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the wire ------------------------------------------------------------

    def _read_message(self, deadline):
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from the control channel")
            self._sock.settimeout(left)
            try:
                chunk = self._sock.recv(65536)
            except socket.timeout:
                raise TimeoutError("no answer from the control channel") from None
            if not chunk:
                raise ConnectionError("the control channel closed")
            self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\n")
        return json.loads(line)

    def send_line(self, raw):
        """Sends raw bytes as they are (for testing the channel itself)."""
        self._sock.sendall(raw)

    def call(self, request, timeout=10.0, **fields):
        """Sends one request and returns its answer, raising ControlError when
        the answer is an error."""
        answer = self.call_raw(request, timeout=timeout, **fields)
        if not answer.get("ok"):
            raise ControlError(answer.get("code"), answer.get("error"), answer)
        return answer

    def call_raw(self, request, timeout=10.0, **fields):
        """Like call(), but returns an error answer instead of raising."""
        ident = next(self._ids)
        message = dict(fields, id=ident, request=request)
        if self._token is not None:
            message["token"] = self._token
        self._sock.sendall(json.dumps(message).encode("utf-8") + b"\n")
        deadline = time.monotonic() + timeout
        while ident not in self._answers:
            got = self._read_message(deadline)
            if "event" in got:
                self.events.append(got)
            else:
                self._answers[got.get("id")] = got
        return self._answers.pop(ident)

    def next_event(self, timeout=10.0):
        """The next event (subscribe first), or TimeoutError."""
        deadline = time.monotonic() + timeout
        while not self.events:
            got = self._read_message(deadline)
            if "event" in got:
                self.events.append(got)
            else:
                self._answers[got.get("id")] = got
        return self.events.popleft()

    # -- requests ------------------------------------------------------------

    def status(self):
        return self.call("status")["status"]

    def journal(self, start=1, max_lines=None):
        """Journal lines from number `start` on, as (number, text) pairs."""
        fields = {"from": start}
        if max_lines is not None:
            fields["max"] = max_lines
        return [(line["n"], line["text"]) for line in self.call("journal", **fields)["lines"]]

    def journal_text(self, start=1):
        """Every journal line from `start` on, as one list of texts."""
        texts = []
        while True:
            answer = self.call("journal", **{"from": start, "max": 10000})
            texts += [line["text"] for line in answer["lines"]]
            if not answer["lines"]:
                return texts
            start = answer["next"]

    def wait_journal(self, text, start=1, regex=False, timeout=10.0):
        """The first journal line from `start` on that holds `text` (or matches
        it as a regular expression), as (number, text); ControlError with code
        "timeout" when none comes in time."""
        line = self.call("wait", timeout=timeout + 5, journal=text, regex=regex,
                         timeoutMs=int(timeout * 1000), **{"from": start})["line"]
        return line["n"], line["text"]

    def wait_frame(self, command, after=0, timeout=10.0):
        """Waits for a reply to a frame of `command` (a character, or "#code"),
        numbered above `after`; returns the reply's number."""
        return self.call("wait", timeout=timeout + 5, frame=command, after=after,
                         timeoutMs=int(timeout * 1000))["frame"]["n"]

    def add_fault(self, fault):
        return self.call("fault", action="add", fault=fault)["faults"]

    def clear_faults(self):
        return self.call("fault", action="clear")["faults"]

    def faults(self):
        return self.call("fault", action="list")["faults"]

    def clock(self):
        return self.call("clock")["clock"]

    def set_clock(self, when):
        """`when`: "YYYY-MM-DD HH:MM[:SS]"."""
        return self.call("clock", action="set", time=when)["clock"]

    def offset_clock(self, seconds):
        return self.call("clock", action="offset", seconds=int(seconds))["clock"]

    def freeze_clock(self):
        return self.call("clock", action="freeze")["clock"]

    def run_clock(self):
        return self.call("clock", action="run")["clock"]

    def debug(self, on):
        return self.call("debug", action="on" if on else "off")["debug"]

    def save(self):
        return self.call("save")["path"]

    def reset(self):
        self.call("reset")

    # -- the fiscal memory, for a suite's set-up -------------------------------
    # Each is refused (ControlError "document_open") while a document is open,
    # but for set("docState", ...), and answers with the four tables as they
    # now are.

    def load(self, memory):
        """Starts the printer over with `memory`: the tables as status() shows
        them (a whole status() answer will do); a table left out is zero."""
        return self.call("load", memory=memory)["memory"]

    def set(self, name, value):
        """One slot by name: "lastInvoiceNo", "docState", "invoiceTotals.baseG",
        "creditTotals.12"."""
        return self.call("set", name=name, value=int(value))["memory"]

    def snapshot(self, name):
        """Keeps the tables as they are now under `name` (in the simulator's
        memory, until it ends)."""
        return self.call("snapshot", name=name)["memory"]

    def restore(self, name):
        return self.call("restore", name=name)["memory"]

    def quit(self):
        self.call("quit")

    def subscribe(self, *kinds):
        fields = {"events": list(kinds)} if kinds else {}
        return self.call("subscribe", **fields)["events"]

    def unsubscribe(self, *kinds):
        fields = {"events": list(kinds)} if kinds else {}
        return self.call("unsubscribe", **fields)["events"]


class SimulatorError(Exception):
    pass


class Simulator:
    """Runs `krvsim --headless --create-pair --control 127.0.0.1:0` in
    `folder` for a test, and ends it afterwards.

    `executable` defaults to $KRVSIM, then "krvsim" on PATH. Standard error is
    collected in `messages`; the journal on standard output is discarded
    (read it through the control channel).

    With `port` (default $KRVSIM_PORT) the simulator opens that port of a
    pair that already exists instead of making one, and the host uses
    `host_port` (default $KRVSIM_HOST_PORT). On Windows they default to
    COM97 and COM96, the com0com pair made once with `krvsim --create-pair`."""

    def __init__(self, folder, *extra_args, executable=None, start_timeout=30.0, port=None,
                 host_port=None):
        self.folder = folder
        self.executable = executable or os.environ.get("KRVSIM") or "krvsim"
        self.args = list(extra_args)
        self.start_timeout = start_timeout
        self.port = port or os.environ.get("KRVSIM_PORT") or _PAIR[0]
        self.process = None
        self.host_port = None
        if self.port:
            self.host_port = host_port or os.environ.get("KRVSIM_HOST_PORT") or _PAIR[1]
        self.control_address = None
        self.control = None
        self.messages = []
        self._lines = queue.Queue()

    def start(self):
        line = ["--port", self.port] if self.port else ["--create-pair"]
        command = [self.executable, "--headless", "--dir", self.folder, *line,
                   "--control", "127.0.0.1:0"] + self.args
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        **_OWN_GROUP)
        threading.Thread(target=self._pump, daemon=True).start()
        deadline = time.monotonic() + self.start_timeout
        while self.host_port is None or self.control_address is None:
            try:
                line = self._lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                self.stop()
                raise SimulatorError(f"krvsim did not start; it said {self.messages!r}") from None
            if line is None:
                self.stop()
                raise SimulatorError(f"krvsim ended at start; it said {self.messages!r}")
            match = re.match(r"(?:krvsim: )?host port: (.+)$", line)
            if match:
                self.host_port = match.group(1)
            match = re.match(r"(?:krvsim: )?control: (.+)$", line)
            if match:
                self.control_address = match.group(1)
        self.control = ControlClient.connect(self.control_address)
        return self

    def _pump(self):
        for raw in iter(self.process.stderr.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.messages.append(line)
            self._lines.put(line)
        self._lines.put(None)

    def stop(self, timeout=20.0):
        """Asks the simulator to quit, and makes sure it has ended. Returns its
        exit status."""
        if self.process is None:
            return None
        if self.control is not None:
            try:
                self.control.quit()
            except (OSError, ControlError, ValueError):
                pass
            self.control.close()
            self.control = None
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            _end(self.process)
            self.process.wait()
        # Whatever the simulator started (the pair's socat) ends with it.
        _end(self.process)
        self.process.stderr.close()
        return self.process.returncode

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
