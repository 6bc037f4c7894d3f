#!/usr/bin/env python3
"""Draws the style's two images: the arrow (15 x 9) and the group-box frame (98 x 38).

Run from this folder; it rewrites arrow.png and groupbox.png."""
import struct
import zlib


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def inside_triangle(x, y, apex, left, right):
    def side(p, q, r):
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])
    d1 = side(apex, left, (x, y))
    d2 = side(left, right, (x, y))
    d3 = side(right, apex, (x, y))
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def arrow():
    width, height, peak, grid = 15, 9, 185, 8
    apex, left, right = (7.5, 0.0), (0.0, 9.0), (15.0, 9.0)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            hits = sum(inside_triangle(x + (i + 0.5) / grid, y + (j + 0.5) / grid, apex, left, right)
                       for i in range(grid) for j in range(grid))
            alpha = round(peak * hits / (grid * grid))
            row.append((0, 0, 255, alpha) if alpha else (255, 255, 255, 0))
        rows.append(row)
    write_png("arrow.png", width, height, rows)


def groupbox():
    width, height, radius = 98, 38, 3.0
    line = (117, 117, 117, 50)
    interior = (0, 0, 0, 3)
    clear = (255, 255, 255, 0)

    def corner_distance(x, y, inset):
        # Distance outside the rounded rectangle inset by `inset`, in pixel centres.
        lo_x, hi_x = inset + radius, width - 1 - inset - radius
        lo_y, hi_y = inset + radius, height - 1 - inset - radius
        dx = max(lo_x - x, 0, x - hi_x)
        dy = max(lo_y - y, 0, y - hi_y)
        return (dx * dx + dy * dy) ** 0.5 - radius

    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            d = corner_distance(x, y, 1)
            if d > 0.5:
                row.append(clear)
            elif d > -0.5:
                row.append(line)
            else:
                row.append(interior)
        rows.append(row)
    write_png("groupbox.png", width, height, rows)


if __name__ == "__main__":
    arrow()
    groupbox()
