"""Every example exchange in the documentation, run against the program over a
real pty pair and compared byte for byte: what the host sends, what comes
back (DC2 bytes, reply and check characters) and the journal lines printed.

An example is a fenced block whose info string starts with "krv-frames":

    > bytes the host writes (one line per arrival)
    < bytes the printer writes back: DC2 bytes, the reply, its check characters
    | a journal line the exchange prints ("| ..." last: further lines not shown)
    # a comment

Bytes are written as text, with <STX> <ETX> <FS> <DC2> for the control bytes
and <n> for any byte by its decimal code. Each block runs on a fresh printer
whose clock stands at 15 March 2024 14:32:07, with --check-host on, so a
request whose check characters are wrong prints a finding the block must
show. Words after "krv-frames" are more options ("--fault drop:1") or
"debug" (frame traces on). A "krv-memoria" block right after a frames block
is the memoria.pf a save writes after it, line by line. The tools' examples
("krv-trace", "krv-bytes", "krv-run") are run by test_trace.
"""

import os
import re
import sys
import unittest

from harness import DC2, ETX, FS, STX, WAIT, E2ETest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "clients", "python"))
from krvsim_control import ControlClient  # noqa: E402

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs")
DOCUMENTS = ["protocol.md", "memory-file.md"]
CLOCK = "2024-03-15 14:32:07"

NAMES = {"STX": STX, "ETX": ETX, "FS": FS, "DC2": DC2}
TOKEN = re.compile(r"<(STX|ETX|FS|DC2|\d{1,3})>")
FENCE = re.compile(r"^```(\S*)(.*)$")
TOOL_EXAMPLES = ("krv-trace", "krv-bytes", "krv-run")


def to_bytes(text):
    """The doc's notation as bytes; other text is Windows-1252, as on the line."""
    out, last = b"", 0
    for m in TOKEN.finditer(text):
        out += text[last:m.start()].encode("cp1252")
        name = m.group(1)
        out += NAMES[name] if name in NAMES else bytes([int(name)])
        last = m.end()
    return out + text[last:].encode("cp1252")


def to_text(data):
    """Bytes in the doc's notation, for a failure message to show."""
    out = ""
    for b in data:
        byte = bytes([b])
        name = next((n for n, v in NAMES.items() if v == byte), None)
        if name:
            out += f"<{name}>"
        elif 0x20 <= b < 0x7F and byte != b"<":
            out += chr(b)
        else:
            out += f"<{b}>"
    return out


class Exchange:
    def __init__(self):
        self.sends = []        # arrivals, as bytes
        self.reply = None      # bytes, or None when nothing comes back
        self.journal = []      # lines, as text
        self.more_lines = False


class Example:
    def __init__(self, document, line, words):
        self.name = f"{document}:{line}"
        self.options = [w for w in words if w != "debug"]
        self.debug = "debug" in words
        self.exchanges = []
        self.memoria = None  # the saved file's lines, when a krv-memoria block follows

    def add(self, text):
        kind, _, rest = text.partition(" ")
        if kind == "#" or not text.strip():
            return
        if kind == ">":
            if not self.exchanges or self.exchanges[-1].reply or self.exchanges[-1].journal:
                self.exchanges.append(Exchange())
            self.exchanges[-1].sends.append(to_bytes(rest))
        elif kind == "<":
            self.exchanges[-1].reply = (self.exchanges[-1].reply or b"") + to_bytes(rest)
        elif kind == "|":
            if rest == "...":
                self.exchanges[-1].more_lines = True
            else:
                self.exchanges[-1].journal.append(rest)
        else:
            raise ValueError(f"{self.name}: a line of an example starts with >, <, | or #: {text!r}")


def examples(document):
    """The examples of one document, in order."""
    found, block, kind = [], None, None
    with open(os.path.join(DOCS, document), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            fence = FENCE.match(line)
            if block is None and fence and fence.group(1) in TOOL_EXAMPLES:
                block, kind = "tool", "tool"  # run by test_trace
            elif block is None and fence and fence.group(1).startswith("krv-"):
                kind = fence.group(1)
                if kind == "krv-frames":
                    block = Example(document, number, fence.group(2).split())
                    found.append(block)
                elif kind == "krv-memoria":
                    block = found[-1]
                    block.memoria = []
                else:
                    raise ValueError(f"{document}:{number}: unknown example kind {kind}")
            elif block is not None and line.startswith("```"):
                block = None
            elif block is not None and kind == "tool":
                continue
            elif block is not None:
                if kind == "krv-memoria":
                    block.memoria.append(line)
                else:
                    block.add(line)
    return found


def read_reply(port, expected):
    """What the printer writes for one request: any DC2 bytes, the reply up to
    its ETX (the first after its fixed 13-byte start: the echoed head may hold
    the request's ETX) and as many check characters as its byte sum needs."""
    got = b""
    port.timeout = WAIT
    while not got.endswith(STX):
        byte = port.read(1)
        if not byte:
            raise AssertionError(f"no reply; expected {to_text(expected)}; got {to_text(got)}")
        got += byte
    start = len(got) - 1
    got += port.read(12)
    while not (len(got) > start + 13 and got.endswith(ETX)):
        byte = port.read(1)
        if not byte:
            raise AssertionError(f"reply cut short; expected {to_text(expected)}; got {to_text(got)}")
        got += byte
    digits = max(4, len("%X" % sum(got[start:])))
    return got + port.read(digits)


class DocumentExamplesTest(E2ETest):
    def run_example(self, example, folder):
        # A folder each: an example that failed leaves its printer running
        # (the test's cleanup ends it), holding its folder.
        os.mkdir(folder)
        sim = self.sim("--create-pair", "--control", "127.0.0.1:0", "--check-host",
                       "--clock", CLOCK, "--clock-frozen", *example.options, folder=folder)
        _, said = sim.err.wait_for(r"control: ")
        control = ControlClient.connect(said.split("control: ", 1)[1], timeout=WAIT)
        self.addCleanup(control.close)
        sim.wait_ready()
        if example.debug:
            control.debug(True)
        host = self.host(sim.host_port)

        for i, exchange in enumerate(example.exchanges, 1):
            where = f"{example.name}, exchange {i} ({to_text(exchange.sends[0])})"
            mark = control.status()["journalNext"]
            for arrival in exchange.sends:
                host.send(arrival)
            if exchange.reply is not None:
                got = read_reply(host.port, exchange.reply)
                self.assertEqual(to_text(got), to_text(exchange.reply), where)
            elif exchange.journal:
                # No reply to wait for: the last line shown says the printer
                # has taken the bytes in.
                control.wait_journal("^" + re.escape(exchange.journal[-1]) + "$", start=mark,
                                     regex=True, timeout=WAIT)
            # The lines of a command are on the journal before its reply leaves.
            printed = control.journal_text(start=mark)
            if exchange.more_lines:
                printed = printed[:len(exchange.journal)]
            self.assertEqual(printed, exchange.journal, where)

        if example.memoria is not None:
            path = control.save()
            with open(path, "rb") as f:
                saved = f.read().decode("ascii").split("\r\n")
            self.assertEqual(saved[-1], "", "the file ends with CR LF")
            self.assertEqual([line.split("#")[0].strip() for line in example.memoria], saved[:-1],
                             example.name)
        control.quit()
        self.assertEqual(sim.wait(), 0)

    def test_every_example(self):
        total, run = 0, 0
        for document in DOCUMENTS:
            found = examples(document)
            self.assertTrue(found, f"no examples found in {document}")
            for example in found:
                run += 1
                with self.subTest(example.name):
                    self.run_example(example, os.path.join(self.folder, str(run)))
                total += len(example.exchanges)
        print(f"\n{total} example exchanges run", file=sys.stderr)

    def test_the_command_line_shown_is_the_one_run(self):
        with open(os.path.join(DOCS, "protocol.md"), encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'krvsim --headless --create-pair --check-host --clock "{CLOCK}" --clock-frozen',
                      text)

    def test_frames_are_written_only_in_examples(self):
        # An exchange outside a krv-frames block would never be run.
        for document in DOCUMENTS:
            with open(os.path.join(DOCS, document), encoding="utf-8") as f:
                text = f.read()
            blocks = re.findall(r"^```(\S*)[^\n]*\n(.*?)^```", text, re.S | re.M)
            for kind, body in blocks:
                if "<STX>" in body:
                    self.assertTrue(kind.startswith("krv-"), f"{document}: {body[:60]!r}")


if __name__ == "__main__":
    unittest.main()
