#!/usr/bin/env python3
"""Draws the application icon (a magnifier over a folder) into quenrel.ico: 16, 32 and 48 px,
32-bit with alpha. Run it again after changing the drawing; the .ico is committed."""
import math
import struct
import sys


def pixel(x, y, n):
    """Colour (r, g, b, a) at the centre of pixel (x, y) of an n x n image, y downwards."""
    s = n / 32.0
    px, py = (x + 0.5) / s, (y + 0.5) / s  # in 32-px design units
    # Folder: a tab and a body in warm yellow with a darker rim.
    body = 3 <= px <= 27 and 9 <= py <= 26
    tab = 3 <= px <= 13 and 6 <= py <= 10
    colour = None
    if body or tab:
        rim = px < 4 or px > 26 or py > 25 or (tab and py < 7) or (body and py < 10 and px > 13)
        colour = (176, 120, 20, 255) if rim else (240, 190, 70, 255)
    # Magnifier: a ring centred at (19, 17) and a handle towards the lower right.
    d = math.hypot(px - 19, py - 17)
    if d <= 5.0:
        colour = (200, 230, 255, 255)
    if 5.0 < d <= 7.2:
        colour = (30, 70, 160, 255)
    t = ((px - 24) + (py - 22)) / 2.0
    along = abs((px - 24) - (py - 22)) / math.sqrt(2)
    if 0 <= t <= 5.5 and along <= 1.9:
        colour = (40, 40, 40, 255)
    return colour or (0, 0, 0, 0)


def image(n):
    rows = []
    for y in range(n - 1, -1, -1):  # bottom-up rows
        row = b""
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            row += bytes((b, g, r, a))
        rows.append(row)
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    and_mask = b"\0" * (mask_row * n)  # alpha decides; the mask stays clear
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def main(out):
    sizes = [16, 32, 48]
    images = [image(n) for n in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "quenrel.ico")
