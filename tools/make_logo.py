#!/usr/bin/env python3
"""Draws ui/logo.png: three white rockets over their plumes on a navy
rounded square, the middle one larger and set higher.

Standard library only, so the picture can be made again anywhere and comes
out the same to the byte:

    tools/make_logo.py            writes ui/logo.png
    tools/make_logo.py --check    exits 1 when ui/logo.png holds other pixels
"""

import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 96
SS = 4  # samples per pixel along each axis
RADIUS = 16.0
NAVY = (0x1B, 0x2A, 0x41)
WHITE = (0xFF, 0xFF, 0xFF)


def rounded_square(size, r):
    """The square's outline as a polygon, corners as quarter circles."""
    pts = []
    steps = 24
    for cx, cy, a0 in ((size - r, r, -90), (size - r, size - r, 0), (r, size - r, 90), (r, r, 180)):
        for i in range(steps + 1):
            a = math.radians(a0 + 90 * i / steps)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def rocket(cx, tip, base, width):
    """Body with an ogive nose and two swept fins; y grows downwards."""
    half = width / 2
    nose = width * 1.45
    fin_out = width * 0.42
    fin_top = base - width * 1.25
    shoulder = tip + nose
    outline = []
    # Right side of the nose, tip to shoulder, as a curve bulging outwards.
    steps = 12
    for i in range(steps + 1):
        t = i / steps
        outline.append((cx + half * math.sin(t * math.pi / 2), tip + nose * t))
    outline += [
        (cx + half, fin_top),
        (cx + half + fin_out, base + width * 0.2),
        (cx + half + fin_out, base + width * 0.45),
        (cx + half, base),
        (cx - half, base),
        (cx - half - fin_out, base + width * 0.45),
        (cx - half - fin_out, base + width * 0.2),
        (cx - half, fin_top),
    ]
    for i in range(steps, -1, -1):
        t = i / steps
        outline.append((cx - half * math.sin(t * math.pi / 2), tip + nose * t))
    # A porthole, cut out of the body in the square's navy.
    window = (cx, shoulder + width * 0.75, width * 0.24)
    return outline, window


def plume(cx, top, length, width):
    """A short flame: flat top under the nozzle, tapering to a point."""
    half = width / 2
    pts = [(cx - half, top), (cx + half, top)]
    steps = 14
    for i in range(1, steps + 1):
        t = i / steps
        pts.append((cx + half * (1 - t) ** 0.8, top + length * t))
    for i in range(steps - 1, 0, -1):
        t = i / steps
        pts.append((cx - half * (1 - t) ** 0.8, top + length * t))
    return pts


def fill(mask, n, poly, value=True):
    """Scanline fill of a polygon on an n × n sample grid (even-odd rule)."""
    ys = [p[1] for p in poly]
    lo = max(0, int(math.floor(min(ys) * SS)))
    hi = min(n - 1, int(math.ceil(max(ys) * SS)))
    edges = list(zip(poly, poly[1:] + poly[:1]))
    for row in range(lo, hi + 1):
        y = (row + 0.5) / SS
        xs = []
        for (x0, y0), (x1, y1) in edges:
            if (y0 <= y < y1) or (y1 <= y < y0):
                xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
        xs.sort()
        for a, b in zip(xs[0::2], xs[1::2]):
            c0 = max(0, int(math.ceil(a * SS - 0.5)))
            c1 = min(n - 1, int(math.floor(b * SS - 0.5)))
            for col in range(c0, c1 + 1):
                mask[row * n + col] = value


def disc(mask, n, cx, cy, r, value):
    for row in range(max(0, int((cy - r) * SS)), min(n, int((cy + r) * SS) + 2)):
        y = (row + 0.5) / SS
        for col in range(max(0, int((cx - r) * SS)), min(n, int((cx + r) * SS) + 2)):
            x = (col + 0.5) / SS
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                mask[row * n + col] = value


def draw():
    n = SIZE * SS
    square = [False] * (n * n)
    white = [False] * (n * n)
    fill(square, n, rounded_square(SIZE, RADIUS))
    # Middle rocket larger and higher; the two beside it smaller and lower.
    for cx, tip, base, width, flame in ((48, 11, 60, 13, 17), (24.5, 27, 66, 9.5, 12), (71.5, 27, 66, 9.5, 12)):
        outline, (wx, wy, wr) = rocket(cx, tip, base, width)
        fill(white, n, outline)
        disc(white, n, wx, wy, wr, False)
        fill(white, n, plume(cx, base + 2.2, flame, width * 0.72))
    pixels = bytearray()
    for py in range(SIZE):
        pixels.append(0)  # filter type None
        for px in range(SIZE):
            a_sum = 0
            w_sum = 0
            for sy in range(SS):
                base = (py * SS + sy) * n + px * SS
                for sx in range(SS):
                    if square[base + sx]:
                        a_sum += 1
                        if white[base + sx]:
                            w_sum += 1
            if a_sum == 0:
                pixels += b"\0\0\0\0"
                continue
            f = w_sum / a_sum
            rgb = [round(NAVY[i] + (WHITE[i] - NAVY[i]) * f) for i in range(3)]
            pixels += bytes(rgb) + bytes([round(255 * a_sum / (SS * SS))])
    return bytes(pixels)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def idat(data):
    """The decompressed image data of a PNG: zlib builds may pack the same
    pixels into other bytes, so the check compares pixels."""
    pos, out = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        if data[pos + 4 : pos + 8] == b"IDAT":
            out += data[pos + 8 : pos + 8 + length]
        pos += 12 + length
    return zlib.decompress(out)


def png(raw):
    return b"".join(
        [
            b"\x89PNG\r\n\x1a\n",
            chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)),
            chunk(b"sRGB", b"\x00"),
            chunk(b"gAMA", struct.pack(">I", 45455)),
            chunk(b"pHYs", struct.pack(">IIB", 3779, 3779, 1)),
            chunk(b"IDAT", zlib.compress(raw, 9)),
            chunk(b"IEND", b""),
        ]
    )


def main():
    target = Path(__file__).resolve().parent.parent / "ui" / "logo.png"
    raw = draw()
    if "--check" in sys.argv[1:]:
        if not target.exists() or idat(target.read_bytes()) != raw:
            print(f"{target} is not what tools/make_logo.py draws", file=sys.stderr)
            return 1
        return 0
    target.write_bytes(png(raw))
    return 0


if __name__ == "__main__":
    sys.exit(main())
