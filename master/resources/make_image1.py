#!/usr/bin/env python3
"""Writes image1.bmp: the 210 x 90, 16-colour picture of the main window
(a master PC on a bus line with its stations). Run: python3 make_image1.py"""
import os
import struct

W, H = 210, 90
# The standard 16-colour palette (R, G, B).
PAL = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GRAY, RED, LIME, YELLOW, BLUE, \
    FUCHSIA, AQUA, WHITE = range(16)

px = [[SILVER] * W for _ in range(H)]


def rect(x0, y0, x1, y1, c):
    for y in range(max(y0, 0), min(y1, H)):
        for x in range(max(x0, 0), min(x1, W)):
            px[y][x] = c


def frame(x0, y0, x1, y1, c):
    rect(x0, y0, x1, y0 + 1, c)
    rect(x0, y1 - 1, x1, y1, c)
    rect(x0, y0, x0 + 1, y1, c)
    rect(x1 - 1, y0, x1, y1, c)


# Master: a monitor with a blue screen on a base.
rect(6, 8, 46, 38, GRAY)
frame(6, 8, 46, 38, BLACK)
rect(10, 12, 42, 32, NAVY)
for i, y in enumerate(range(15, 30, 4)):
    rect(13, y, 13 + 12 + 5 * (i % 3), y + 2, AQUA)
rect(20, 38, 32, 42, GRAY)
rect(12, 42, 40, 46, GRAY)
frame(12, 42, 40, 46, BLACK)
# Its line to the bus.
rect(25, 46, 27, 60, BLACK)

# The bus line with a terminator at each end.
rect(8, 59, 204, 62, BLACK)
rect(4, 56, 8, 65, MAROON)
rect(202, 56, 206, 65, MAROON)

# Stations: a drop from the line, a box with an LCD and eight LEDs.
for i, x in enumerate(range(50, 200, 38)):
    rect(x + 14, 40, x + 16, 59, BLACK)
    rect(x, 14, x + 30, 40, TEAL)
    frame(x, 14, x + 30, 40, BLACK)
    rect(x + 3, 17, x + 27, 25, LIME)
    frame(x + 3, 17, x + 27, 25, GREEN)
    for k in range(8):
        on = (i + k) % 3 == 0
        rect(x + 3 + 3 * k, 30, x + 5 + 3 * k, 33, RED if on else MAROON)
    rect(x + 3, 35, x + 27, 37, OLIVE)

# A few bits travelling on the line.
for x in range(60, 190, 24):
    rect(x, 66, x + 6, 69, YELLOW)
    rect(x + 8, 66, x + 10, 69, YELLOW)

rect(0, 80, W, 90, GRAY)
rect(0, 80, W, 81, WHITE)
for x in range(10, 200, 20):
    rect(x, 84, x + 10, 86, SILVER)

row_bytes = (W * 4 + 31) // 32 * 4
pixels = bytearray()
for y in range(H - 1, -1, -1):  # bottom-up
    row = bytearray()
    for x in range(0, W, 2):
        hi = px[y][x]
        lo = px[y][x + 1] if x + 1 < W else 0
        row.append((hi << 4) | lo)
    row += b"\0" * (row_bytes - len(row))
    pixels += row

palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PAL)
offset = 14 + 40 + len(palette)
header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "image1.bmp"), "wb") as f:
    f.write(header + info + palette + pixels)
