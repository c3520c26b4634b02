"""Prints one whole invoice on a running krvsim, as a host would: the
frames go over the host's end of the port pair, each reply is awaited.

    /usr/bin/python3 invoice.py DIR/COM96
"""

import sys

import serial

STX, ETX, FS, DC2 = b"\x02", b"\x03", b"\x1c", b"\x12"

INVOICE = [
    [b"@", b"Cliente Uno", b"V-12345678", b"", b"", b"", b"", b""],
    [b"B", b"Cafe", b"1000", b"250", b"1600", b""],
    [b"B", b"Pan", b"1500", b"334", b"0800", b""],
    [b"B", b"Agua", b"2000", b"100", b"0", b""],
    [b"B", b"Vino", b"1000", b"1000", b"3100", b""],
    [b"B", b"Pi\xf1a", b"1000", b"500", b"1", b""],
    [b"A", b"Gracias por su compra"],
    [b"C"],
    [b"E", b"U", b"5000"],
]


def frame(seq, payload):
    body = STX + bytes([seq]) + payload + ETX
    return body + b"%04X" % (sum(body) & 0xFFFFFFFF)


def await_reply(line):
    """Reads one reply: DC2 bytes the command may send first, the request's
    first four bytes echoed (which may hold an ETX of their own), up to the
    ETX and the four check characters."""
    got = b""
    while len(got) < 5 or not got.endswith(ETX):
        byte = line.read(1)
        if not byte:
            raise SystemExit("no reply: " + repr(got))
        if got or byte != DC2:
            got += byte
    return got + line.read(4)


def main():
    with serial.Serial(sys.argv[1], 1200, timeout=10) as line:
        for n, fields in enumerate(INVOICE):
            line.write(frame(0x20 + n, FS.join(fields)))
            reply = await_reply(line)
            print(reply[1:].decode("latin-1").replace("\x1c", "|").replace("\x03", "]"))


if __name__ == "__main__":
    main()
