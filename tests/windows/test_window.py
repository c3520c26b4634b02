"""The native window under wine on a private Xvfb, driven as a user drives
it (xdotool clicks) while the Python client plays the host over a socat
pair mapped to COM97: it answers the whole day as Linux krvsim does, its
pane holds the same journal, and its buttons and menu items do what they do
on Linux. Run by tests/windows/window, which starts the prefix's wine server
and ends it afterwards.
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))

from harness import WAIT, E2ETest, Lines, Pair, fields, frame  # noqa: E402
from test_protocol import DAY  # noqa: E402
import test_day  # noqa: E402

KRVSIM = os.environ.get("KRVSIM", "")
KRVSIM_EXE = os.environ.get("KRVSIM_EXE", "")
WINEPREFIX = os.environ.get("WINEPREFIX", "")

# Places in the window's client area (382 pixels wide; the strip 41 high
# above the status area, four rows of 15 and 3 above and below) and in its
# journal menu, from where the menu was opened.
STATUS = 4 * 15 + 6
PANE = (190, 200)
GUARDAR = (108, -STATUS - 41 + 20)
DEBUG = (152, -STATUS - 41 + 16)
MENU_COPY_JOURNAL = (20, 28)
MENU_SAVE_JOURNAL = (20, 62)
MENU_FAULTS = (20, 105)
SUBMENU_FIRST = (240, 105)  # "Sin respuesta..."
CREAR_PUERTO = (244, -STATUS - 41 + 20)
INSTALAR_PUERTO = (332, -STATUS - 41 + 20)
ASK_OK = (207, 77)
# The question before closing with changes: Sí, No, Cancelar.
CLOSE_NO = (170, 51)


class WindowTest(E2ETest):
    def setUp(self):
        super().setUp()
        if not (KRVSIM and KRVSIM_EXE and WINEPREFIX):
            self.skipTest("KRVSIM, KRVSIM_EXE and WINEPREFIX are needed")
        if not (shutil.which("Xvfb") and shutil.which("xdotool")):
            self.skipTest("Xvfb and xdotool are needed")
        test_day.make_folders(self)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.x_env, timeout=WAIT, check=True,
                              stdout=subprocess.PIPE, text=True).stdout.split()

    def window(self, name):
        """The X window named exactly `name`, once it is there."""
        return self.xdotool("search", "--sync", "--name", f"^{name}$")[0]

    def window_gone(self, name):
        deadline = time.monotonic() + WAIT
        while subprocess.run(["xdotool", "search", "--name", f"^{name}$"], env=self.x_env,
                             stdout=subprocess.DEVNULL, timeout=WAIT).returncode == 0:
            self.assertLess(time.monotonic(), deadline, f"{name} is still open")
            time.sleep(0.1)

    def click(self, window, at, button=1):
        x, y = at
        if y < 0:  # from the bottom of the client area
            shape = dict(v.split("=") for v in self.xdotool("getwindowgeometry", "--shell", window))
            y += int(shape["HEIGHT"])
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", str(button))

    def choose(self, main, items, opens):
        """Clicks through the journal menu (offsets from where it was opened)
        until the window named `opens` is up; returns it. A menu has no name
        to wait for, so a click that came before its menu was drawn is tried
        again."""
        for _ in range(3):
            self.click(main, PANE, button=3)
            for item in items:
                time.sleep(0.5)
                self.click(main, (PANE[0] + item[0], PANE[1] + item[1]))
            try:
                return subprocess.run(["xdotool", "search", "--sync", "--name", f"^{opens}$"],
                                      env=self.x_env, timeout=10, check=True,
                                      stdout=subprocess.PIPE, text=True).stdout.split()[0]
            except subprocess.TimeoutExpired:
                self.xdotool("key", "Escape", "Escape")
        self.fail(f"the menu never opened {opens}")

    def clipboard(self, ready):
        """The clipboard's text once `ready` accepts it, line ends as on Linux."""
        deadline = time.monotonic() + WAIT
        while True:
            got = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.x_env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 timeout=WAIT).stdout.decode("utf-8", "replace")
            got = got.replace("\r\n", "\n")
            if ready(got) or time.monotonic() > deadline:
                return got
            time.sleep(0.2)

    def wait_for_file(self, path):
        deadline = time.monotonic() + WAIT
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, f"{path} never appeared")
            time.sleep(0.1)
        return path

    def save_journal_as(self, main, typed):
        self.choose(main, [MENU_SAVE_JOURNAL], "Guardar journal como")
        # The dialog opens in the printer's folder, so a bare name lands there.
        self.xdotool("type", "--delay", "20", typed)
        self.xdotool("key", "Return")

    def start_display(self):
        self.x_env = dict(os.environ, DISPLAY=self.x_display())

    def test_window_answers_the_day_and_its_controls_work(self):
        _, linux_out = test_day.WindowsDayTest.run_day(
            self, [KRVSIM, "--headless", "--dir", self.linux_dir], self.linux_dir)
        self.start_display()
        Pair(self.processes, self.windows_dir).start()
        env = dict(self.x_env, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        sim = self.processes.start(["wine", KRVSIM_EXE, "--dir", self.wine_dir, "--save-on-exit"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=env)
        said = Lines(sim.stderr)
        main = self.window("SIM KRV 0.9")
        host = self.host(os.path.join(self.windows_dir, "COM96"))
        for i, (what, payload, dc2, status, answer) in enumerate(DAY):
            with self.subTest(what):
                self.exchange(host, payload, status, answer, dc2=dc2, seq=bytes([0x20 + i]))
        self.exchange(host, fields(b"{"), b"8620", b"1")

        with self.subTest("the pane holds the Linux journal; .txt is added"):
            self.save_journal_as(main, "dia")
            said.wait_for(r"^Journal guardado en .*\\dia\.txt\r?$")
            with open(os.path.join(self.windows_dir, "dia.txt"), "rb") as f:
                saved = f.read()
            # Lines end as Notepad expects.
            self.assertEqual(saved.count(b"\n"), saved.count(b"\r\n"), saved[:200])
            pane = saved.replace(b"\r\n", b"\n")
            self.assertEqual(test_day.JOURNAL_CLOCK.sub(b"<clock>", pane),
                             b"Simulador KRV\n" + test_day.JOURNAL_CLOCK.sub(b"<clock>", linux_out))

        with self.subTest("find, copy the selection, copy the whole journal"):
            if not shutil.which("xclip"):
                self.skipTest("xclip is needed to read the clipboard")
            self.click(main, PANE)  # the keyboard's focus
            self.xdotool("key", "ctrl+f")
            self.xdotool("type", "--delay", "20", "reporte z")
            self.xdotool("key", "Return", "Escape", "ctrl+c")
            self.assertEqual(self.clipboard(lambda text: text == "REPORTE Z"), "REPORTE Z")
            self.click(main, PANE, button=3)
            time.sleep(0.5)
            self.click(main, (PANE[0] + MENU_COPY_JOURNAL[0], PANE[1] + MENU_COPY_JOURNAL[1]))
            copied = self.clipboard(lambda text: text.startswith("Simulador KRV"))
            self.assertEqual(test_day.JOURNAL_CLOCK.sub(b"<clock>", copied.encode() + b"\n"),
                             test_day.JOURNAL_CLOCK.sub(b"<clock>", pane))

        with self.subTest("Guardar writes memoria.pf and says where"):
            self.click(main, GUARDAR)
            said.wait_for(r"^Memoria fiscal guardada en .*\\memoria\.pf\r?$")
            os.remove(self.wait_for_file(os.path.join(self.windows_dir, "memoria.pf")))

        with self.subTest("a fault from the menu withholds the next reply; debug traces"):
            # The window hands its clicks to the session in their order: the
            # debug switch goes before the fault, and both before the frame.
            self.click(main, DEBUG)
            ask = self.choose(main, [MENU_FAULTS, SUBMENU_FIRST], "Krv Sim PF")
            self.click(ask, ASK_OK)  # "1" frame is offered
            self.window_gone("Krv Sim PF")
            host.send(frame(fields(b"{"), b"\x7e"))
            with self.assertRaises(AssertionError):
                host.read_reply(timeout=2)
            self.exchange(host, fields(b"{"), b"8620", b"1", seq=b"\x7f")
            self.save_journal_as(main, "traza.log")
            said.wait_for(r"^Journal guardado en .*\\traza\.log\r?$")
            with open(os.path.join(self.windows_dir, "traza.log"), "rb") as f:
                traced = f.read()[len(saved):]
            self.assertIn(b"*** FALLA SIMULADA: sin respuesta ***", traced)
            self.assertIn(b"Debug: Sal: ", traced)

        with self.subTest("the set-up buttons say what is missing; a box holds no frame"):
            for button, missing in ((INSTALAR_PUERTO, r"\\setup_com0com_W7_x(64|86)_signed\.exe"),
                                    (CREAR_PUERTO, r"C:\\com0com\\setupc\.exe")):
                self.click(main, button)
                said.wait_for(r"^No existe: .*" + missing + r"\r?$")
                box = self.window("Krv Sim PF")
                self.exchange(host, fields(b"{"), b"8620", b"1", seq=b"\x7d")
                self.click(box, (5, 5))  # the keyboard's focus; Return is its OK
                self.xdotool("key", "Return")
                self.window_gone("Krv Sim PF")

        with self.subTest("closing saves with --save-on-exit"):
            self.click(main, PANE)  # the keyboard's focus
            self.xdotool("key", "alt+F4")
            self.assertEqual(sim.wait(timeout=WAIT), 0)
            said.wait_closed()
            self.wait_for_file(os.path.join(self.windows_dir, "memoria.pf"))

    def start_window(self, *args):
        sim = self.processes.start(["wine", KRVSIM_EXE, "--dir", self.wine_dir, *args],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE,
                                   env=dict(self.x_env, LC_ALL="C.UTF-8", LANG="C.UTF-8"))
        return sim, Lines(sim.stderr)

    def picture(self, window, name):
        """The window as it is drawn, as a PNG in build/windows/screenshots
        (or KRV_SCREENSHOTS)."""
        folder = os.environ.get("KRV_SCREENSHOTS") or os.path.join(
            WINEPREFIX, "..", "screenshots")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        subprocess.run(["import", "-window", window, path], env=self.x_env, timeout=WAIT,
                       check=True)
        return path

    def colours(self, picture, x, y, width, height):
        """How many colours a part of a picture holds: one where nothing is drawn."""
        return int(subprocess.run(
            ["identify", "-format", "%k", f"{picture}[{width}x{height}+{x}+{y}]"],
            timeout=WAIT, check=True, stdout=subprocess.PIPE, text=True).stdout)

    def test_without_its_port_the_window_says_so_and_opens_it_when_it_comes(self):
        self.start_display()
        # Saved by hand only, so that closing has changes to ask about.
        sim, said = self.start_window("--save", "manual")
        said.wait_for(r"^Puerto no definido: Ejecute Instalar Puerto y luego crear puerto\r?$")
        main = self.window("SIM KRV 0.9")
        self.window("Krv Sim PF")
        # The pair made while the box is still up: the port is opened, and
        # the box, which says otherwise, closes by itself.
        Pair(self.processes, self.windows_dir).start()
        said.wait_for(r"^Puerto (abierto|recuperado): ")
        host = self.host(os.path.join(self.windows_dir, "COM96"))
        self.exchange(host, fields(b"{"), b"0600", b"1")
        self.window_gone("Krv Sim PF")

        if shutil.which("import") and shutil.which("identify"):
            with self.subTest("grown, the window is drawn whole, the strip at its bottom right"):
                # Whole on the screen, which a picture needs.
                self.xdotool("windowmove", "--sync", main, "0", "0")
                self.xdotool("windowsize", "--sync", main, "600", "700")
                # Drawn once the status timer has been round.
                deadline = time.monotonic() + WAIT
                while True:
                    time.sleep(0.5)
                    picture = self.picture(main, "ventana-agrandada.png")
                    # Instalar Puerto, 89 x 25, its right edge 5 pixels in
                    # from the right, 8 below the strip's top; the status
                    # area under the strip's 41.
                    button = self.colours(picture, 600 - 5 - 89, 700 - STATUS - 41 + 8, 89, 25)
                    # Where Guardar stood at the designed width: empty now.
                    old = self.colours(picture, 80, 700 - STATUS - 41 + 8, 57, 25)
                    status = self.colours(picture, 8, 700 - STATUS + 3, 300, 15)
                    if (button > 1 and old == 1 and status > 1) or time.monotonic() > deadline:
                        break
                self.assertGreater(button, 1, "Instalar Puerto is not at the bottom right")
                self.assertEqual(old, 1, "something is left where the strip used to be")
                self.assertGreater(status, 1, "the status area is not drawn")

        with self.subTest("closed with unsaved changes it asks; No saves nothing, said last"):
            self.exchange(host, fields(b"H"), b"2600", b"1")
            self.assert_rows_read_whole("Memoria: cambios sin guardar (aún sin archivo)")
            self.click(main, PANE)  # the keyboard's focus
            self.xdotool("key", "alt+F4")
            question = self.window("Krv Sim PF")
            # A box holds the window, not the printer.
            self.exchange(host, fields(b"I", b"linea"), b"2600", b"1")
            self.click(question, CLOSE_NO)
            self.assertEqual(sim.wait(timeout=WAIT), 0)
            lines = [line for line in said.wait_closed() if line.strip()]
            self.assertRegex(lines[-1], r"^Cerrado con cambios sin guardar en la memoria fiscal")
            self.assertFalse(os.path.exists(os.path.join(self.windows_dir, "memoria.pf")))

    def test_a_port_given_with_port_is_named_when_missing(self):
        self.start_display()
        _, said = self.start_window("--port", "COM55")
        said.wait_for(r"^Puerto COM55 no disponible: revise --port\r?$")
        said.wait_for(r"^\\\\\.\\COM55: ")
        self.window("Krv Sim PF")

    def test_create_pair_names_the_hosts_port_on_the_console(self):
        # A stand-in for the driver's set-up tool: the pair it "makes" is
        # enough for the window to name the host's end, as the command line
        # does.
        tool_dir = os.path.join(WINEPREFIX, "drive_c", "com0com")
        os.makedirs(tool_dir, exist_ok=True)
        self.addCleanup(shutil.rmtree, tool_dir, True)
        shutil.copy(os.path.join(WINEPREFIX, "..", "tests", "windows", "record_launch.exe"),
                    os.path.join(tool_dir, "setupc.exe"))
        self.start_display()
        _, said = self.start_window("--create-pair")
        said.wait_for(r"^host port: COM96\r?$")
        self.window("SIM KRV 0.9")

    def probe(self):
        """The window as the system shows it (window_probe.exe): frame,
        work area, dpi, and each status row, whether it fits and its text."""
        out = subprocess.run(["wine", os.path.join(WINEPREFIX, "..", "tests", "windows",
                                                   "window_probe.exe")],
                             env=self.x_env, timeout=WAIT, check=True, stdout=subprocess.PIPE,
                             text=True).stdout.replace("\r", "")
        return dict(line.split(": ", 1) for line in out.splitlines())

    def assert_rows_read_whole(self, showing):
        """Every status row fits its row in the window's face, once one of
        them shows `showing` (the status area follows at its own pace)."""
        deadline = time.monotonic() + 10
        while True:
            shown = self.probe()
            rows = [shown[f"row {i}"] for i in range(1, 5)]
            if any(showing in row for row in rows) or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        self.assertTrue(any(showing in row for row in rows), rows)
        for row in rows:
            self.assertTrue(row.startswith("fits "), row)

    def close_box(self):
        """Closes the box up with its OK (Return); again should the key have
        come before the box took the keyboard."""
        for _ in range(3):
            box = self.window("Krv Sim PF")
            self.click(box, (5, 5))  # the keyboard's focus; Return is its OK
            self.xdotool("key", "Return")
            deadline = time.monotonic() + 5
            while subprocess.run(["xdotool", "search", "--name", "^Krv Sim PF$"], env=self.x_env,
                                 stdout=subprocess.DEVNULL, timeout=WAIT).returncode == 0:
                if time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            else:
                return
        self.fail("the box never closed")

    def own_copy(self):
        """krvsim.exe copied into a folder of its own, the one where
        Instalar Puerto looks for the driver's installer."""
        folder = os.path.join(self.folder, "programa")
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, "krvsim.exe")
        shutil.copy(KRVSIM_EXE, exe)
        return folder, exe

    def test_set_up_buttons_wait_for_their_programs_and_say_how_they_ended(self):
        # Stand-ins for the driver's installer and set-up tool end with the
        # status they are given, after the time they are given.
        folder, exe = self.own_copy()
        stand_in = os.path.join(WINEPREFIX, "..", "tests", "windows", "record_launch.exe")
        installer = os.path.join(folder, "setup_com0com_W7_x64_signed.exe")
        shutil.copy(stand_in, installer)
        tool_dir = os.path.join(WINEPREFIX, "drive_c", "com0com")
        os.makedirs(tool_dir, exist_ok=True)
        self.addCleanup(shutil.rmtree, tool_dir, True)
        tool = os.path.join(tool_dir, "setupc.exe")
        shutil.copy(stand_in, tool)

        def ends(program, how):
            with open(program + ".exit", "w") as f:
                f.write(how)

        self.start_display()
        Pair(self.processes, self.windows_dir).start()
        sim = self.processes.start(["wine", exe, "--dir", self.wine_dir],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE,
                                   env=dict(self.x_env, LC_ALL="C.UTF-8", LANG="C.UTF-8"))
        said = Lines(sim.stderr)
        main = self.window("SIM KRV 0.9")
        host = self.host(os.path.join(self.windows_dir, "COM96"))
        self.exchange(host, fields(b"{"), b"0600", b"1", seq=b"\x20")

        with self.subTest("Instalar Puerto: done, then failed with its status"):
            ends(installer, "0")
            self.click(main, INSTALAR_PUERTO)
            at, _ = said.wait_for(r"^Instalar Puerto: se espera al instalador\r?$")
            said.wait_for(r"^Instalar Puerto: controlador instalado\r?$", start=at)
            with open(installer + ".txt", "rb") as f:
                self.assertEqual(f.read().splitlines()[0], b"/S /D=C:\\com0com")
            ends(installer, "3")
            self.click(main, INSTALAR_PUERTO)
            said.wait_for(r"^Instalar Puerto: el instalador falló \(estado 3\)\r?$", start=at)
            said.wait_for(r"\\setup_com0com_W7_x64_signed\.exe terminó con el estado 3: el "
                          r"controlador no se instaló\.", start=at)
            self.close_box()

        with self.subTest("Crear Puerto: the printer answers while the tool runs; done"):
            ends(tool, "0 4000")
            self.click(main, CREAR_PUERTO)
            at, _ = said.wait_for(r"^Crear Puerto: se espera a setupc\.exe\r?$")
            self.exchange(host, fields(b"{"), b"0600", b"1", seq=b"\x21")
            self.assertFalse(any("creado" in line for line in said.settle()[at:]),
                             "the tool was not waited for")
            said.wait_for(r"^Crear Puerto: par COM97/COM96 creado\r?$", start=at)
            said.wait_for(r"^Puerto del host: COM96", start=at)
            self.assert_rows_read_whole("Puerto abierto · host: COM96")

        with self.subTest("Crear Puerto: failed with its status, or not started"):
            ends(tool, "3")
            self.click(main, CREAR_PUERTO)
            at, _ = said.wait_for(r"^Crear Puerto: setupc\.exe falló \(estado 3\)\r?$")
            self.close_box()
            self.assert_rows_read_whole("Crear Puerto: setupc.exe falló (estado 3)")
            with open(tool, "wb") as f:
                f.write(b"not a program\r\n")
            self.click(main, CREAR_PUERTO)
            said.wait_for(r"^Crear Puerto: no se pudo ejecutar setupc\.exe\r?$", start=at)
            said.wait_for(r"^C:\\com0com\\setupc\.exe: .+", start=at)
            self.close_box()
            self.exchange(host, fields(b"{"), b"0600", b"1", seq=b"\x22")

        self.click(main, PANE)  # the keyboard's focus
        self.xdotool("key", "alt+F4")
        self.assertEqual(sim.wait(timeout=WAIT), 0)

    def test_started_in_its_own_folder_it_says_it_uses_documents(self):
        folder, exe = self.own_copy()
        self.start_display()
        sim = self.processes.start(["wine", exe], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=dict(self.x_env, LC_ALL="C.UTF-8", LANG="C.UTF-8"))
        said = Lines(sim.stderr)
        self.window("SIM KRV 0.9")
        self.close_box()  # no port
        said.wait_for(r"^Se usa Documentos\\krvsim, no la del programa\r?$")
        main = self.window("SIM KRV 0.9")
        self.assert_rows_read_whole("Se usa Documentos\\krvsim, no la del programa")
        if shutil.which("import"):
            self.picture(main, "ventana-documentos.png")
        self.click(main, PANE)
        self.xdotool("key", "alt+F4")
        self.assertEqual(sim.wait(timeout=WAIT), 0)
        self.assertFalse(os.path.exists(os.path.join(folder, ".krvsim.lock")))

    def test_listening_it_waits_for_a_tcp_host(self):
        import socket
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.start_display()
        sim, said = self.start_window("--listen", f"127.0.0.1:{port}")
        said.wait_for(rf"^Esperando al host en 127\.0\.0\.1:{port}\r?$")
        main = self.window("SIM KRV 0.9")
        self.assert_rows_read_whole(f"Esperando al host TCP en 127.0.0.1:{port}")
        if shutil.which("import"):
            self.picture(main, "ventana-listen.png")
        self.click(main, PANE)
        self.xdotool("key", "alt+F4")
        self.assertEqual(sim.wait(timeout=WAIT), 0)


if __name__ == "__main__":
    unittest.main()
