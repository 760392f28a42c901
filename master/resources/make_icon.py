#!/usr/bin/env python3
"""Writes Tarnock.ico: the program's icon, 32 x 32 and 16 x 16 in the
standard 16 colours (a master box on a bus line with three stations).
Run: python3 make_icon.py"""
import os
import struct

PAL = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, TEAL, LIME, YELLOW, NAVY, WHITE, PURPLE = 0, 6, 10, 11, 4, 15, 5
CLEAR = None


def picture(size):
    px = [[CLEAR] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                px[y][x] = c

    s = size / 32.0
    q = lambda v: int(round(v * s))
    # Master: a purple box with a lime screen.
    rect(q(2), q(2), q(30), q(14), BLACK)
    rect(q(3), q(3), q(29), q(13), PURPLE)
    rect(q(6), q(5), q(26), q(11), LIME)
    # Line down from the master, then across.
    rect(q(15), q(14), q(17), q(20), BLACK)
    rect(q(1), q(20), q(31), q(22), YELLOW)
    # Three stations hanging on the line.
    for x in (3, 13, 23):
        rect(q(x + 2), q(22), q(x + 4), q(24), BLACK)
        rect(q(x), q(24), q(x + 6), q(30), BLACK)
        rect(q(x) + 1, q(24) + 1, q(x + 6) - 1, q(30) - 1, TEAL)
    return px


def image(size):
    px = picture(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PAL)
    xor_row = (size * 4 + 31) // 32 * 4
    and_row = (size + 31) // 32 * 4
    xor = b''
    mask = b''
    for y in range(size - 1, -1, -1):  # bottom-up
        row = px[y]
        nibbles = [(c if c is not None else 0) for c in row]
        data = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor += data + b'\0' * (xor_row - len(data))
        out = bytearray(and_row)
        for x, c in enumerate(row):
            if c is None:
                out[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(out)
    return header + palette + xor + mask


def main():
    images = [image(32), image(16)]
    sizes = [32, 16]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'Tarnock.ico')
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
