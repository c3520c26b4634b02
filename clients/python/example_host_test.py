r"""An example host test suite: a small point-of-sale host talks to krvsim over
a serial port pair, and the test checks the printer's day totals and journal
through the control channel.

Runs with pytest or with the standard library alone:

    KRVSIM=/path/to/krvsim /usr/bin/python3 -m unittest -v example_host_test

Needs pyserial (Debian's python3-serial) and, on Linux, socat for the pair.
On Windows it runs on the com0com pair COM97/COM96, made once with
"krvsim --create-pair":

    set KRVSIM=%LOCALAPPDATA%\Programs\krvsim\krvsim.exe
    py -m unittest -v example_host_test
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from krvsim_control import ControlError, Simulator

try:
    import serial
except ImportError:  # pragma: no cover - reported as a skip
    serial = None

STX, ETX, FS = b"\x02", b"\x03", b"\x1c"


class Host:
    """The smallest host that does things right: numbered frames with their
    check characters, one request at a time, each reply read whole."""

    def __init__(self, port, timeout=3.0):
        # A device path, or "socket://HOST:PORT" for a printer on --listen
        # (in a container, say).
        self.line = serial.serial_for_url(port, 1200, timeout=timeout)
        self.line.reset_input_buffer()
        self.seq = 0x20

    def close(self):
        self.line.close()

    def send(self, *fields):
        """Sends one command; returns (status word, answer fields) or None when
        no reply came in time."""
        self.seq = 0x20 if self.seq >= 0x7E else self.seq + 1
        body = STX + bytes([self.seq]) + FS.join(fields) + ETX
        self.line.write(body + b"%04X" % (sum(body) & 0xFFFF))
        return self.read_reply()

    def read_reply(self):
        # DC2 bytes may come ahead of a reply; they are not part of it.
        while True:
            byte = self.line.read(1)
            if not byte:
                return None
            if byte == STX:
                break
        # The echoed head (4 bytes, which may hold the request's ETX), "0080",
        # FS and the status word come first; the reply's own ETX after them.
        body = STX + self.line.read(12)
        body += self.line.read_until(ETX)
        if len(body) < 14 or not body.endswith(ETX):
            return None
        total = sum(body)
        # At least four hex digits, more when the sum passes FFFF.
        check = self.line.read(max(4, len("%X" % total)))
        assert check == b"%04X" % total, f"bad check characters {check!r} on {body!r}"
        status = body[9:13]
        answer = [] if body[13:] == ETX else body[14:-1].split(FS)
        return status, answer

    # What a point-of-sale does, in the printer's commands.
    def open_invoice(self, customer, rif):
        return self.send(b"@", customer, rif, b"", b"", b"", b"", b"")

    def item(self, name, thousandths, cents, tax_code):
        return self.send(b"B", name, b"%d" % thousandths, b"%d" % cents, tax_code, b"")

    def pay_cash(self, cents):
        return self.send(b"E", b"01", b"%d" % cents)

    def z_report(self):
        return self.send(b"9", b"Z")


@unittest.skipIf(serial is None, "pyserial is missing (Debian: python3-serial)")
@unittest.skipIf(os.name != "nt" and not os.environ.get("KRVSIM_PORT")
                 and shutil.which("socat") is None, "socat is missing: no port pair")
class HostAgainstSimulator(unittest.TestCase):
    """One simulator for the class, reset to a fresh printer before each test."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="krvsim-host-")
        cls.sim = Simulator(cls.folder, "--clock", "2025-01-31 10:00", "--clock-frozen").start()
        cls.control = cls.sim.control
        cls.host = Host(cls.sim.host_port)

    @classmethod
    def tearDownClass(cls):
        cls.host.close()
        status = cls.sim.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)
        assert status == 0, f"krvsim ended with {status}: {cls.sim.messages}"

    def setUp(self):
        self.control.reset()
        self.control.clear_faults()
        self.mark = self.control.status()["journalNext"]

    def test_an_invoice_reaches_the_day_totals_and_the_journal(self):
        self.assertEqual(self.host.open_invoice(b"Cliente Uno", b"V-12345678"), (b"3600", []))
        self.assertEqual(self.host.item(b"Cafe", 2000, 250, b"1600")[0], b"3600")
        self.assertEqual(self.host.item(b"Agua", 1000, 100, b"0")[0], b"3600")
        status, answer = self.host.pay_cash(680)
        self.assertEqual(status, b"0600")

        self.control.wait_journal("CORTE DE PAPEL", start=self.mark)
        printer = self.control.status()
        self.assertEqual(printer["docState"], 0)
        self.assertEqual(printer["counters"]["lastInvoiceNo"], 1)
        day = printer["invoiceTotals"]
        self.assertEqual((day["baseG"], day["taxG"], day["exempt"]), (500, 80, 100))
        self.assertEqual(printer["creditTotals"]["baseG"], 0)
        # Written through: the closed invoice is in memoria.pf before its
        # reply leaves, as on the printer.
        self.assertFalse(printer["memory"]["changed"])

        journal = self.control.journal_text(start=self.mark)
        self.assertIn("Cafe", "\n".join(journal))
        # The frozen clock makes the document's date reproducible (its
        # separators are the regional settings').
        self.assertTrue(any(re.match(r"FECHA +31.01.25 10.00$", line) for line in journal), journal)

    def test_a_lost_reply_does_not_undo_the_command(self):
        # What a host must be ready for after a time-out: the printer did it.
        self.control.add_fault("drop:1")
        self.host.line.timeout = 0.5
        try:
            self.assertIsNone(self.host.send(b"H"))
        finally:
            self.host.line.timeout = 3.0
        self.assertEqual(self.control.status()["docState"], 2)
        self.assertEqual(self.host.send(b"H"), (b"8620", [b"ERROR 0"]))
        self.assertEqual(self.host.send(b"J")[0], b"0600")
        self.control.wait_journal("FALLA SIMULADA", start=self.mark)

    def test_the_host_waits_for_a_reply_to_each_kind_of_frame(self):
        before = self.control.status()["framesOut"]
        self.host.send(b"{")
        self.assertGreater(self.control.wait_frame("{", after=before, timeout=5), before)
        with self.assertRaises(ControlError) as refused:
            self.control.wait_frame("E", after=before, timeout=0.2)
        self.assertEqual(refused.exception.code, "timeout")

    def test_the_invoice_after_the_widest_number(self):
        # A printer late in its life, set up in one request instead of ten
        # thousand million invoices: what is the next one called? Numbers
        # have ten digits and roll over to 1.
        self.control.set("lastInvoiceNo", 9999999999)
        self.assertEqual(self.host.open_invoice(b"Cliente", b"V-1"), (b"3600", []))
        _, line = self.control.wait_journal("FACTURA#", start=self.mark)
        self.assertEqual(line, "FACTURA#                      0000000001")
        self.assertEqual(self.host.pay_cash(0)[0], b"0600")
        # What status shows is a memory a load takes back as it is.
        status = self.control.status()
        self.assertEqual(status["counters"]["lastInvoiceNo"], 1)
        tables = ("docState", "docTotals", "invoiceTotals", "counters", "creditTotals")
        self.assertEqual(self.control.load(status), {name: status[name] for name in tables})


@unittest.skipIf(serial is None, "pyserial is missing (Debian: python3-serial)")
@unittest.skipIf(shutil.which("socat") is None, "socat is missing: no port pair")
class PrinterStartedFromItsMemoryFile(unittest.TestCase):
    """A printer whose day already has its Z report, written into memoria.pf
    with `krvsim memory set` before it starts."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="krvsim-host-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        krvsim = os.environ.get("KRVSIM") or "krvsim"
        subprocess.run([krvsim, "memory", "set", self.folder, "zReportNo=41",
                        "lastInvoiceNo=120", "paymentCount=120"], check=True,
                       stdout=subprocess.DEVNULL)
        self.sim = Simulator(self.folder, "--clock", "2025-01-31 18:00", "--clock-frozen").start()
        self.addCleanup(self.sim.stop)
        self.host = Host(self.sim.host_port)
        self.addCleanup(self.host.close)

    def test_the_next_z_report_and_an_empty_day(self):
        printer = self.sim.control.status()
        self.assertEqual(printer["counters"]["zReportNo"], 41)
        self.assertEqual(printer["invoiceTotals"]["slots"], [0] * 17)
        mark = printer["journalNext"]
        self.assertEqual(self.host.z_report()[0], b"0600")
        _, line = self.sim.control.wait_journal("REPORTE Z#", start=mark)
        self.assertEqual(line, "REPORTE Z#                    0000000042")


if __name__ == "__main__":
    unittest.main()
