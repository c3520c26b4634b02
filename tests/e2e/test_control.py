"""The control channel, the printer's clock and the host checks of the real
program, over a socat pty pair, with the Python client from clients/python."""

import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

from harness import E2ETest, FS, WAIT, frame, fields, reply

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "clients", "python"))
from krvsim_control import ControlClient, ControlError  # noqa: E402


def good(payload, seq=b"!"):
    """A frame with the check characters a careful host sends."""
    body = b"\x02" + seq + payload + b"\x03"
    return body + b"%04X" % (sum(body) & 0xFFFF)


class ChannelTest(E2ETest):
    def start(self, *args):
        sim = self.sim("--create-pair", "--control", "127.0.0.1:0", *args)
        _, line = sim.err.wait_for(r"control: ")
        address = line.split("control: ", 1)[1]
        sim.wait_ready()
        self.address = address
        client = ControlClient.connect(address, timeout=WAIT)
        self.addCleanup(client.close)
        return sim, client


class ControlTest(ChannelTest):
    def test_requests_over_the_real_program(self):
        # Saved by hand only, so "changed" follows the requests alone.
        sim, control = self.start("--save", "manual")
        host = self.host(sim.host_port)
        control.subscribe("frame", "journal")
        self.exchange(host, fields(b"@", b"Cliente", b"V-1", b"", b"", b"", b"", b""), b"3600", b"1",
                      dc2=3)
        self.exchange(host, fields(b"B", b"Cafe", b"2000", b"250", b"1600", b""), b"3600", b"1")
        status = control.status()
        self.assertEqual(status["docState"], 1)
        self.assertEqual((status["docTotals"]["baseG"], status["docTotals"]["taxG"]), (500, 80))
        self.assertEqual(status["counters"]["lastInvoiceNo"], 1)
        self.assertEqual(status["port"]["open"], True)
        self.assertTrue(status["hostPort"]["address"].endswith("COM96"))
        self.assertTrue(status["memory"]["changed"])
        self.assertEqual(status["framesOut"], 2)

        n, text = control.wait_journal("Cafe")
        self.assertIn("(G)", text)
        frames = [e for e in control.events if e["event"] == "frame"]
        self.assertEqual([(e["dir"], e["command"]) for e in frames],
                         [("in", "@"), ("out", "@"), ("in", "B"), ("out", "B")])
        self.assertEqual(bytes.fromhex(frames[1]["hex"]),
                         reply(b"\x02!@" + FS, b"3600", b"1"))

        # A fault armed from the channel strikes the next frame.
        self.assertEqual(control.add_fault("error0:C:1"), ["error0:C:1"])
        self.exchange(host, fields(b"C"), b"8620", b"ERROR 0")
        self.assertEqual(control.faults(), [])

        path = control.save()
        self.assertEqual(path, os.path.join(self.folder, "memoria.pf"))
        self.assertFalse(control.status()["memory"]["changed"])
        control.reset()
        after = control.status()
        self.assertEqual((after["docState"], after["counters"]["lastInvoiceNo"]), (0, 0))
        self.assertEqual(after["fiscalStatus"], "0600")
        self.assertTrue(after["memory"]["changed"], "a reset is not saved by itself")
        self.exchange(host, fields(b"@", b"Cliente", b"V-1", b"", b"", b"", b"", b""), b"3600", b"1",
                      dc2=3)

        control.quit()
        self.assertEqual(sim.wait(), 0)

    def test_busy_control_client_never_holds_the_line(self):
        sim, control = self.start()
        host = self.host(sim.host_port)
        requests = 10000
        answered = []
        failures = []

        def busy():
            # Pipelined as a test suite hammering the channel would: batches
            # written at once, the answers read back in order.
            try:
                with ControlClient.connect(self.address, timeout=WAIT) as c:
                    sent = 0
                    while sent < requests:
                        batch = min(200, requests - sent)
                        c.send_line(b"".join(b'{"id":%d,"request":"status"}\n' % (sent + i)
                                             for i in range(batch)))
                        for i in range(batch):
                            got = c._read_message(time.monotonic() + WAIT)
                            if got.get("id") != sent + i or not got.get("ok"):
                                failures.append(got)
                            answered.append(got["id"])
                        sent += batch
            except Exception as e:  # reported by the main thread
                failures.append(repr(e))

        worker = threading.Thread(target=busy)
        worker.start()
        frames = 0
        while worker.is_alive() or frames < 50:
            self.exchange(host, fields(b"{"), b"0600", b"1", seq=bytes([0x21 + frames % 90]))
            frames += 1
            if frames > 5000:
                break
        worker.join(WAIT)
        self.assertEqual(failures, [])
        self.assertEqual(len(answered), requests)
        self.assertEqual(control.status()["framesOut"], frames, "every frame answered")

    def test_clock_starts_where_told_and_can_be_moved(self):
        sim, control = self.start("--clock", "2025-01-31 10:00", "--clock-frozen")
        host = self.host(sim.host_port)
        host.send(frame(fields(b"8", b"N")))
        got = host.read_reply()
        answer = got[got.index(b"0600" + FS) + 5:got.rindex(b"\x03")].split(FS)
        self.assertEqual(answer[3:5], [b"250131", b"100000"])
        control.set_clock("2030-12-31 23:59:58")
        host.send(frame(fields(b"8", b"N")))
        got = host.read_reply()
        self.assertIn(FS + b"301231" + FS + b"235958" + FS, got)
        self.assertEqual(control.clock(), {"time": "2030-12-31 23:59:58", "frozen": True})

    def test_control_addresses(self):
        bad = self.sim("--control", "0.0.0.0:0")
        self.assertEqual(bad.wait(), 2)
        self.assertTrue(any("loopback" in line for line in bad.err.wait_closed()))
        path = os.path.join(self.folder, "ctl.sock")
        sim = self.sim("--create-pair", "--control", path)
        sim.err.wait_for(r"control: " + re.escape(path))
        with ControlClient.connect(path) as c:
            self.assertEqual(c.status()["docState"], 0)
            with self.assertRaises(ControlError) as refused:
                c.call("nonsense")
            self.assertEqual(refused.exception.code, "unknown_request")
            c.quit()
        self.assertEqual(sim.wait(), 0)
        self.assertFalse(os.path.exists(path), "the socket file is removed at exit")

    def test_host_checks_report_without_changing_answers(self):
        trace = os.path.join(self.folder, "trace.log")
        sim, control = self.start("--check-host", "--trace", trace)
        host = self.host(sim.host_port)
        control.subscribe("check")
        drawer = fields(b"{")
        cases = [
            (b"\x02!{\x1c\x030000", "checksum"),         # wrong check characters
            (good(drawer, b"\""), None),
            (good(drawer, b"\""), "sequence"),           # the same sequence again
            (b"noise" + good(drawer, b"#"), "noise"),    # bytes outside frames
            (good(fields(b"B", b"x" * 21, b"1000", b"1", b"0", b""), b"$"), "field"),
        ]
        seen = []
        for request, kind in cases:
            host.send(request)
            got = host.read_reply()
            if request[2:3] == b"{":
                self.assertEqual(got, reply(request[:4], b"0600", b"1"))
            if kind:
                seen.append(control.next_event()["check"])
        self.assertEqual(seen, ["checksum", "sequence", "noise", "field"])
        sim.out.wait_for(r"^\*\*\* CHEQUEO HOST: .*campo 1 de 'B' con 21 caracteres")
        control.quit()
        self.assertEqual(sim.wait(), 0)
        sim.err.wait_for(r"host checks: 1 checksum, 1 field, 1 noise, 1 sequence")
        with open(trace, encoding="utf-8") as f:
            self.assertEqual(len([l for l in f if " CHECK " in l]), 4)

    def test_a_flood_outside_frames_is_a_few_findings(self):
        # A megabyte of STX bytes, a frame far too long, then a frame: one
        # finding for the run, one for the long frame, whatever the pty
        # made of the arrivals.
        trace = os.path.join(self.folder, "trace.log")
        sim, control = self.start("--check-host", "--trace", trace)
        host = self.host(sim.host_port)
        control.subscribe("check")
        drawer = good(fields(b"{"), b"#")
        host.send(b"\x02" * (1 << 20) + b"\x02!" + b"x" * 1000 + b"\x030000" + drawer)
        self.assertEqual(host.read_reply(), reply(drawer[:4], b"0600", b"1"))
        events = [control.next_event() for _ in range(2)]
        self.assertEqual([e["check"] for e in events], ["noise", "length"])
        self.assertTrue(events[0]["text"].startswith("1048576 bytes fuera de un cuadro: "))
        self.assertEqual(events[1]["text"], "cuadro de m\u00e1s de 260 bytes, descartado")
        control.quit()
        self.assertEqual(sim.wait(), 0)
        sim.err.wait_for(r"host checks: 1 length, 1 noise")
        self.assertEqual(len([l for l in sim.out.wait_closed() if "CHEQUEO HOST" in l]), 2)
        with open(trace, encoding="utf-8") as f:
            self.assertEqual(len([l for l in f if " CHECK " in l]), 2)

    def test_command_sent_while_the_reply_goes_out(self):
        sim, control = self.start("--check-host", "--fault", "delay:3000:1")
        host = self.host(sim.host_port)
        control.subscribe("check")
        host.send(good(fields(b"{"), b"a"))
        # The drawer opened: the command ran, and its reply is held.
        control.wait_journal("APERTURA GAVETA")
        host.send(good(fields(b"{"), b"b"))
        self.assertEqual(control.next_event()["check"], "overlap")
        self.assertEqual(host.read_reply(), reply(b"\x02a{\x03", b"0600", b"1"))
        self.assertEqual(host.read_reply(), reply(b"\x02b{\x03", b"0600", b"1"))


if __name__ == "__main__":
    unittest.main()


class Subscriber:
    """A client with a small receive buffer that subscribes to the journal
    and keeps track of what it hears: every line, or a `skipped` event
    counting it in its place."""

    def __init__(self, test, address):
        host, port = address.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)), timeout=WAIT)
        test.addCleanup(self.sock.close)
        # Shrunk after connecting, as a client that sets it late does: the
        # system then sends it a few kilobytes at a time.
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.test = test
        self.pending = b""
        self.next = 1         # the journal line it should hear of next
        self.skipped = 0      # skipped events
        self.answers = {}     # id: (answer, self.next when it came)
        self.sock.sendall(b'{"id":"sub","request":"subscribe","events":["journal"]}\n')
        self.read_until("sub")

    def read(self, most, timeout=WAIT):
        self.sock.settimeout(timeout)
        try:
            chunk = self.sock.recv(most)
        except socket.timeout:
            return
        self.test.assertTrue(chunk, "the channel closed")
        self.pending += chunk
        *lines, self.pending = self.pending.split(b"\n")
        for line in lines:
            got = json.loads(line)
            if "event" not in got:
                self.answers[got.get("id")] = (got, self.next)
            elif got["event"] == "skipped":
                self.next += got["count"]
                self.skipped += 1
            else:
                self.test.assertEqual(got["n"], self.next,
                                      "a line missed without a skipped event in its place")
                self.next += 1

    def read_until(self, ident):
        deadline = time.monotonic() + WAIT
        while ident not in self.answers:
            if time.monotonic() > deadline:
                self.test.fail(f"no answer {ident!r}; heard up to line {self.next}")
            self.read(65536, timeout=max(0.01, deadline - time.monotonic()))
        return self.answers[ident]


class SlowSubscriberTest(ChannelTest):
    """A subscriber that falls behind while a host prints 1200 invoices of
    five items over the pty pair never holds the printer or the channel
    up, and gets what the channel promises: every journal line or a
    `skipped` event counting it in its place, and the answer to each of
    its requests, with everything before it heard or counted."""

    INVOICES = 1200

    def print_day(self, host, between=None):
        seq = 0
        for n in range(self.INVOICES):
            for payload in ([fields(b"@", b"Cliente", b"V-1", b"", b"", b"", b"", b"")]
                            + [fields(b"B", b"Articulo %d" % i, b"1000", b"250", b"1600", b"")
                               for i in range(5)]
                            + [fields(b"E", b"01", b"100000")]):
                host.send(frame(payload, seq=bytes([0x21 + seq % 90])))
                host.read_reply()
                seq += 1
            if between:
                between(n)

    def run_day(self, reading):
        sim, other = self.start()
        host = self.host(sim.host_port)
        subscriber = Subscriber(self, self.address)
        # Slowly: a sixth of what the journal prints meanwhile.
        self.print_day(host, between=(lambda n: n % 4 or subscriber.read(1000))
                       if reading == "slowly" else None)
        self.assertEqual(other.status()["framesOut"], self.INVOICES * 7,
                         "the printer went on and the channel answers")
        if reading == "never":
            subscriber.sock.sendall(b'{"id":"late","request":"status"}\n')
            other.quit()
            self.assertEqual(sim.wait(), 0, "nothing it left unread holds the program up")
            return
        subscriber.sock.sendall(b'{"id":"late","request":"status"}\n')
        answer, heard = subscriber.read_until("late")
        self.assertEqual(heard, answer["status"]["journalNext"],
                         "every line before the answer heard or counted")
        self.assertGreater(subscriber.skipped, 0, "it fell behind")

    def test_a_subscriber_that_never_reads(self):
        self.run_day("never")

    def test_a_subscriber_that_reads_slowly(self):
        self.run_day("slowly")

    def test_a_subscriber_that_reads_once_the_host_is_done(self):
        self.run_day("after")


class ListenTest(E2ETest):
    """--listen: the printer's end as a TCP endpoint, as pyserial's socket://
    URL (or socat on the host's side) reaches it."""

    def test_host_over_tcp_reconnects_and_a_second_is_refused(self):
        import serial
        sim = self.sim("--listen", "127.0.0.1:0")
        _, line = sim.err.wait_for(r"host endpoint: ")
        address = line.split("host endpoint: ", 1)[1]
        request = frame(fields(b"{"))
        expected = reply(request[:4], b"0600", b"1")

        first = serial.serial_for_url("socket://" + address, timeout=WAIT)
        self.addCleanup(first.close)
        first.write(request)
        self.assertEqual(first.read(len(expected)), expected)

        host, port = address.rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=WAIT) as second:
            told = b""
            while not told.endswith(b"\n"):
                chunk = second.recv(100)
                if not chunk:
                    break
                told += chunk
            self.assertIn(b"one host at a time", told)
            self.assertEqual(second.recv(100), b"", "then closed")

        first.write(request)
        self.assertEqual(first.read(len(expected)), expected, "the first host kept the line")
        first.close()
        sim.err.wait_for(r"^host disconnected: 127\.0\.0\.1:\d+$")

        again = serial.serial_for_url("socket://" + address, timeout=WAIT)
        self.addCleanup(again.close)
        again.write(frame(fields(b"8", b"N")))
        got = again.read_until(b"\x03") + again.read(4)
        self.assertTrue(got.startswith(b"\x02!8" + FS + b"0080" + FS + b"0600" + FS), got)

    def test_listen_excludes_the_serial_options(self):
        bad = self.sim("--listen", "127.0.0.1:0", "--create-pair")
        self.assertEqual(bad.wait(), 2)
        self.assertTrue(any("--listen" in l for l in bad.err.wait_closed()))


def run_krvsim(*args, env=None):
    full_env = {k: v for k, v in os.environ.items() if k != "KRV_CONTROL_TOKEN"}
    full_env.update(env or {})
    return subprocess.run([os.environ["KRVSIM"], *args], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=WAIT, env=full_env)


class StartStateTest(ChannelTest):
    """A printer started in the state a test needs: offline on its memory
    file, or through the channel (the examples of docs/control.md)."""

    def test_memory_set_offline_then_the_next_invoice(self):
        done = run_krvsim("memory", "set", self.folder, "lastInvoiceNo=9999999999", "docState=0")
        self.assertEqual((done.returncode, done.stdout),
                         (0, f"saved {self.folder}/memoria.pf\n"), done.stderr)
        shown = json.loads(run_krvsim("memory", "show", self.folder).stdout)
        self.assertEqual(shown["counters"]["lastInvoiceNo"], 9999999999)
        self.assertEqual(shown["docState"], 0)

        bad = run_krvsim("memory", "set", self.folder, "lastInvoiceNo=1", "docState=7")
        self.assertEqual(bad.returncode, 1)
        self.assertIn("'counters.docState' is out of range: 7 is not from 0 to 4", bad.stderr)
        self.assertEqual(json.loads(run_krvsim("memory", "show", self.folder).stdout), shown,
                         "nothing of a refused line is saved")

        sim, control = self.start()
        busy = run_krvsim("memory", "set", self.folder, "zReportNo=1")
        self.assertEqual(busy.returncode, 1)
        self.assertIn("is in use by process", busy.stderr)
        host = self.host(sim.host_port)
        self.exchange(host, fields(b"@", b"Cliente", b"V-1", b"", b"", b"", b"", b""), b"3600",
                      b"1", dc2=3)
        _, line = control.wait_journal("FACTURA#")
        self.assertEqual(line, "FACTURA#                      0000000001", "ten digits, then 1")

    def test_the_documented_requests(self):
        sim, control = self.start()
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "docs", "control.md")) as f:
            doc = f.read()
        section = doc.split("### load, set, snapshot, restore", 1)[1].split("###", 1)[0]
        examples = re.search(r"```json\n(.*?)```", section, re.S).group(1).splitlines()
        answers = [control.call(**json.loads(line)) for line in examples]
        memory = [a["memory"] for a in answers]
        self.assertEqual(memory[0]["counters"]["lastInvoiceNo"], 9999999999)
        self.assertEqual(memory[1]["counters"]["lastInvoiceNo"], 0, "load starts over")
        self.assertEqual((memory[1]["counters"]["zReportNo"], memory[1]["invoiceTotals"]["baseG"]),
                         (7, 10000))
        self.assertEqual(memory[3], memory[2])

        host = self.host(sim.host_port)
        self.exchange(host, fields(b"H"), b"2600", b"1")
        with self.assertRaises(ControlError) as refused:
            control.restore("day-start")
        self.assertEqual(refused.exception.code, "document_open")
        self.exchange(host, fields(b"J"), b"0600", b"0000000001")
        self.assertEqual(control.restore("day-start"), memory[2])

        ok = run_krvsim("health", self.address)
        self.assertEqual((ok.returncode, ok.stdout), (0, "ok: docState 0, line "
                                                         + os.path.join(self.folder, "COM97")
                                                         + " open\n"), ok.stderr)
        control.quit()
        self.assertEqual(sim.wait(), 0)
        gone = run_krvsim("health", self.address)
        self.assertEqual(gone.returncode, 1)
        self.assertIn("cannot connect", gone.stderr)

    def test_health_never_waits_on_a_channel_that_does_not_answer(self):
        with socket.socket() as mute:
            mute.bind(("127.0.0.1", 0))
            mute.listen()
            done = run_krvsim("health", "127.0.0.1:%d" % mute.getsockname()[1])
        self.assertEqual(done.returncode, 1)
        self.assertIn("no answer within 5000 ms", done.stderr)

    def test_token_for_every_address(self):
        token = "e2e-token-0123456789abcdef"
        path = os.path.join(self.folder, "token.txt")
        with open(path, "w") as f:
            f.write(token + "\n")
        sim = self.sim("--create-pair", "--control", "0.0.0.0:0", "--control-token", path)
        _, line = sim.err.wait_for(r"control: ")
        port = line.rsplit(":", 1)[1]
        self.assertTrue(line.endswith("control: 0.0.0.0:" + port), line)
        local = "127.0.0.1:" + port
        with ControlClient.connect(local, token=token) as c:
            self.assertEqual(c.status()["docState"], 0)
        with ControlClient.connect(local, token="a-wrong-token-0123456789") as c:
            with self.assertRaises(ControlError) as refused:
                c.status()
            self.assertEqual(refused.exception.code, "unauthorized")
            with self.assertRaises((ConnectionError, OSError)):
                c.status()
        with ControlClient.connect(local) as c:  # this machine: no token needed
            self.assertEqual(c.status()["docState"], 0)
        self.assertEqual(run_krvsim("health", local, env={"KRV_CONTROL_TOKEN": token}).returncode, 0)
        self.assertEqual(run_krvsim("health", "--control-token", path, local).returncode, 0)
        wrong = run_krvsim("health", local, env={"KRV_CONTROL_TOKEN": "x" * 20})
        self.assertEqual(wrong.returncode, 1)
        sim.command("quit")
        self.assertEqual(sim.wait(), 0)
        said = sim.err.wait_closed() + sim.out.wait_closed()
        self.assertFalse([l for l in said if token in l], "the token is never said")

        short = self.sim("--control", "0.0.0.0:0", env={"KRV_CONTROL_TOKEN": "short"})
        self.assertEqual(short.wait(), 2)
        self.assertTrue(any("shorter than 16 characters" in l for l in short.err.wait_closed()))
