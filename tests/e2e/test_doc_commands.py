"""The shell examples of the README and docs/, run as a user types them:
`krvsim` is the program under test on PATH, `~` a scratch home, and what a
comment says the program prints ("# host port: /home/you/printer/COM96")
is what it prints, with that home for /home/you. The Spanish documents show
the same commands, so each test runs the block from every document that
holds it, and a test checks that they hold no command of their own.
(The frames examples are test_docs', the tools' examples test_trace's.)
"""

import json
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

from harness import KRVSIM, SOCAT, WAIT, E2ETest
from test_docs import ControlClient
from test_protocol import exchange_day

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
FENCE = re.compile(r"^```(\S*)[^\n]*\n(.*?)^```$", re.S | re.M)
SPANISH = ["docs/es/inicio-rapido.md", "docs/es/windows.md"]


def blocks(document, kinds=("sh",)):
    with open(os.path.join(ROOT, document), encoding="utf-8") as f:
        return [body for kind, body in FENCE.findall(f.read()) if kind in kinds]


def block(document, containing):
    """The one shell block of `document` that holds the text `containing`."""
    found = [b for b in blocks(document) if containing in b]
    assert len(found) == 1, f"{document}: {len(found)} shell blocks hold {containing!r}"
    return found[0]


def said(body, home):
    """The lines a block's comments say the program prints, for `home`."""
    return [m.replace("/home/you", home) for m in re.findall(r"#\s+(.*\S)$", body, re.M)]


class ShellTest(E2ETest):
    def setUp(self):
        super().setUp()
        if not KRVSIM:
            self.skipTest("KRVSIM is not set")
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.home)
        bin_dir = os.path.join(self.folder, "bin")
        os.mkdir(bin_dir)
        os.symlink(KRVSIM, os.path.join(bin_dir, "krvsim"))
        self.env = dict(os.environ, HOME=self.home, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                        QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
        self.env.pop("DISPLAY", None)
        self.env.pop("KRV_CONTROL_TOKEN", None)

    def shell(self, body, stdin=subprocess.DEVNULL):
        """Starts bash on the block; standard error in a file, since what
        the block leaves in the background keeps its pipes open."""
        err = tempfile.NamedTemporaryFile("w+", dir=self.folder, delete=False)
        self.addCleanup(err.close)
        proc = self.processes.start(["bash", "-e", "-c", body], cwd=self.home, env=self.env,
                                    stdin=stdin, stdout=subprocess.DEVNULL, stderr=err)
        return proc, err.name

    def wait_for_lines(self, path, lines, times=1):
        deadline = time.monotonic() + WAIT
        while True:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if all(text.count(line) >= times for line in lines):
                return text
            self.assertLess(time.monotonic(), deadline, f"never said {lines}: {text}")
            time.sleep(0.05)

    def end_folder(self, folder):
        """Ends the simulator that holds `folder` (its lock names it)."""
        with open(os.path.join(folder, ".krvsim.lock")) as f:
            pid = int(f.read().split()[0])
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + WAIT
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
            time.sleep(0.05)
        return pid


class QuickStartTest(ShellTest):
    def test_the_first_run_on_debian(self):
        for document in ["README.md", "docs/es/inicio-rapido.md"]:
            with self.subTest(document):
                body = block(document, "mkdir -p ~/printer && krvsim")
                proc, err = self.shell(body)
                self.wait_for_lines(err, said(body, self.home))
                self.end_folder(os.path.join(self.home, "printer"))
                self.assertEqual(proc.wait(WAIT), 0)

    def test_sigusr1_saves_the_simulator_started_in_the_background(self):
        for document in ["docs/window.md", "docs/es/inicio-rapido.md"]:
            with self.subTest(document):
                printer = os.path.join(self.home, "printer")
                body = block(document, "kill -USR1")
                proc, err = self.shell(body)
                self.assertEqual(proc.wait(WAIT), 0)
                self.wait_for_lines(err, said(body, self.home))
                self.assertTrue(os.path.exists(os.path.join(printer, "memoria.pf")))
                # The other way the page gives, by the folder's lock.
                subprocess.run(["bash", "-c", 'kill -USR1 "$(cat ~/printer/.krvsim.lock)"'],
                               env=self.env, check=True, timeout=WAIT)
                self.wait_for_lines(err, said(body, self.home), times=2)
                self.end_folder(printer)


class FaultsTest(ShellTest):
    def test_every_fault_example_starts_and_quits(self):
        lines = [l for l in block("docs/faults.md", "--fault drop:1").splitlines() if l.strip()]
        self.assertGreaterEqual(len(lines), 4)
        for line in lines:
            with self.subTest(line):
                proc, err = self.shell(line, stdin=subprocess.PIPE)
                self.wait_for_lines(err, ["host port: "])
                proc.stdin.write(b"quit\n")
                proc.stdin.close()
                self.assertEqual(proc.wait(WAIT), 0)


class ControlShellTest(ShellTest):
    """control.md: the channel from a shell with socat, and its `wait`s."""

    def start(self):
        body = block("docs/control.md", "--control 127.0.0.1:0")
        sim = self.sim(*body.split("\n")[0].split()[2:])
        _, line = sim.err.wait_for(r"control: ")
        sim.wait_ready()
        return sim, line.split("control: ", 1)[1]

    def test_socat_asks_and_waits(self):
        sim, address = self.start()
        body = block("docs/control.md", "socat -t")
        status, wait = [l.replace("127.0.0.1:41327", address).replace("socat", SOCAT)
                        for l in body.strip().splitlines()]
        done = subprocess.run(["bash", "-c", status], capture_output=True, timeout=WAIT)
        self.assertTrue(json.loads(done.stdout)["ok"], done)
        waiting = self.processes.start(["bash", "-c", wait], stdout=subprocess.PIPE)
        time.sleep(0.5)  # a wait that ended at the half-close would be over by now
        exchange_day(self, self.host(sim.host_port))
        out, _ = waiting.communicate(timeout=WAIT + 15)
        answer = json.loads(out)
        self.assertTrue(answer["ok"], answer)
        self.assertIn("CORTE DE PAPEL", answer["line"]["text"])

    def test_the_documented_waits_match_a_day(self):
        sim, address = self.start()
        exchange_day(self, self.host(sim.host_port))
        with open(os.path.join(ROOT, "docs", "control.md"), encoding="utf-8") as f:
            section = f.read().split("### wait", 1)[1].split("###", 1)[0]
        requests = re.search(r"```json\n(.*?)```", section, re.S).group(1).splitlines()
        with ControlClient.connect(address, timeout=WAIT) as control:
            for request in requests:
                with self.subTest(request):
                    answer = control.call(**json.loads(request))
                    self.assertTrue(answer.get("line") or answer.get("frame"), answer)
            control.quit()
        self.assertEqual(sim.wait(), 0)


class SpanishTest(unittest.TestCase):
    def test_the_spanish_documents_show_the_english_commands(self):
        english = set()
        for path in ["README.md"] + [os.path.join("docs", d) for d in os.listdir(os.path.join(ROOT, "docs"))
                                     if d.endswith(".md")]:
            english.update(blocks(path, ("sh", "bat", "")))
        for document in SPANISH:
            for body in blocks(document, ("sh", "bat", "")):
                self.assertIn(body, english, f"{document}: a block no English document shows")


if __name__ == "__main__":
    unittest.main()
