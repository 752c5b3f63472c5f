#!/usr/bin/python3
"""Reads ui/logo.png with nothing but struct and zlib: 96 × 96, 8-bit RGBA,
sRGB with a gamma of 1/2.2, 3779 pixels per metre, transparent outside the
rounded square, navy and white inside; and the pixels are what
tools/make_logo.py draws."""

import struct
import subprocess
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def chunks(data):
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length : pos + 12 + length])
        check(zlib.crc32(kind + body) & 0xFFFFFFFF == crc, f"CRC of {kind!r}")
        yield kind, body
        pos += 12 + length


def unfilter(raw, width, height, bpp):
    """The five PNG filters, so any encoder's output reads."""
    stride = width * bpp
    out = bytearray()
    prev = bytearray(stride)
    pos = 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return bytes(out)


def main():
    data = (ROOT / "ui" / "logo.png").read_bytes()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "PNG signature")
    found = dict()
    idat = b""
    order = []
    for kind, body in chunks(data):
        order.append(kind)
        if kind == b"IDAT":
            idat += body
        else:
            found[kind] = body
    check(order[0] == b"IHDR" and order[-1] == b"IEND", f"chunk order {order}")
    check(all(order.index(k) < order.index(b"IDAT") for k in (b"sRGB", b"gAMA", b"pHYs")), "colour chunks before IDAT")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", found[b"IHDR"])
    check((width, height) == (96, 96), f"size {width} × {height}")
    check((depth, colour, interlace) == (8, 6, 0), f"depth {depth}, colour type {colour}, interlace {interlace}")
    check(found.get(b"sRGB") == b"\x00", "sRGB, perceptual")
    check(found.get(b"gAMA") == struct.pack(">I", 45455), "gamma 45455")
    check(found.get(b"pHYs") == struct.pack(">IIB", 3779, 3779, 1), "3779 pixels per metre")

    px = unfilter(zlib.decompress(idat), width, height, 4)

    def at(x, y):
        i = (y * width + x) * 4
        return tuple(px[i : i + 4])

    for x, y in ((0, 0), (95, 0), (0, 95), (95, 95), (2, 2), (93, 93)):
        check(at(x, y)[3] == 0, f"corner ({x}, {y}) is transparent")
    # Inside the square's rounded edge everything is opaque; its plain parts navy.
    for x, y in ((16, 0), (0, 48), (48, 95), (95, 48), (6, 6), (89, 89)):
        check(at(x, y)[3] == 255, f"({x}, {y}) is opaque")
    for x, y in ((4, 48), (48, 4), (91, 48), (48, 91)):
        check(at(x, y) == (0x1B, 0x2A, 0x41, 255), f"({x}, {y}) is navy: {at(x, y)}")
    # White rockets: some pixels pure white, the middle one reaching higher than those beside it.
    def top_white(x0, x1):
        for y in range(height):
            if any(at(x, y)[:3] == (255, 255, 255) for x in range(x0, x1)):
                return y
        return height

    middle, left, right = top_white(40, 56), top_white(14, 34), top_white(62, 82)
    check(middle < left and middle < right, f"tops of the rockets: {left}, {middle}, {right}")
    check(left == right, "the side rockets stand level")

    drawn = subprocess.run(["/usr/bin/python3", str(ROOT / "tools" / "make_logo.py"), "--check"])
    check(drawn.returncode == 0, "ui/logo.png is what tools/make_logo.py draws")

    for f in failures:
        print("logo:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
