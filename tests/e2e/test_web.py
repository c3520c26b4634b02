"""The web server of the real program (--web), without a browser: every
control request over HTTP against the channel's own answers, the statuses,
the events as Server-Sent Events, the documented curl examples, the token
off loopback, and clients that misbehave while a host prints over a pty
pair."""

import http.client
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import threading
import time
import unittest

from harness import KRVSIM, WAIT, E2ETest, Lines, Pair, fields, frame

DOC = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "control.md")
WEB_DOC = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "web.md")
TOKEN = "web-token-0123456789abcdef"
CURL = shutil.which("curl")


def outside_address():
    """An address of this machine that is not loopback, or None."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(("198.51.100.1", 9))  # a route is looked up; no packet is sent
        address = probe.getsockname()[0]
    except OSError:
        return None
    finally:
        probe.close()
    return None if address.startswith("127.") else address


class Web:
    """HTTP requests to one --web address."""

    def __init__(self, url):
        m = re.fullmatch(r"http://([^/]+):(\d+)/", url)
        self.host, self.port = m.group(1), int(m.group(2))
        self.base = url.rstrip("/")

    def request(self, method, path, body=None, headers=None, host=None):
        conn = http.client.HTTPConnection(host or self.host, self.port, timeout=WAIT)
        try:
            data = body if isinstance(body, (bytes, str)) or body is None else json.dumps(body)
            conn.request(method, path, body=data, headers=headers or {})
            answer = conn.getresponse()
            return answer.status, dict(answer.getheaders()), answer.read()
        finally:
            conn.close()

    def call(self, name, body=None, **kwargs):
        """POST /api/NAME: the status and the answer's JSON."""
        status, _, data = self.request("POST", "/api/" + name, body, **kwargs)
        return status, json.loads(data)


def channel_call(address, request):
    """One request over the control channel itself: its answer."""
    host, port = address.rsplit(":", 1)
    with socket.create_connection((host, int(port)), timeout=WAIT) as s:
        s.sendall(json.dumps(request).encode() + b"\n")
        return json.loads(s.makefile("rb").readline())


class WebTest(E2ETest):
    def start(self, *args, env=None):
        sim = self.sim("--create-pair", "--web", "127.0.0.1:0", *args, env=env)
        _, line = sim.err.wait_for(r"^web: ")
        url = line.split("web: ", 1)[1]
        self.assertRegex(url, r"^http://127\.0\.0\.1:\d+/$")
        sim.wait_ready()
        return sim, Web(url)

    def invoice(self, host, close=True):
        """A host prints an invoice (and pays it, closing it)."""
        self.exchange(host, fields(b"@", b"Cliente", b"V-1", b"", b"", b"", b"", b""), b"3600",
                      b"1", dc2=3)
        self.exchange(host, fields(b"B", b"Cafe", b"2000", b"250", b"1600", b""), b"3600", b"1")
        if close:
            host.send(frame(fields(b"E", b"01", b"580")))
            host.read_reply()


class HttpRequestsTest(WebTest):
    def test_every_request_answers_as_the_channel_does(self):
        sim, web = self.start("--control", "127.0.0.1:0", "--clock", "2025-01-31 10:00",
                              "--clock-frozen")
        _, line = sim.err.wait_for(r"^control: ")
        channel = line.split("control: ", 1)[1]
        self.invoice(self.host(sim.host_port))
        # Each asked twice, over HTTP and over the channel; each leaves the
        # printer as it found it, so the two answers must be the same.
        cases = [
            ({"request": "status"}, 200),
            ({"request": "journal", "from": 2, "max": 3}, 200),
            ({"request": "fault", "action": "list"}, 200),
            ({"request": "clock", "action": "freeze"}, 200),
            ({"request": "debug", "action": "off"}, 200),
            ({"request": "snapshot", "name": "a"}, 200),
            ({"request": "set", "name": "zReportNo", "value": 5}, 200),
            ({"request": "wait", "journal": "Cafe"}, 200),
            ({"request": "wait", "frame": "#128", "timeoutMs": 0}, 504),
            ({"request": "restore", "name": "none"}, 400),
            ({"request": "fault", "action": "add", "fault": "drip:1"}, 400),
            ({"request": "clock", "action": "stop"}, 400),
            ({"request": "journal", "from": "one"}, 400),
            ({"request": "nothing"}, 404),
        ]
        for request, status in cases:
            with self.subTest(request=request):
                body = {k: v for k, v in request.items() if k != "request"}
                got_status, over_http = web.call(request["request"], body)
                self.assertEqual(got_status, status, over_http)
                self.assertEqual(over_http, channel_call(channel, request))
        self.assertEqual(web.request("GET", "/api/journal?from=2&max=3")[2],
                         web.request("POST", "/api/journal", {"from": 2, "max": 3})[2])

    def test_statuses_that_fit_the_failure(self):
        sim, web = self.start("--save", "manual")
        host = self.host(sim.host_port)
        self.invoice(host, close=False)
        os.mkdir(os.path.join(self.folder, "memoria.pf"))  # where a save cannot write
        status, answer = web.call("set", {"name": "zReportNo", "value": 1})
        self.assertEqual((status, answer["code"]), (409, "document_open"))
        status, answer = web.call("save")
        self.assertEqual((status, answer["code"]), (500, "failed"))
        self.assertTrue(os.path.isdir(os.path.join(self.folder, "memoria.pf")), "left as it was")
        status, headers, _ = web.request("DELETE", "/api/status")
        self.assertEqual((status, headers["Allow"]), (405, "GET, POST"))
        status, _, data = web.request("POST", "/api/status", b"{" * 70000)
        self.assertEqual((status, json.loads(data)["code"]), (413, "bad_request"))
        status, _, _ = web.request("GET", "/api/status", headers={"X-Big": "x" * 9000})
        self.assertEqual(status, 431)
        status, _, data = web.request("POST", "/api/status", b"{not json")
        self.assertEqual((status, json.loads(data)["code"]), (400, "bad_json"))
        description = json.loads(web.request("GET", "/api/openapi.json")[2])
        self.assertIn("/api/wait", description["paths"])
        status, _, data = web.request("POST", "/api/status",
                                      headers={"Origin": "http://example.com"})
        self.assertEqual((status, json.loads(data)["code"]), (401, "unauthorized"),
                         "a page of another site does not drive the printer")
        # The host was answered all along.
        self.exchange(host, fields(b"B", b"Te", b"1000", b"100", b"1600", b""), b"3600", b"1")

    def test_events_as_server_sent_events(self):
        sim, web = self.start()
        conn = http.client.HTTPConnection(web.host, web.port, timeout=WAIT)
        self.addCleanup(conn.close)
        conn.request("GET", "/api/events?kinds=journal,frame")
        stream = conn.getresponse()
        self.assertEqual(stream.status, 200)
        self.assertEqual(stream.getheader("Content-Type"), "text/event-stream")
        self.invoice(self.host(sim.host_port))
        events = []
        while ("out", "B") not in [(e.get("dir"), e.get("command")) for e in events]:
            block = b""
            while not block.endswith(b"\n\n"):
                block += stream.readline()
            lines = dict(l.split(": ", 1) for l in block.decode().strip().split("\n") if ": " in l)
            if "data" in lines:
                event = json.loads(lines["data"])
                self.assertEqual(lines["event"], event["event"])
                events.append(event)
        frames = [(e["dir"], e["command"]) for e in events if e["event"] == "frame"]
        self.assertEqual(frames[:4], [("in", "@"), ("out", "@"), ("in", "B"), ("out", "B")])
        self.assertIn("journal", {e["event"] for e in events})


class HttpTokenTest(WebTest):
    def test_off_loopback_only_with_the_token(self):
        address = outside_address()
        if not address:
            self.skipTest("this machine has no address but loopback")
        sim = self.sim("--create-pair", "--web", "0.0.0.0:0", env={"KRV_CONTROL_TOKEN": TOKEN})
        _, line = sim.err.wait_for(r"^web: ")
        port = int(re.fullmatch(r"web: http://0\.0\.0\.0:(\d+)/", line).group(1))
        sim.wait_ready()
        web = Web(f"http://{address}:{port}/")
        status, headers, data = web.request("GET", "/api/status")
        self.assertEqual((status, json.loads(data)["code"]), (401, "unauthorized"))
        self.assertEqual(headers["WWW-Authenticate"], "Bearer")
        bearer = {"Authorization": "Bearer " + TOKEN}
        self.assertEqual(web.request("GET", "/api/status", headers=bearer)[0], 200)
        self.assertEqual(web.request("GET", "/api/status", headers={"Authorization": "Bearer x"})[0],
                         401)
        self.assertEqual(web.request("GET", "/")[0], 200, "the page itself needs no token")
        loopback = Web(f"http://127.0.0.1:{port}/")
        self.assertEqual(loopback.request("GET", "/api/status")[0], 200, "this machine needs none")

    def test_another_address_without_a_token_is_refused(self):
        sim = self.sim("--web", "0.0.0.0:0")
        self.assertEqual(sim.wait(), 2)
        self.assertIn("--web: '0.0.0.0' is not a loopback address", "\n".join(sim.err.wait_closed()))


class HttpDocsTest(WebTest):
    def test_the_documented_curl_examples(self):
        """Every curl line of docs/control.md, in order, against the real
        program, with KRV_WEB as the doc says and the token in token.txt."""
        if not CURL:
            self.skipTest("curl is not installed")
        with open(DOC, encoding="utf-8") as f:
            doc = f.read()
        blocks = re.findall(r"^```sh\n(.*?)^```$", doc, re.S | re.M)
        commands = [l for b in blocks for l in b.splitlines() if l.startswith("curl ")]
        self.assertGreaterEqual(len(commands), 18)
        self.assertIn("krvsim --headless --create-pair --web 127.0.0.1:8080", doc)
        with open(os.path.join(self.folder, "token.txt"), "w") as f:
            f.write(TOKEN + "\n")
        sim, web = self.start(env={"KRV_CONTROL_TOKEN": TOKEN})
        self.invoice(self.host(sim.host_port))
        env = dict(os.environ, KRV_WEB=web.base)
        for command in commands:
            with self.subTest(command=command):
                streams = "/api/events" in command
                # A stream runs until it is stopped: a moment of it is enough.
                run = command.replace("curl ", "curl --max-time 2 ", 1) if streams else command
                done = subprocess.run(["bash", "-c", run], cwd=self.folder, env=env,
                                      capture_output=True, text=True, timeout=WAIT)
                if streams:
                    self.assertEqual(done.returncode, 28, done.stderr)  # curl's time-out
                    self.assertTrue(done.stdout.startswith("retry: "), done.stdout)
                    continue
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(json.loads(done.stdout)["ok"], done.stdout)
        self.assertEqual(sim.wait(), 0, "the last example quits")

    def test_web_md_shows_the_page_as_the_program_prints_it(self):
        with open(WEB_DOC, encoding="utf-8") as f:
            blocks = re.findall(r"^```sh\n(.*?)^```$", f.read(), re.S | re.M)
        start = blocks[0].splitlines()
        self.assertEqual(start[0], "krvsim --headless --create-pair --web 127.0.0.1:8080")
        self.assertRegex(start[2], r"^# web: http://127\.0\.0\.1:8080/$")
        if not CURL:
            self.skipTest("curl is not installed")
        sim, web = self.start()
        command, answer = blocks[1].splitlines()
        done = subprocess.run(["bash", "-c", command.replace("http://127.0.0.1:8080", web.base)],
                              capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(done.stdout, answer[2:] + "\n")


class HttpRobustnessTest(WebTest):
    """Clients that misbehave get their error or are closed, and the host is
    answered all the while."""

    def test_bad_clients_never_hold_the_host_up(self):
        sim, web = self.start()
        host = self.host(sim.host_port)

        slow = socket.create_connection((web.host, web.port), timeout=WAIT)
        self.addCleanup(slow.close)
        stop = threading.Event()

        def one_byte_a_second():
            try:
                for b in b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n":
                    if stop.wait(1):
                        return
                    slow.send(bytes([b]))
            except OSError:
                pass  # closed by the server, as it should be

        dribble = threading.Thread(target=one_byte_a_second, daemon=True)
        dribble.start()
        self.addCleanup(stop.set)

        # 200 at once: 64 connections are kept (the slow one among them),
        # the others are told to come back and closed.
        crowd = [socket.create_connection((web.host, web.port), timeout=WAIT) for _ in range(200)]
        for s in crowd:
            self.addCleanup(s.close)
        self.exchange(host, fields(b"@", b"Cliente", b"V-1", b"", b"", b"", b"", b""), b"3600",
                      b"1", dc2=3)
        refused, deadline = set(), time.monotonic() + WAIT
        while len(refused) < 200 - 63 and time.monotonic() < deadline:
            ready, _, _ = select.select([s for s in crowd if s not in refused], [], [], 1)
            for s in ready:
                self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 503 "))
                refused.add(s)
        self.assertEqual(len(refused), 200 - 63)
        for s in crowd:
            if s not in refused:
                s.sendall(b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        for s in crowd:
            if s not in refused:
                self.assertTrue(s.makefile("rb").readline().startswith(b"HTTP/1.1 200 "))

        # A browser that vanishes in the middle of its event stream.
        for _ in range(5):
            gone = socket.create_connection((web.host, web.port), timeout=WAIT)
            gone.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            gone.recv(100)
            gone.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            gone.close()
            self.exchange(host, fields(b"B", b"Cafe", b"2000", b"250", b"1600", b""), b"3600",
                          b"1")

        # The slow client is closed once its ten seconds are up; the host
        # goes on meanwhile.
        slow.settimeout(WAIT)
        self.assertEqual(slow.recv(100), b"", "the slow client is closed")
        self.exchange(host, fields(b"B", b"Te", b"1000", b"100", b"1600", b""), b"3600", b"1")
        status, _, data = web.request("GET", "/api/status")
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(data)["status"]["docState"], 1)


class TapWebTest(WebTest):
    def test_the_tap_serves_its_simulator(self):
        printer_folder = os.path.join(self.folder, "printer")
        os.mkdir(printer_folder)
        printer = self.sim("--create-pair", folder=printer_folder)
        printer.wait_ready()
        host_folder = os.path.join(self.folder, "host")
        os.mkdir(host_folder)
        Pair(self.processes, host_folder).start()
        tap = self.processes.start(
            [KRVSIM, "tap", "--host-port", os.path.join(host_folder, "COM97"),
             "--printer-port", os.path.join(printer_folder, "COM96"),
             "--trace", os.path.join(self.folder, "trace.txt"),
             "--journal", os.path.join(self.folder, "journal.txt"), "--web", "127.0.0.1:0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        err = Lines(tap.stderr)
        _, line = err.wait_for(r"web: ")
        web = Web(line.split("web: ", 1)[1])
        err.wait_for(r"\(host\) and ")
        self.invoice(self.host(os.path.join(host_folder, "COM96")), close=False)
        status, answer = web.call("status")
        self.assertEqual((status, answer["status"]["docState"]), (200, 1))
        status, answer = web.call("fault", {"action": "add", "fault": "drop:1"})
        self.assertEqual(status, 400, "the tap injects no faults")
        status, answer = web.call("save")
        self.assertEqual(status, 500, "nor writes a memory")
        self.assertEqual(web.call("quit")[0], 200)
        self.assertEqual(tap.wait(timeout=WAIT), 0)


if __name__ == "__main__":
    unittest.main()
