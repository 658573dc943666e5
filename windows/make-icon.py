#!/usr/bin/env python3
"""Draws the program's icon and writes it as a Windows .ico file.

The icon is a white page with a cut corner, grey lines of text and a red annexure tab, drawn in
16, 32, 48 and 256 pixels (each image antialiased by sampling every pixel on a 4 x 4 grid).

    make-icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
SAMPLES = 4

OUTLINE = (40, 62, 96)
PAGE = (255, 255, 255)
TEXT = (150, 160, 175)
TAB = (200, 30, 40)


def colour_at(x, y):
    """The colour at a point of the unit square (y down), or None where the icon is transparent."""
    left, right, top, bottom, fold = 0.16, 0.74, 0.06, 0.94, 0.18
    tab_left, tab_right, tab_top, tab_bottom = 0.66, 0.88, 0.30, 0.46
    if tab_left <= x <= tab_right and tab_top <= y <= tab_bottom:
        return TAB
    if not (left <= x <= right and top <= y <= bottom):
        return None
    # The corner at the top right is cut off along a diagonal, which is outlined too.
    if x > right - fold and y < top + fold:
        corner = (x - (right - fold)) + (top + fold - y)
        if corner > fold:
            return None
        if corner > fold - 0.06:
            return OUTLINE
    edge = 0.045
    if x < left + edge or x > right - edge or y < top + edge or y > bottom - edge:
        return OUTLINE
    for line_top in (0.36, 0.50, 0.64, 0.78):
        if line_top <= y <= line_top + 0.06 and left + 0.1 <= x <= right - 0.1:
            return TEXT
    return PAGE


def image(size):
    """size x size pixels, rows top first, each pixel (blue, green, red, alpha)."""
    rows = []
    for row in range(size):
        pixels = []
        for column in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((column + (sx + 0.5) / SAMPLES) / size,
                                  (row + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += c[i]
            if covered == 0:
                pixels.append((0, 0, 0, 0))
            else:
                r, g, b = (round(t / covered) for t in total)
                pixels.append((b, g, r, round(255 * covered / SAMPLES ** 2)))
        rows.append(pixels)
    return rows


def bmp_entry(rows):
    """A 32-bit image in the icon's bitmap form: bottom row first, then an all-clear AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_row = ((size + 31) // 32) * 4
    return header + colours + bytes(mask_row * size)


def png_entry(rows):
    """The 256-pixel image as PNG, which keeps the file small."""
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(bytes((p[2], p[1], p[0], p[3])) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-icon.py OUTPUT.ico")
    entries = [png_entry(image(s)) if s >= 256 else bmp_entry(image(s)) for s in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, data in zip(SIZES, entries):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + b"".join(entries))


if __name__ == "__main__":
    main()
