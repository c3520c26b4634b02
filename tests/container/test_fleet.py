"""The Kubernetes manifests of deploy/kubernetes, played on this machine
with `podman kube play`: four printers, each driven by its own host at the
same time, each answering its own host and none another's."""

import base64
import json
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.request

import engine
from engine import SOURCE, podman

sys.path.insert(0, os.path.join(SOURCE, "clients", "python"))
from example_host_test import Host  # noqa: E402
from krvsim_control import ControlClient  # noqa: E402

PRINTERS = 4
TOKEN = "fleet-test-token-0123456789abcdef"


def free_ports(count):
    """The first of `count` consecutive loopback ports that are all free."""
    for _ in range(50):
        base = random.randrange(20000, 60000, 2)
        try:
            for port in range(base, base + count):
                with socket.socket() as s:
                    s.bind(("127.0.0.1", port))
            return base
        except OSError:
            continue
    raise AssertionError("no free ports")


class Fleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        engine.ready()
        cls.base = free_ports(3 * PRINTERS)
        fleet = subprocess.run([os.path.join(SOURCE, "deploy", "kubernetes", "fleet"),
                                "--host-ports", str(cls.base), str(PRINTERS)],
                               check=True, capture_output=True, text=True).stdout
        folder = tempfile.mkdtemp(prefix="krvsim-fleet-")
        cls.manifests = os.path.join(folder, "fleet.yaml")
        with open(cls.manifests, "w") as f:
            f.write(fleet)
        # The Secret the pods read their token from, as podman keeps one: the
        # Secret's data alone, as JSON.
        secret = os.path.join(folder, "secret.json")
        with open(secret, "w") as f:
            json.dump({"token": base64.b64encode(TOKEN.encode()).decode()}, f)
        podman("secret", "rm", "krvsim-control-token", check=False)
        podman("secret", "create", "krvsim-control-token", secret)
        cls.addClassCleanup(podman, "secret", "rm", "krvsim-control-token", check=False)
        for i in range(1, PRINTERS + 1):
            cls.addClassCleanup(podman, "volume", "rm", "-f", f"krvsim-printer-{i}", check=False)
        cls.addClassCleanup(podman, "kube", "down", cls.manifests, check=False)
        podman("kube", "play", cls.manifests, timeout=300)

    def address(self, printer, which):
        return "127.0.0.1:%d" % (self.base + 3 * (printer - 1) + which)

    def test_each_printer_answers_its_own_host_only(self):
        controls = {}
        for i in range(1, PRINTERS + 1):
            engine.wait_healthy(self.address(i, 1), token=TOKEN)
            controls[i] = ControlClient.connect(self.address(i, 1), token=TOKEN)
            self.addCleanup(controls[i].close)
            # Each printer starts where its own test wants it.
            controls[i].set("lastInvoiceNo", 1000 * i)

        answers = {}

        def drive(i):
            host = Host("socket://" + self.address(i, 0))
            try:
                status, _ = host.open_invoice(b"Cliente %d" % i, b"V-%d" % i)
                host.item(b"Host %d item" % i, 1000 * i, 100, b"1600")
                answers[i] = (status, host.pay_cash(116 * i))
            finally:
                host.close()

        hosts = [threading.Thread(target=drive, args=(i,)) for i in controls]
        for t in hosts:
            t.start()
        for t in hosts:
            t.join(60)

        for i, control in controls.items():
            self.assertEqual(answers[i][0], b"3600", i)
            self.assertEqual(answers[i][1][0], b"0600", i)
            printer = control.status()
            self.assertEqual(printer["counters"]["lastInvoiceNo"], 1000 * i + 1, i)
            self.assertEqual(printer["invoiceTotals"]["baseG"], 100 * i, i)
            journal = "\n".join(control.journal_text())
            self.assertIn("Host %d item" % i, journal)
            others = [j for j in controls if j != i and ("Host %d item" % j) in journal]
            self.assertEqual(others, [], f"printer {i} printed another host's invoice")
            # One page per printer, showing its own paper.
            page = urllib.request.Request("http://%s/view/journal" % self.address(i, 2),
                                          headers={"Authorization": "Bearer " + TOKEN})
            with urllib.request.urlopen(page, timeout=30) as answer:
                self.assertIn("Host %d item" % i, answer.read().decode())
        # The probes as a kubelet runs them: the command itself, no shell
        # (podman 4.3 wraps a kube probe in "sh -c", which the image has not).
        for i in controls:
            probe = podman("exec", f"krvsim-printer-{i}-pod-0-krvsim",
                           "/usr/bin/krvsim", "health", "127.0.0.1:7001", check=False)
            self.assertEqual(probe.returncode, 0, probe.stderr)


if __name__ == "__main__":
    unittest.main()
