"""The container image as a host team runs it: the printer's line over TCP,
its control channel with the token, its page, a day of documents, a restart
that keeps memoria.pf in the volume."""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request
import uuid

import engine
from engine import IMAGE, SOURCE, podman

sys.path.insert(0, os.path.join(SOURCE, "clients", "python"))
from example_host_test import Host  # noqa: E402
from krvsim_control import ControlClient, ControlError  # noqa: E402

TOKEN = "container-test-token-" + uuid.uuid4().hex


class Image(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        engine.ready()

    def setUp(self):
        suffix = uuid.uuid4().hex[:8]
        self.name = "krvsim-test-" + suffix
        self.volume = "krvsim-test-" + suffix
        podman("volume", "create", self.volume)
        self.addCleanup(podman, "volume", "rm", "-f", self.volume, check=False)
        self.addCleanup(podman, "rm", "-f", "-t", "0", self.name, check=False)

    def test_is_small_unprivileged_and_checks_its_own_health(self):
        facts = json.loads(podman("image", "inspect", IMAGE).stdout)[0]
        self.assertLessEqual(facts["Size"], 5 * 1024 * 1024)
        self.assertEqual(facts["Config"]["User"], "10001:10001")
        self.assertIn("/data", facts["Config"]["Volumes"])
        self.assertEqual(facts["Healthcheck"]["Test"],
                         ["CMD", "/usr/bin/krvsim", "health", "127.0.0.1:7001"])
        # Without a token the control channel would answer anyone: it stops.
        refused = podman("run", "--rm", IMAGE, check=False)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("KRV_CONTROL_TOKEN", refused.stderr)

    def start(self, create=True):
        if create:
            podman("run", "-d", "--name", self.name, "-p", "127.0.0.1::7000",
                   "-p", "127.0.0.1::7001", "-p", "127.0.0.1::8080",
                   "-e", "KRV_CONTROL_TOKEN=" + TOKEN,
                   "-v", self.volume + ":/data", IMAGE)
        else:
            podman("start", self.name)
        host = "127.0.0.1:%d" % engine.published(self.name, 7000)
        control = "127.0.0.1:%d" % engine.published(self.name, 7001)
        engine.wait_healthy(control, token=TOKEN)
        return host, control

    def test_the_documented_command_line_of_other_options(self):
        # docs/ci.md: options after the image replace its command line.
        with open(os.path.join(SOURCE, "docs", "ci.md"), encoding="utf-8") as f:
            text = f.read()
        body = next(b for b in re.findall(r"^```sh\n(.*?)^```", text, re.S | re.M)
                    if "--fault drop:1" in b)
        argv = shlex.split(body.replace("\\\n", " "))
        self.assertEqual(argv[:3], ["podman", "run", "-d"])
        # Its own name, volume and free ports; the rest as written.
        swap = {"printer-drop": self.name, "127.0.0.1:7000:7000": "127.0.0.1::7000",
                "127.0.0.1:7001:7001": "127.0.0.1::7001",
                "printer-memory:/data": self.volume + ":/data", "krvsim:0.9.0": IMAGE}
        args = [swap.get(a, a) for a in argv[1:]]
        podman(*args, env=dict(os.environ, KRV_CONTROL_TOKEN=TOKEN))
        control = "127.0.0.1:%d" % engine.published(self.name, 7001)
        engine.wait_healthy(control, token=TOKEN)
        with ControlClient.connect(control, token=TOKEN) as c:
            self.assertEqual(c.status()["faults"], ["drop:1"])
        host = Host("socket://127.0.0.1:%d" % engine.published(self.name, 7000), timeout=1.0)
        self.addCleanup(host.close)
        self.assertIsNone(host.send(b"8", b"N"), "the first frame goes unanswered")
        self.assertIsNotNone(host.send(b"8", b"N"), "the next one is answered")

    def test_a_day_kept_across_a_restart(self):
        host_address, control_address = self.start()
        host = Host("socket://" + host_address)
        self.addCleanup(host.close)
        control = ControlClient.connect(control_address, token=TOKEN)
        self.addCleanup(control.close)

        # The forwarded connection comes from outside the container: no
        # token, no answer.
        with ControlClient.connect(control_address, token=None) as stranger:
            stranger._token = None
            with self.assertRaises(ControlError) as refused:
                stranger.status()
            self.assertEqual(refused.exception.code, "unauthorized")

        def invoice(price):
            self.assertEqual(host.open_invoice(b"Cliente", b"V-12345678"), (b"3600", []))
            self.assertEqual(host.item(b"Cafe", 1000, price, b"1600")[0], b"3600")
            self.assertEqual(host.pay_cash(price * 116 // 100)[0], b"0600")

        invoice(1000)
        self.assertEqual(control.status()["invoiceTotals"]["baseG"], 1000)
        self.the_page_shows_the_invoice()
        self.assertEqual(host.z_report()[0], b"0600")
        invoice(250)
        before = control.status()
        self.assertEqual((before["counters"]["lastInvoiceNo"], before["counters"]["zReportNo"],
                          before["invoiceTotals"]["baseG"]), (2, 1, 250))
        self.assertEqual(podman("healthcheck", "run", self.name, check=False).returncode, 0)
        host.close()
        control.close()

        # Stopped with SIGTERM, the printer saves into the volume.
        podman("stop", "-t", "20", self.name)
        state = json.loads(podman("inspect", self.name).stdout)[0]["State"]
        self.assertEqual(state["ExitCode"], 0)
        shown = json.loads(podman("run", "--rm", "-v", self.volume + ":/data", IMAGE,
                                  "memory", "show", "/data").stdout)
        self.assertEqual(shown["counters"]["lastInvoiceNo"], 2)
        self.assertEqual(shown["invoiceTotals"]["baseG"], 250)

        _, control_address = self.start(create=False)
        with ControlClient.connect(control_address, token=TOKEN) as again:
            after = again.status()
        for table in ("counters", "invoiceTotals", "creditTotals", "docTotals"):
            self.assertEqual(after[table], before[table], table)

    def test_a_kill_loses_no_closed_document(self):
        # The image's own command writes the memory through: podman kill
        # (SIGKILL, as an OOM kill or a lost node) right after an invoice
        # closes keeps it, and the open document after it comes back open.
        host_address, control_address = self.start()
        host = Host("socket://" + host_address)
        self.addCleanup(host.close)
        self.assertEqual(host.open_invoice(b"Cliente", b"V-12345678"), (b"3600", []))
        self.assertEqual(host.item(b"Cafe", 1000, 1000, b"1600")[0], b"3600")
        self.assertEqual(host.pay_cash(1160)[0], b"0600")
        self.assertEqual(host.open_invoice(b"Cliente", b"V-12345678"), (b"3600", []))
        podman("kill", self.name)
        host.close()
        shown = json.loads(podman("run", "--rm", "-v", self.volume + ":/data", IMAGE,
                                  "memory", "show", "/data").stdout)
        self.assertEqual((shown["counters"]["lastInvoiceNo"], shown["docState"],
                          shown["invoiceTotals"]["baseG"]), (2, 1, 1000))


    def the_page_shows_the_invoice(self):
        page = "http://127.0.0.1:%d/" % engine.published(self.name, 8080)
        with urllib.request.urlopen(page, timeout=30) as answer:
            self.assertIn(b"<title>SIM KRV</title>", answer.read(), "the page needs no token")
        # Forwarded, a request comes from outside the container.
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(page + "api/status", timeout=30)
        self.assertEqual(refused.exception.code, 401)
        asked = urllib.request.Request(page + "view/journal",
                                       headers={"Authorization": "Bearer " + TOKEN})
        with urllib.request.urlopen(asked, timeout=30) as answer:
            self.assertIn("CORTE DE PAPEL", answer.read().decode())
        # The picture of the paper a pipeline keeps, taken as ci.md says.
        chromium = shutil.which("chromium")
        if not chromium:
            return
        recipe = re.search(r"^(chromium .*--screenshot=paper\.png.*)$", ci_doc(), re.M).group(1)
        folder = tempfile.mkdtemp(prefix="krvsim-shot-")
        self.addCleanup(shutil.rmtree, folder, True)
        env = dict(os.environ, KRV_CONTROL_TOKEN=TOKEN, PRINTER=page.rstrip("/"))
        if os.getuid() == 0:
            recipe = recipe.replace("chromium ", "chromium --no-sandbox ", 1)
        subprocess.run(["bash", "-c", recipe], cwd=folder, env=env, check=True, timeout=120,
                       capture_output=True)
        with open(os.path.join(folder, "paper.png"), "rb") as shot:
            self.assertEqual(shot.read(8), b"\x89PNG\r\n\x1a\n")


def ci_doc():
    with open(os.path.join(SOURCE, "docs", "ci.md"), encoding="utf-8") as f:
        return f.read()


if __name__ == "__main__":
    unittest.main()
