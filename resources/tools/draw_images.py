#!/usr/bin/env python3
"""Draws the small images of the start-up archive and of the tests (run by hand; the images
are kept).

  logo.jpg     the splash logo: a globe with an orbit and the product name, on black
               (drawn as a PNG, turned into a JPEG by ImageMagick's convert)
  checker.png  an 8x8 black-and-white test texture (tests/data/resources)
  stripes.png  an 8x8 red-and-blue test texture (tests/data/resources)
"""
import math
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b in row:
            raw += bytes((r, g, b))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# 5x7 capitals of our own, one string per row.
GLYPHS = {
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
}


def logo():
    w, h = 480, 160
    px = [[(0, 0, 0) for _ in range(w)] for _ in range(h)]
    cx, cy, r = 80, 80, 56
    for y in range(h):
        for x in range(w):
            dx, dy = (x - cx) / r, (y - cy) / r
            d2 = dx * dx + dy * dy
            if d2 <= 1.0:
                z = math.sqrt(1.0 - d2)
                light = max(0.15, 0.35 * z + 0.65 * max(0.0, -0.5 * dx - 0.4 * dy + 0.75 * z))
                lon = math.atan2(dx, z)
                lat = math.asin(max(-1.0, min(1.0, dy)))
                grid = (abs(math.sin(lon * 6)) < 0.08) or (abs(math.sin(lat * 6)) < 0.08)
                base = (40, 120, 230) if not grid else (150, 210, 255)
                px[y][x] = tuple(min(255, int(c * light)) for c in base)
    # The orbit: a tilted ellipse drawn over the globe's front half only.
    for i in range(4000):
        t = 2 * math.pi * i / 4000
        ex, ey = 78 * math.cos(t), 22 * math.sin(t)
        x = int(cx + ex * 0.94 - ey * 0.34)
        y = int(cy + ex * 0.34 + ey * 0.94)
        behind = math.sin(t) < 0 and (x - cx) ** 2 + (y - cy) ** 2 < r * r
        if 0 <= x < w and 0 <= y < h and not behind:
            px[y][x] = (255, 200, 90)
    # The name.
    scale, left, top = 6, 170, 59
    for n, ch in enumerate("ORBIQUA"):
        rows = GLYPHS[ch]
        for gy, row in enumerate(rows):
            for gx, bit in enumerate(row):
                if bit != "1":
                    continue
                for yy in range(scale):
                    for xx in range(scale):
                        x = left + n * 6 * scale + gx * scale + xx
                        y = top + gy * scale + yy
                        shade = 255 - 12 * gy
                        px[y][x] = (shade, shade, 255)
    return w, h, px


def tile(a, b, pick):
    return 8, 8, [[a if pick(x, y) else b for x in range(8)] for y in range(8)]


def main():
    tests = os.path.join(os.path.dirname(ROOT), "tests", "data", "resources")
    start = os.path.join(ROOT, "StartupResources")
    with tempfile.TemporaryDirectory() as scratch:
        drawn = os.path.join(scratch, "logo.png")
        write_png(drawn, *logo())
        subprocess.run(["convert", drawn, "-strip", "-quality", "92", "-sampling-factor", "1x1",
                        os.path.join(start, "logo.jpg")], check=True)
    write_png(os.path.join(tests, "checker.png"), *tile((255, 255, 255), (0, 0, 0), lambda x, y: (x + y) % 2 == 0))
    write_png(os.path.join(tests, "stripes.png"), *tile((255, 0, 0), (0, 0, 255), lambda x, y: x < 4))


if __name__ == "__main__":
    main()
