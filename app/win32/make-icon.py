#!/usr/bin/env python3
"""Writes TavikPatch.ico: the window icon the Qt backend draws (a blue down arrow into a grey tray),
at 256, 48, 32, 24 and 16 pixels (what the shell, the taskbar and the title bar pick from at any scale),
32-bit colour with alpha; the 256 pixel image as PNG, as the system expects it. Edges are antialiased
by 4x4 supersampling.
Usage: make-icon.py OUTPUT.ico"""
import struct
import sys
import zlib

BLUE = (32, 96, 176)
GREY = (64, 64, 64)
# The shapes in the 32x32 design's coordinates, as forms/qt/QtApplication.cpp paints them.
RECTS = [((12, 3, 8, 13), BLUE), ((4, 27, 24, 3), GREY)]
ARROW = ((6, 15), (26, 15), (16, 25))


def inside_triangle(x, y, tri):
    (ax, ay), (bx, by), (cx, cy) = tri
    d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by)
    d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy)
    d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay)
    return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))


def colour_at(x, y):
    for (left, top, width, height), colour in RECTS:
        if left <= x < left + width and top <= y < top + height:
            return colour
    if inside_triangle(x, y, ARROW):
        return BLUE
    return None


def render(size):
    """Rows top to bottom of (r, g, b, a)."""
    scale, samples = 32 / size, 4
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = []
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    colour = colour_at(x, y)
                    if colour:
                        hits.append(colour)
            if not hits:
                row.append((0, 0, 0, 0))
                continue
            mean = [round(sum(c[i] for c in hits) / len(hits)) for i in range(3)]
            row.append((*mean, round(255 * len(hits) / samples**2)))
        rows.append(row)
    return rows


def icon_image(size):
    """One image of the icon file: a bottom-up 32-bit DIB followed by its AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def png_image(size):
    """The image as a PNG: RGBA rows, each after a filter byte of 0."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel) for pixel in row) for row in render(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    sizes = (256, 48, 32, 24, 16)
    images = [png_image(size) if size == 256 else icon_image(size) for size in sizes]
    offset = 6 + 16 * len(images)
    out = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(sizes, images):
        # A width or height of 256 is written as 0.
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
