#!/usr/bin/env python3
"""Writes the Windows sample programs' icon files: a small sea under a sky with a wave crest.

    make-sample-icons.py <out-folder> [<large-icon-name>]

Writes "<out-folder>/<large-icon-name>" (default "app.ico"; the Direct3D 9 samples name theirs
"Dx9OceanDemo.ico") and "<out-folder>/small.ico", each holding eight images: 32 x 32
and 16 x 16 at 4 bits per pixel; 48 x 48, 32 x 32 and 16 x 16 at 8 and at 32 bits per pixel.
The output is deterministic; the samples keep the files in their folders and their resource
scripts name them.
"""
import math
import struct
import sys

SIZES = [(32, 4), (16, 4), (48, 8), (32, 8), (16, 8), (48, 32), (32, 32), (16, 32)]

# The 16 colours of the 4-bit images; the 8-bit palette extends them with a colour ramp.
BASE = [(0, 0, 0), (16, 40, 80), (20, 60, 110), (30, 80, 140), (40, 100, 160), (60, 130, 190),
        (90, 160, 210), (130, 190, 230), (170, 210, 240), (200, 225, 245), (230, 240, 250),
        (255, 255, 255), (250, 220, 120), (240, 190, 90), (10, 30, 60), (128, 128, 128)]
PALETTE8 = BASE + [(int(20 + 200 * i / 239), int(50 + 180 * i / 239), int(90 + 160 * i / 239)) for i in range(240)]


def colour(x, y, size, small):
    """RGBA of a pixel (x right, y down), in 0..255, for an icon of this size."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    # A rounded square: pixels outside the corners are transparent.
    r = 0.18
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if math.hypot(u - cx, v - cy) > r:
        return (0, 0, 0, 0)
    horizon = 0.5 + 0.08 * math.sin(u * 2 * math.pi * (1.0 if small else 1.5))
    if v < horizon:
        t = v / horizon
        sun = math.hypot(u - 0.72, v - 0.25) < 0.11
        if sun:
            return (250, 220, 120, 255)
        return (int(90 + 140 * t), int(160 + 80 * t), int(210 + 40 * t), 255)
    crest = v < horizon + 0.06
    if crest:
        return (255, 255, 255, 255)
    t = (v - horizon) / (1 - horizon)
    return (int(40 - 30 * t), int(100 - 60 * t), int(160 - 80 * t), 255)


def nearest(palette, rgb):
    best, index = None, 0
    for i, p in enumerate(palette):
        d = sum((a - b) ** 2 for a, b in zip(p, rgb))
        if best is None or d < best:
            best, index = d, i
    return index


def row_bytes(bits, width):
    return ((bits * width + 31) // 32) * 4


def image_data(size, bits, small):
    pixels = [[colour(x, y, size, small) for x in range(size)] for y in range(size)]
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    out = bytearray(header)
    palette = BASE if bits == 4 else PALETTE8 if bits == 8 else []
    for p in palette:
        out += bytes((p[2], p[1], p[0], 0))
    stride = row_bytes(bits, size)
    for y in reversed(range(size)):  # bottom-up
        row = bytearray()
        if bits == 32:
            for x in range(size):
                r, g, b, a = pixels[y][x]
                row += bytes((b, g, r, a))
        elif bits == 8:
            for x in range(size):
                row.append(nearest(palette, pixels[y][x][:3]) if pixels[y][x][3] else 0)
        else:
            for x in range(0, size, 2):
                hi = nearest(palette, pixels[y][x][:3]) if pixels[y][x][3] else 0
                lo = nearest(palette, pixels[y][x + 1][:3]) if pixels[y][x + 1][3] else 0
                row.append((hi << 4) | lo)
        row += bytes(stride - len(row))
        out += row
    mask_stride = row_bytes(1, size)
    for y in reversed(range(size)):
        row = bytearray(mask_stride)
        for x in range(size):
            if pixels[y][x][3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def icon_file(small):
    images = [(size, bits, image_data(size, bits, small)) for size, bits in SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        colours = 16 if bits == 4 else 0
        out += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return bytes(out)


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    folder = sys.argv[1]
    large = sys.argv[2] if len(sys.argv) == 3 else 'app.ico'
    for name, small in ((large, False), ('small.ico', True)):
        with open(f'{folder}/{name}', 'wb') as f:
            f.write(icon_file(small))
    return 0


if __name__ == '__main__':
    sys.exit(main())
