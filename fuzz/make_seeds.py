#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ from the day's request script
(tests/engine/data/day/requests.txt) and a few memory files and numbers.

A link seed is the frames, then a tail that the target reads backwards:
the flags byte last, before it one arrival size (two bytes) per frame, so
each frame of a seed arrives whole, as a host sends it."""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent
REQUESTS = ROOT.parent / "tests" / "engine" / "data" / "day" / "requests.txt"
CONTROL_DOC = ROOT.parent / "docs" / "control.md"
NAMES = {"STX": 2, "ETX": 3, "FS": 28, "DC2": 18}


def decode(line):
    out = bytearray()
    for token in re.split(r"(<[A-Z0-9]+>)", line):
        if token.startswith("<") and token.endswith(">"):
            name = token[1:-1]
            out.append(NAMES[name] if name in NAMES else int(name))
        else:
            out += token.encode("latin-1")
    return bytes(out)


def scenarios():
    """Blocks of request lines, split at the script's comments."""
    blocks, current = [], []
    for line in REQUESTS.read_text(encoding="latin-1").splitlines():
        if line.startswith("#") or line.startswith("::") or not line:
            if current and line.startswith("#"):
                blocks.append(current)
                current = []
            continue
        current.append(decode(line))
    if current:
        blocks.append(current)
    return blocks


def link_seed(arrivals, flags):
    tail = bytearray()
    for a in reversed(arrivals):
        n = len(a) - 1
        tail += bytes([n & 0xFF, (n >> 8) & 1])
    return b"".join(arrivals) + bytes(tail) + bytes([flags])


def control_requests():
    """The request lines of the control channel's documentation."""
    text = CONTROL_DOC.read_text(encoding="utf-8")
    found = []
    for block in re.findall(r"```json\n(.*?)```", text, re.S):
        for line in block.splitlines():
            if line.startswith('{"request"') or line.startswith('{"id": 1, "request"'):
                found.append(line.encode())
    return found


def write(target, name, data):
    folder = ROOT / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    blocks = scenarios()
    every = [a for b in blocks for a in b]
    write("link", "day", link_seed(every, 0))
    write("link", "day-debug-comma", link_seed(every, 4 | 1))
    for i, block in enumerate(blocks):
        write("link", f"scenario-{i:02d}", link_seed(block, 0))
    # Several frames in one arrival, and noise before the first.
    write("link", "burst", link_seed([b"\x01\x05noise" + b"".join(every[:4])], 0))

    lines = [0] * 68
    lines[2], lines[22], lines[30] = 42, 5, 1
    crlf = "".join(f"{v}\r\n" for v in lines).encode()
    write("memory_file", "crlf", crlf)
    write("memory_file", "lf", crlf.replace(b"\r\n", b"\n"))
    write("memory_file", "hex-and-blanks", crlf.replace(b"42\r\n", b" $2A\r\n"))
    write("memory_file", "wide", crlf.replace(b"42\r\n", b"-9223372036854775808\r\n"))
    write("memory_file", "truncated", crlf[:40])

    # Control: every documented request from one client; then two clients
    # with the printer's events, a wait answered, one client leaving
    # mid-wait and a quit run by the loop (the event bytes: control_fuzz.cpp).
    requests = control_requests()
    write("control", "documented", b"\n".join(requests) + b"\n")
    write("control", "events", b"\n".join([
        b'{"id":1,"request":"subscribe"}',
        b"\x02\x01",
        b'{"id":"w","request":"wait","journal":"CORTE","timeoutMs":0}',
        b'{"request":"wait","frame":"E","after":0}',
        b"\x03========= CORTE DE PAPEL ===============",
        b"\x05\x02!E\x1cA\x03",
        b"\x04\x02!E\x1c0080\x1c0600\x1c\x030000",
        b"\x06*** FALLA SIMULADA: sin respuesta ***",
        b"\x06checksum:caracteres de control 0000",
        b'{"request":"wait","journal":"^T.*$","regex":true,"timeoutMs":1}',
        b"\x01\x01",
        b"\x07",
        b'{"id":[1,2],"request":"quit"}',
        b"\x07",
    ]) + b"\n")

    # Selector byte last: 0 parse, 1 "%W.Nd", 2 fixed, 3 amount, 4 trunc, 5 date.
    for i, text in enumerate([b"  -2147483648", b"0x7FFFFFFF", b"$FFFFFFFF", b"+12", b"x1g"]):
        write("helpers", f"parse-{i}", text + b"\x00")
    write("helpers", "amount", b"\x7f\xff\xff\xff\xff\xff\xff\xff\x03")
    write("helpers", "date", b"dd/mm/yy hh:nn" + bytes(30) + b"\x05")


if __name__ == "__main__":
    main()
