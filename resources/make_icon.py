#!/usr/bin/env python3
"""Draws the program icon: a waveform cut into three pieces at its silences.

Writes one 48 x 48 image with 32 bits per pixel (BGRA, alpha used) as a .ico file. The icon is
committed; run this again only when the drawing changes:

    python3 resources/make_icon.py resources/pelverin.ico
"""
import math
import struct
import sys

SIZE = 48


def blend(dst, src):
    """Puts the colour src (r, g, b, a in 0..255) over dst."""
    a = src[3] / 255.0
    out_a = a + dst[3] / 255.0 * (1 - a)
    if out_a == 0:
        return (0, 0, 0, 0)
    rgb = tuple(
        round((src[i] * a + dst[i] * dst[3] / 255.0 * (1 - a)) / out_a) for i in range(3)
    )
    return rgb + (round(out_a * 255),)


def inside_rounded_square(x, y, margin, radius):
    lo, hi = margin + radius, SIZE - 1 - margin - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def draw():
    pixels = [[(0, 0, 0, 0) for _ in range(SIZE)] for _ in range(SIZE)]

    # Background tile, lighter at the top.
    for y in range(SIZE):
        for x in range(SIZE):
            if inside_rounded_square(x + 0.5, y + 0.5, 1, 7):
                shade = 1.0 - y / (SIZE * 2.2)
                pixels[y][x] = (round(34 * shade), round(52 * shade), round(96 * shade), 255)

    # Three bursts of sound, each with its own envelope, and quiet gaps between them.
    pieces = [(6, 16), (19, 30), (33, 42)]
    mid = SIZE / 2
    for start, end in pieces:
        length = end - start
        for x in range(start, end):
            t = (x - start + 0.5) / length
            envelope = math.sin(math.pi * t) ** 0.8
            wobble = 0.55 + 0.45 * abs(math.sin(x * 1.9))
            half = max(1.0, 15.0 * envelope * wobble)
            for y in range(SIZE):
                d = abs(y + 0.5 - mid)
                if d <= half:
                    fade = 1.0 if d <= half - 1 else half - d + 0.0
                    green = (112, 226, 140, round(255 * max(0.0, min(1.0, fade))))
                    pixels[y][x] = blend(pixels[y][x], green)

    # Cut marks in the gaps: thin dashed lines where the recording is split.
    for x in (17, 31):
        for y in range(7, SIZE - 7):
            if (y // 3) % 2 == 0:
                pixels[y][x] = blend(pixels[y][x], (250, 110, 90, 235))

    # The silent baseline runs through the gaps.
    for x in range(5, SIZE - 5):
        y = int(mid)
        pixels[y][x] = blend(pixels[y][x], (180, 200, 230, 160))
    return pixels


def ico_bytes(pixels):
    # The image is a BMP without its file header: the height counts colour rows and mask rows.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(SIZE)):
        rows.append(b"".join(struct.pack("BBBB", p[2], p[1], p[0], p[3]) for p in pixels[y]))
    colour = b"".join(rows)
    # The AND mask is ignored where alpha is present, but must be there; each row is padded to
    # four bytes.
    mask_row_bytes = ((SIZE + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(SIZE)):
        row = bytearray(mask_row_bytes)
        for x in range(SIZE):
            if pixels[y][x][3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    image = header + colour + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "pelverin.ico"
    with open(out, "wb") as f:
        f.write(ico_bytes(draw()))


if __name__ == "__main__":
    main()
