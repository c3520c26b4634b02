"""Start, input lines, signals, files and the command line of krvsim --headless."""

import errno
import os
import pty
import re
import signal
import subprocess
import time
import unittest

from harness import KRVSIM, NO_PORT, WAIT, E2ETest, Pair, Processes, fields, frame


def memory_lines(folder):
    with open(os.path.join(folder, "memoria.pf"), "rb") as f:
        lines = f.read().split(b"\r\n")
    return lines[:-1] if lines[-1] == b"" else lines


def wait_group_gone(proc):
    deadline = time.monotonic() + WAIT
    while Processes.group_alive(proc) and time.monotonic() < deadline:
        time.sleep(0.02)
    return not Processes.group_alive(proc)


def children(pid, name):
    """The processes called `name` whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index(b"(") + 1:stat.rindex(b")")]
        rest = stat[stat.rindex(b")") + 2:].split()
        if comm == name and int(rest[1]) == pid and rest[0] != b"Z":
            found.append(int(entry))
    return found


class ShutdownTest(E2ETest):
    def started(self, *args, **kwargs):
        printer = self.sim("--create-pair", *args, **kwargs)
        printer.wait_ready()
        host = self.host(printer.host_port)
        self.exchange(host, fields(b"H"), b"2600", b"1")
        return printer, host

    def test_sigterm_ends_cleanly_and_saves_nothing_by_hand(self):
        printer, _ = self.started("--save", "manual")
        printer.signal(signal.SIGTERM)
        self.assertEqual(printer.wait(), 0, printer.err.settle())
        self.assertTrue(wait_group_gone(printer.proc), "socat or krvsim left running")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "memoria.pf")))
        for end in ("COM97", "COM96"):
            self.assertFalse(os.path.lexists(os.path.join(self.folder, end)), end)

    def test_sigint_and_sighup_with_save_on_exit_save(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                folder = os.path.join(self.folder, sig.name)
                os.mkdir(folder)
                printer = self.sim("--create-pair", "--save-on-exit", folder=folder)
                printer.wait_ready()
                host = self.host(printer.host_port)
                self.exchange(host, fields(b"H"), b"2600", b"1")
                printer.signal(sig)
                self.assertEqual(printer.wait(), 0, printer.err.settle())
                self.assertTrue(wait_group_gone(printer.proc))
                lines = memory_lines(folder)
                self.assertEqual((len(lines), lines[10], lines[30]), (68, b"1", b"2"))

    def test_sigusr1_and_the_save_line_save_then_a_restart_loads(self):
        printer, host = self.started()
        printer.signal(signal.SIGUSR1)
        printer.err.wait_for(r"^saved .*memoria\.pf$")
        self.assertEqual(memory_lines(self.folder)[30], b"2")  # document open at the save
        self.exchange(host, fields(b"J"), b"0600", b"0000000001")
        printer.command("save")
        printer.err.wait_for(r"^saved ", start=len(printer.err.settle()))
        self.assertEqual(memory_lines(self.folder)[30], b"0")
        host.close()
        printer.command("quit")
        self.assertEqual(printer.wait(), 0)

        again = self.sim("--create-pair")
        again.wait_ready()
        host = self.host(again.host_port)
        self.exchange(host, fields(b"H"), b"2600", b"1")
        self.exchange(host, fields(b"J"), b"0600", b"0000000002")

    def test_end_of_piped_input_keeps_it_running(self):
        printer, host = self.started()
        printer.proc.stdin.close()  # as under a service manager
        self.exchange(host, fields(b"J"), b"0600", b"0000000001")
        self.assertIsNone(printer.proc.poll())
        printer.signal(signal.SIGTERM)
        self.assertEqual(printer.wait(), 0)

    def test_end_of_terminal_input_keeps_it_running(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        printer = self.sim("--create-pair", stdin=slave)
        os.close(slave)
        printer.wait_ready()
        host = self.host(printer.host_port)
        self.exchange(host, fields(b"{"), b"0600", b"1")
        os.write(master, b"debug on\n")
        printer.err.wait_for(r"^debug on$")
        os.write(master, b"\x04")  # Ctrl-D at the start of a line
        self.exchange(host, fields(b"{"), b"0600", b"1")
        self.assertIsNone(printer.proc.poll())
        printer.signal(signal.SIGINT)
        self.assertEqual(printer.wait(), 0, printer.err.settle())
        self.assertTrue(wait_group_gone(printer.proc))


class ConsoleTest(E2ETest):
    def test_debug_lines_switch_the_frame_traces(self):
        printer = self.sim("--create-pair")
        printer.wait_ready()
        host = self.host(printer.host_port)
        printer.command("debug on")
        printer.err.wait_for(r"^debug on$")
        self.exchange(host, fields(b"{", b""), b"0600", b"1")
        printer.out.wait_for(r"^Debug: Sal: \[STX\]\[33\]\[123\]\[FS\]0080\[FS\]0600\[ETX\]0267$")
        journal = printer.out.settle()
        self.assertEqual(journal[-4:], [
            "Debug Com: [STX][33][123][FS][ETX]0000",
            "REC: [123][FS]",
            "========= APERTURA GAVETA ==============",
            "Debug: Sal: [STX][33][123][FS]0080[FS]0600[ETX]0267",
        ])
        printer.command("debug off")
        printer.err.wait_for(r"^debug off$")
        self.exchange(host, fields(b"{", b""), b"0600", b"1")
        printer.command("quit")
        self.assertEqual(printer.wait(), 0)
        self.assertEqual(printer.out.wait_closed()[-1], "========= APERTURA GAVETA ==============")

    def test_without_a_port_it_says_why_and_goes_on(self):
        printer = self.sim()
        _, said = printer.err.wait_for(NO_PORT)
        self.assertEqual(re.match(NO_PORT, said).groups(),
                         (os.path.join(self.folder, "COM97"), os.strerror(errno.ENOENT)))
        printer.command("save")
        printer.err.wait_for(r"^saved ")
        printer.command("quit")
        self.assertEqual(printer.wait(), 0)

    def test_the_console_speaks_spanish_when_asked_or_when_its_environment_does(self):
        for n, (args, env) in enumerate(((("--lang", "es"), None),
                                         ((), {"LC_ALL": "", "LANG": "es_VE.UTF-8"}),
                                         (("--lang", "en"), {"LANGUAGE": "es"}))):
            with self.subTest(args=args, env=env):
                folder = os.path.join(self.folder, str(n))
                os.mkdir(folder)
                printer = self.sim("--create-pair", *args, env=env, folder=folder)
                # The line scripts read stays as it is in every language.
                printer.err.wait_for(r"^host port: .*COM96$")
                spanish = "en" not in args
                printer.command("save")
                printer.err.wait_for(r"^Memoria fiscal guardada en .*memoria\.pf$" if spanish
                                     else r"^saved .*memoria\.pf$")
                printer.command("guardar")
                printer.err.wait_for(r"^Orden desconocida 'guardar'" if spanish
                                     else r"^unknown command 'guardar'")
                printer.command("quit")
                self.assertEqual(printer.wait(), 0)

    def test_a_port_that_appears_later_is_opened_and_answered(self):
        printer = self.sim()
        printer.err.wait_for(NO_PORT)
        Pair(self.processes, self.folder).start()
        printer.err.wait_for(r"^port open: .*COM97$")
        host = self.host(printer.host_port)
        self.exchange(host, fields(b"{", b""), b"0600", b"1")

    def test_a_pair_whose_socat_dies_is_made_again_and_said(self):
        # Killed outright, socat leaves its links behind; on SIGTERM it
        # removes them and ends with its own exit status. Either way the
        # host's port comes back.
        for sig, how in ((signal.SIGKILL, r"signal 9"), (signal.SIGTERM, r"exit status 143|signal 15")):
            with self.subTest(signal=sig.name):
                folder = os.path.join(self.folder, sig.name)
                os.mkdir(folder)
                printer = self.sim("--create-pair", folder=folder)
                printer.wait_ready()
                host = self.host(printer.host_port)
                self.exchange(host, fields(b"{", b""), b"0600", b"1")
                host.close()
                [socat] = children(printer.proc.pid, b"socat")
                os.kill(socat, sig)
                ended, _ = printer.err.wait_for(
                    rf"^the port pair ended \(({how})\): making it again$")
                printer.err.wait_for(rf"^host port: {re.escape(printer.host_port)}$", start=ended)
                printer.err.wait_for(r"^port back: .*COM97$", start=ended)
                [again] = children(printer.proc.pid, b"socat")
                self.assertNotEqual(again, socat)
                host = self.host(printer.host_port)
                self.exchange(host, fields(b"{", b""), b"0600", b"1", seq=b'"')
                printer.command("quit")
                self.assertEqual(printer.wait(), 0)
                self.assertTrue(wait_group_gone(printer.proc), "socat or krvsim left running")

    def test_a_second_simulator_on_the_folder_is_refused(self):
        first = self.sim("--create-pair")
        first.wait_ready()
        host = self.host(first.host_port)
        second = self.sim("--create-pair", "--save-on-exit")
        self.assertEqual(second.wait(), 1)
        self.assertEqual(second.err.wait_closed(),
                         [f"folder {self.folder} is in use by process {first.proc.pid}"])
        # The first one's pair and memory are untouched.
        self.exchange(host, fields(b"{", b""), b"0600", b"1")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "memoria.pf")))

    def test_a_stale_lock_of_a_dead_simulator_is_taken_over(self):
        first = self.sim("--create-pair")
        first.wait_ready()
        first.proc.kill()
        first.wait()
        # Its pair ends with it, a moment later; a host that opened the
        # dying pair's port would be cut off.
        self.assertTrue(wait_group_gone(first.proc), "the dead simulator's pair is still there")
        self.assertTrue(os.path.exists(os.path.join(self.folder, ".krvsim.lock")))
        again = self.sim("--create-pair")
        again.wait_ready()
        host = self.host(again.host_port)
        self.exchange(host, fields(b"{", b""), b"0600", b"1")

    def test_a_failed_save_at_exit_gives_status_1(self):
        printer = self.sim("--create-pair", "--save-on-exit")
        printer.wait_ready()
        # Once the memory is loaded (at start a folder there is refused).
        self.exchange(self.host(printer.host_port), fields(b"{", b""), b"0600", b"1")
        os.mkdir(os.path.join(self.folder, "memoria.pf"))  # cannot be replaced by a file
        printer.signal(signal.SIGTERM)
        self.assertEqual(printer.wait(), 1)
        self.assertIn("memoria.pf", printer.err.wait_closed()[-1])

    def test_a_failed_save_line_says_why_and_it_goes_on(self):
        printer = self.sim("--create-pair")
        printer.wait_ready()
        host = self.host(printer.host_port)
        self.exchange(host, fields(b"{", b""), b"0600", b"1")  # the memory is loaded
        os.mkdir(os.path.join(self.folder, "memoria.pf"))
        printer.command("save")
        printer.err.wait_for(r"memoria\.pf")
        self.assertFalse(any(line.startswith("saved") for line in printer.err.settle()))
        self.exchange(host, fields(b"{", b""), b"0600", b"1")
        self.assertIsNone(printer.proc.poll())

    def test_a_bad_memory_file_is_reported_and_the_rest_loaded(self):
        with open(os.path.join(self.folder, "memoria.pf"), "wb") as f:
            f.write(b"0\r\n0\r\n7\r\n0\r\nabc\r\n")
        printer = self.sim("--create-pair")
        printer.err.wait_for(r"^memoria\.pf line 5: 'abc' is not a valid integer value\.$")
        printer.wait_ready()
        host = self.host(printer.host_port)
        self.exchange(host, fields(b"8", b"N"), b"0600",
                      b"0\x1c00\x1c45\x1c{yymmdd}\x1c{hhnnss}\x1c0\x1c0\x1c7\x1c0\x1c0")

    def test_a_frame_short_of_fields_is_answered(self):
        printer = self.sim("--create-pair")
        printer.wait_ready()
        host = self.host(printer.host_port)
        self.exchange(host, fields(b"H"), b"2600", b"1")
        self.exchange(host, b"I", b"2600", b"1")  # a text line without its text field

    def test_trace_file_has_a_line_per_read_and_per_write(self):
        trace = os.path.join(self.folder, "traffic.log")
        with open(trace, "w") as f:
            f.write("old run\n")
        printer = self.sim("--create-pair", "--trace", trace)
        printer.wait_ready()
        host = self.host(printer.host_port)
        self.exchange(host, fields(b"{", b""), b"0600", b"1")
        printer.command("quit")
        self.assertEqual(printer.wait(), 0)
        with open(trace) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 5, lines)
        # The version, then the printer's clock at the start.
        self.assertEqual(lines[0], "# krvsim trace 2")
        self.assertRegex(lines[1], r"^# clock \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertRegex(lines[2], r"^\d+ RX 02 21 7B 1C 03 30 30 30 30 \| "
                                   r"\[STX\]\[33\]\[123\]\[FS\]\[ETX\]0000$")
        # What the frame printed, before its reply left.
        self.assertRegex(lines[3], r"^\d+ JOURNAL ========= APERTURA GAVETA ==============$")
        self.assertRegex(lines[4], r"^\d+ TX 02 21 7B 1C 30 30 38 30 1C 30 36 30 30 03 "
                                   r"30 32 36 37 \| \[STX\]\[33\]\[123\]\[FS\]0080\[FS\]0600"
                                   r"\[ETX\]0267$")
        self.assertLessEqual(int(lines[2].split()[0]), int(lines[4].split()[0]))

    def test_port_and_baud_options_open_that_device(self):
        line = os.path.join(self.folder, "line")
        os.mkdir(line)
        Pair(self.processes, line).start()
        printer = self.sim("--port", os.path.join(line, "COM97"), "--baud", "9600")
        host = self.host(os.path.join(line, "COM96"))
        self.exchange(host, fields(b"{", b""), b"0600", b"1")
        self.assertFalse(any(re.match(NO_PORT, line) for line in printer.err.settle()))
        self.assertFalse(os.path.lexists(os.path.join(self.folder, "COM97")))


class CommandLineTest(unittest.TestCase):
    def run_krvsim(self, *args):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        return subprocess.run([KRVSIM, *args], capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=WAIT, env=env)

    def test_help_names_every_option(self):
        done = self.run_krvsim("--help")
        self.assertEqual(done.returncode, 0)
        for option in ["--headless", "--dir DIR", "--port DEVICE", "--baud N", "--create-pair",
                       "--save-on-exit", "--trace FILE", "--journal FILE", "--fault FAULT",
                       "--pace", "--latency MS", "--help", "--version"]:
            self.assertIn(option, done.stdout.decode())
        # What this system has: the saving signal, a socket path.
        self.assertIn("SIGUSR1 saves memoria.pf", done.stdout.decode())
        self.assertIn("Unix", done.stdout.decode())

    def test_version(self):
        done = self.run_krvsim("--version")
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout.decode(), r"^krvsim \d+\.\d+\.\d+\n$")

    def test_wrong_command_lines_exit_with_status_2(self):
        for args, message in [
            (["--nope"], "The following argument was not expected: --nope"),
            (["--headless", "--baud"], "--baud: 1 required N missing"),
            (["--create-pair", "--listen", "7000"], "--create-pair excludes --listen"),
            (["tap", "--printer-port", "/dev/krvsim-none"],
             "Exactly 1 option from [--host-port,--listen] is required"),
            (["--headless", "--fault", "delay"], "bad fault 'delay': expected delay:MS[:N]"),
            (["--fault", "busy:08"], "bad fault 'busy:08': expected busy:WORD[:N]"),
            (["--headless", "--dir", "/nonexistent/krvsim"], "--dir /nonexistent/krvsim does not exist"),
            (["--headless", "--dir", __file__], f"--dir {__file__} is not a folder"),
            # Something that is there but can never be a serial port is not waited for.
            (["--headless", "--port", "/dev/null"], "--port /dev/null: not a serial port"),
            (["--headless", "--port", __file__],
             f"--port {__file__}: not a serial port (a regular file)"),
            # A file that can never be written is found before anything starts.
            (["--headless", "--journal", "/gone/roll.txt"], "--journal /gone/roll.txt: /gone does not exist"),
            (["--headless", "--trace", f"{__file__}/t.log"],
             f"--trace {__file__}/t.log: {__file__} is not a folder"),
            (["--trace", "/"], "--trace / is a folder"),
            (["tap", "--printer-port", "/dev/krvsim-none", "--host-port", "/dev/krvsim-none2",
              "--journal", "/gone/tap.txt"], "--journal /gone/tap.txt: /gone does not exist"),
        ]:
            with self.subTest(args=args):
                done = self.run_krvsim(*args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                self.assertTrue(done.stderr.startswith(b"krvsim: "), done.stderr)
                self.assertIn(message, done.stderr.decode())


if __name__ == "__main__":
    unittest.main()
