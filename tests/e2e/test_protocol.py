"""A whole business day through a real pty pair, every reply byte for byte."""

import unittest

from harness import DC2, ETX, FS, E2ETest, fields, frame, reply

HEADER = b"38" + FS + b"00" + FS + b"4a" + FS + b"{yymmdd}" + FS + b"{hhmmii}" + FS
IDENT = fields(b"QXW9000001", b"J-40718253-6", b"26.5", b"1df0de",
               b"22003c000947313037363132", b"B")

# (what it checks, payload, DC2 bytes ahead of the reply, status word, answer)
DAY = [
    ("identification at start-up", b"\x80", 0, b"0600", IDENT),
    ("open invoice", fields(b"@", b"Cliente Uno", b"V-12345678", b"", b"", b"", b"", b""),
     3, b"3600", b"1"),
    ("item 16 %", fields(b"B", b"Cafe", b"1000", b"250", b"1600", b""), 0, b"3600", b"1"),
    ("item 8 %, 1.5 units", fields(b"B", b"Pan", b"1500", b"334", b"0800", b""), 0, b"3600", b"1"),
    ("item exempt", fields(b"B", b"Agua", b"2000", b"100", b"0", b""), 0, b"3600", b"1"),
    ("item 31 %", fields(b"B", b"Vino", b"1000", b"1000", b"3100", b""), 0, b"3600", b"1"),
    ("item perceived, Windows-1252 name", fields(b"B", b"Pi\xf1a", b"1000", b"500", b"1", b""),
     0, b"3600", b"1"),
    ("text line", fields(b"A", b"Gracias por su compra"), 0, b"3600", b"1"),
    ("subtotal", b"C",
     0, b"3600", fields(b"0", b"0", b"200", b"250", b"1600", b"40", b"501", b"800", b"40",
                        b"1000", b"3100", b"310", b"500", b"1951", b"2841")),
    # 3 % of the 2841 total on the IGTF line and in the answer; 3 % of the
    # whole 5000 paid goes to the igtf slot.
    ("pay in foreign currency and close", fields(b"E", b"U", b"5000"),
     0, b"0600", fields(b"1", b"0000000001", b"0000000000", b"85")),
    ("day totals 16 %", fields(b"8", b"A"), 0, b"0600", HEADER + b"250" + FS + b"40"),
    ("IGTF totals", fields(b"8", b"U"), 0, b"0600", HEADER + b"85" + FS + b"0"),
    ("general status", fields(b"8", b"N"), 0, b"0600",
     fields(b"0", b"00", b"45", b"{yymmdd}", b"{hhnnss}", b"1", b"0", b"1", b"0", b"0")),
    ("open non-fiscal document", fields(b"H"), 0, b"2600", b"1"),
    ("non-fiscal line", fields(b"I", b"Linea libre"), 0, b"2600", b"1"),
    ("close non-fiscal document", fields(b"J"), 0, b"0600", b"0000000001"),
    ("drawer", fields(b"{"), 0, b"0600", b"1"),
    ("open credit note", fields(b"@", b"Cliente Uno", b"V-12345678", b"0000000001",
                                b"QXW9000001", b"15/12/2026", b"10:00", b"D"),
     3, b"3600", b"1"),
    ("credit note item", fields(b"B", b"Devolucion", b"1000", b"250", b"1600", b""),
     0, b"3600", b"1"),
    ("begin payment", fields(b"E", b"A"), 0, b"0600", b""),
    ("closing step", fields(b"E"), 0, b"0600",
     fields(b"2", b"0000000001", b"0000000001", b"0")),
    ("item with no document", fields(b"B", b"Cafe", b"1000", b"250", b"1600", b""),
     0, b"8620", b"ERROR 0"),
    ("lower-case command", fields(b"b", b"x"), 0, b"8620", b"ERROR 0"),
    ("error status sticks", fields(b"{"), 0, b"8620", b"1"),
    ("Z report", fields(b"9", b"Z"), 10, b"8620",
     fields(b"200", b"501", b"40", b"0", b"0", b"0", b"0", b"{yymmdd}", b"1000", b"40", b"500",
            b"310", b"", b"40", b"0", b"0", b"0", b"0", b"{stamp}", b"0000000002", b"250",
            b"250", b"85", b"0")),
    ("day totals cleared", fields(b"8", b"A"), 0, b"8620", HEADER + b"0" + FS + b"0"),
    ("counters after the day", fields(b"8", b"N"), 0, b"8620",
     fields(b"0", b"00", b"45", b"{yymmdd}", b"{hhnnss}", b"2", b"0", b"1", b"1", b"1")),
]


def exchange_day(test, line):
    """The whole DAY through `line`, every reply checked; the replies. A
    different sequence character each time: it is only echoed."""
    replies = []
    for i, (what, payload, dc2, status, answer) in enumerate(DAY):
        with test.subTest(what):
            replies.append(
                test.exchange(line, payload, status, answer, dc2=dc2, seq=bytes([0x20 + i])))
    return replies


def item_line(name, mark, amount):
    return name.ljust(20) + mark + amount.rjust(17)


class ProtocolTest(E2ETest):
    def setUp(self):
        super().setUp()
        self.printer = self.sim("--create-pair")
        self.printer.wait_ready()
        self.line = self.host(self.printer.host_port)

    def test_worked_examples_of_the_framing(self):
        # Written out in full, checksums included, so the harness's own
        # reply() is checked too.
        self.line.send(frame(fields(b"{", b"")))
        self.assertEqual(self.line.read_reply(), b"\x02!{\x1c0080\x1c0600\x030267")
        self.line.send(frame(fields(b"Z", b"1")))
        self.assertEqual(self.line.read_reply(), b"\x02!Z\x1c0080\x1c8620\x1cERROR 0\x030446")
        self.assertEqual(reply(b"\x02!Z\x1c", b"8620", b"ERROR 0")[-4:], b"0446")

    def test_whole_day(self):
        exchange_day(self, self.line)

        # The reply goes out after the last report line; let the reader catch up.
        z, _ = self.printer.out.wait_for(r"^REPORTE Z#")
        self.printer.out.wait_for(r"^========= CORTE DE PAPEL", start=z)
        journal = self.printer.out.settle()
        for line in [
            "FACTURA#                      0000000001",
            "RAZON SOCIAL:",
            item_line("Cafe", "(G)", "2.50"),
            item_line("Piña", "(P)", "5.00"),
            "TOTAL BS               " + "29.26".rjust(17),
            "DNF#                          0000000001",
            "========= APERTURA GAVETA ==============",
            "NOTA DE CREDITO#              0000000001",
            "REPORTE Z#                    0000000001",
        ]:
            self.assertIn(line, journal)
        self.assertEqual(journal.count("========= CORTE DE PAPEL ==============="), 4)
        self.assertEqual(self.printer.err.settle(), ["host port: " + self.printer.host_port])

    def test_dc2_bytes_arrive_ahead_of_their_reply(self):
        # Read byte by byte: the DC2 bytes must be on the line before the STX.
        self.line.send(frame(fields(b"9", b"X")))
        got = self.line.read_reply()
        self.assertTrue(got.startswith(DC2 * 10 + b"\x02!9\x1c"), got)
        self.line.send(frame(fields(b"@", b"", b"", b"", b"", b"", b"", b"")))
        self.assertEqual(self.line.read_reply(), DC2 * 3 + reply(b"\x02!@\x1c", b"3600", b"1"))

    def test_frames_split_into_single_bytes(self):
        self.exchange(self.line, b"\x80", b"0600", IDENT, bytewise=True)
        self.exchange(self.line, fields(b"H"), b"2600", b"1", bytewise=True)
        self.exchange(self.line, fields(b"J"), b"0600", b"0000000001", bytewise=True)

    def test_noise_between_frames_is_dropped(self):
        for noise in [b"garbage", b"\x03\x03\x1c", b"\xff\x00\x7f", ETX + b"0000" * 30]:
            with self.subTest(noise=noise):
                self.line.send(noise)
                self.exchange(self.line, fields(b"{"), b"0600", b"1")
        # Noise right before the STX in the same write.
        self.line.send(b"xyz" + frame(fields(b"{")))
        self.assertEqual(self.line.read_reply(), reply(b"\x02!{\x03", b"0600", b"1"))


if __name__ == "__main__":
    unittest.main()
