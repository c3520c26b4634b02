"""Control clients that misbehave, by the hundred, against the real program
while a host on the serial line is answered frame by frame. Nothing a
control client does may bring the printer down: every frame is answered and
checked, the program ends when told with status 0, saves on the way out and
leaves no socket file behind."""

import json
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

from harness import E2ETest, SOCAT, WAIT, Host, frame, fields, reply

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "clients", "python"))
from krvsim_control import ControlClient  # noqa: E402

STATUS = b'{"request":"status"}\n'
IDENTIFICATION = (b"QXW9000001\x1cJ-40718253-6\x1c26.5\x1c1df0de\x1c"
                  b"22003c000947313037363132\x1cB")


class SerialHost(threading.Thread):
    """Sends frames one after another and checks each reply byte for byte,
    until stopped. The identification alone echoes an ETX in its head."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.host = Host(path)
        self.answered = 0
        self.failures = []
        self.stop = threading.Event()

    def run(self):
        try:
            while not self.stop.is_set():
                seq = bytes([0x21 + self.answered % 90])
                if self.answered % 2:
                    request = frame(fields(b"{"), seq)
                    expected = reply(request[:4], b"0600", b"1")
                else:
                    request = frame(b"\x80", seq)
                    expected = reply(request[:4], b"0600", IDENTIFICATION)
                self.host.send(request)
                got = self.host.read_reply()
                if got != expected:
                    self.failures.append((request, got))
                    return
                self.answered += 1
        except Exception as e:  # reported by the test
            self.failures.append(repr(e))
        finally:
            self.host.close()


def open_client(address):
    if "/" in address:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(WAIT)
        s.connect(address)
        return s
    host, port = address.rsplit(":", 1)
    return socket.create_connection((host, int(port)), timeout=WAIT)


def read_to_end(s):
    got = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            return got
        got += chunk


def send_and_close(address):
    s = open_client(address)
    s.sendall(STATUS)
    s.close()


def send_and_reset(address):
    s = open_client(address)
    s.sendall(STATUS)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


def half_close(address):
    """Asks, closes its sending side, and must hear every answer."""
    s = open_client(address)
    s.sendall(b"".join(b'{"id":%d,"request":"status"}\n' % i for i in range(5)))
    s.shutdown(socket.SHUT_WR)
    lines = read_to_end(s).splitlines()
    s.close()
    ids = [json.loads(line)["id"] for line in lines]
    if ids != list(range(5)):
        raise AssertionError(f"a half-closed client heard {ids}")


def vanish_mid_subscribe(address):
    s = open_client(address)
    s.sendall(b'{"request":"subscribe"}\n')
    s.recv(100)  # the answer; then gone with events on the way
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


def ten_megabytes_and_close(address):
    s = open_client(address)
    try:
        s.sendall(b"x" * (10 * 1024 * 1024) + b"\n" + STATUS)
    except OSError:
        pass  # the channel may close first; either way the printer goes on
    s.close()


class ControlClientsTest(E2ETest):
    def start(self, control_address):
        sim = self.sim("--create-pair", "--save-on-exit", "--control", control_address)
        _, line = sim.err.wait_for(r"control: ")
        sim.wait_ready()
        host = SerialHost(sim.host_port)
        host.start()
        self.addCleanup(host.stop.set)
        return sim, host, line.split("control: ", 1)[1]

    def run_clients(self, address, counts):
        """Each kind of client `count` times, interleaved; returns how many ran."""
        kinds = [send_and_close, send_and_reset, half_close, vanish_mid_subscribe,
                 ten_megabytes_and_close]
        total = 0
        for round_ in range(max(counts.values())):
            for kind in kinds:
                if round_ < counts.get(kind.__name__, 0):
                    kind(address)
                    total += 1
        return total

    def finish(self, sim, host, address):
        self.assertEqual(host.failures, [])
        answered_before = host.answered
        deadline = time.monotonic() + WAIT
        while host.answered < answered_before + 5:
            self.assertEqual(host.failures, [])
            self.assertLess(time.monotonic(), deadline, "the serial line stopped")
            time.sleep(0.01)
        host.stop.set()
        host.join(WAIT)
        self.assertEqual(host.failures, [])
        with ControlClient.connect(address, timeout=WAIT) as c:
            self.assertEqual(c.status()["framesOut"], host.answered, "every frame answered")
            c.quit()
        self.assertEqual(sim.wait(), 0)
        self.assertTrue(os.path.exists(os.path.join(self.folder, "memoria.pf")),
                        "--save-on-exit saved at the end")
        self.assertEqual([l for l in sim.err.settle() if "Sanitizer" in l or "runtime error" in l], [])
        return host.answered

    def test_documented_example_and_clients_that_leave_over_tcp(self):
        sim, host, address = self.start("127.0.0.1:0")
        # docs/control.md's own line, as a user types it.
        command = "printf '{\"request\":\"status\"}\\n' | %s - TCP:%s" % (SOCAT, address)
        for i in range(200):
            out = subprocess.run(["sh", "-c", command], capture_output=True, timeout=WAIT)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertTrue(json.loads(out.stdout)["ok"], out.stdout)
            self.assertEqual(host.failures, [], f"after {i + 1} runs of the example")
        clients = self.run_clients(address, {"send_and_close": 100, "send_and_reset": 100,
                                             "half_close": 50, "vanish_mid_subscribe": 50,
                                             "ten_megabytes_and_close": 3})
        frames = self.finish(sim, host, address)
        print(f"\n200 socat runs and {clients} other clients; {frames} frames answered",
              file=sys.stderr)

    def test_clients_that_leave_over_a_unix_socket(self):
        path = os.path.join(self.folder, "control.sock")
        sim, host, address = self.start(path)
        self.assertEqual(address, path)
        for _ in range(50):
            out = subprocess.run(["sh", "-c", "printf '{\"request\":\"status\"}\\n' | %s - UNIX-CONNECT:%s"
                                  % (SOCAT, path)], capture_output=True, timeout=WAIT)
            self.assertTrue(json.loads(out.stdout)["ok"], out)
        self.run_clients(path, {"send_and_close": 50, "send_and_reset": 50, "half_close": 20,
                                "vanish_mid_subscribe": 20, "ten_megabytes_and_close": 1})
        self.finish(sim, host, path)
        self.assertFalse(os.path.exists(path), "the socket file is removed at exit")

    def test_frame_events_carry_replies_that_echo_an_etx(self):
        sim = self.sim("--create-pair", "--control", "127.0.0.1:0")
        _, line = sim.err.wait_for(r"control: ")
        sim.wait_ready()
        control = ControlClient.connect(line.split("control: ", 1)[1], timeout=WAIT)
        self.addCleanup(control.close)
        control.subscribe("frame")
        host = self.host(sim.host_port)
        for payload in (b"J", b"\x80", b"8"):
            host.send(frame(payload))
            got = host.read_reply()
            events = [control.next_event(), control.next_event()]
            self.assertEqual([e["dir"] for e in events], ["in", "out"])
            self.assertEqual(bytes.fromhex(events[1]["hex"]), got, payload)


if __name__ == "__main__":
    unittest.main()
