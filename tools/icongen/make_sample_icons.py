#!/usr/bin/env python3
"""Writes the Direct3D 9 sample programs' icons: a wave crest under a sky, drawn from a formula.

    python3 tools/icongen/make_sample_icons.py <folder>...

Each folder gets "Dx9OceanDemo.ico" (48, 32 and 16 pixels) and "small.ico" (16 and 32 pixels),
the names under which both programs' window class looks its icons up; all images 32-bit with
alpha. The output depends only on the
sizes, so the committed icons can be checked against a fresh run.
"""
import math
import os
import struct
import sys


def pixel(x, y, size):
    """RGBA of the icon pixel (x, y), y down, in a size x size image."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    # A rounded square: transparent outside a corner radius of a fifth of the side.
    r = 0.2
    cx = min(max(u, r), 1.0 - r)
    cy = min(max(v, r), 1.0 - r)
    d = math.hypot(u - cx, v - cy)
    alpha = max(0.0, min(1.0, (r - d) * size + 0.5))
    # The wave surface: a crest that leans right.
    surface = 0.58 + 0.12 * math.sin(2.0 * math.pi * (u * 1.25 + 0.1)) - 0.06 * math.cos(4.0 * math.pi * u)
    if v < surface:
        t = v / surface
        rgb = (0.45 + 0.35 * t, 0.70 + 0.2 * t, 0.95)
        # The sun.
        if math.hypot(u - 0.75, v - 0.22) < 0.11:
            rgb = (1.0, 0.93, 0.6)
    else:
        depth = (v - surface) / (1.0 - surface)
        rgb = (0.05, 0.30 - 0.15 * depth, 0.55 - 0.25 * depth)
        if v - surface < 0.07:
            rgb = (0.92, 0.96, 1.0)  # foam on the crest
    return tuple(int(round(c * 255)) for c in rgb) + (int(round(alpha * 255)),)


def icon_image(size):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in range(size - 1, -1, -1):
        row = bytearray()
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = bytes(mask_row_bytes * size)  # alpha decides; the mask keeps every pixel
    return header + b"".join(rows) + mask


def icon_file(sizes):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main(folders):
    if not folders:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for folder in folders:
        for file_name, sizes in (("Dx9OceanDemo.ico", (48, 32, 16)), ("small.ico", (16, 32))):
            with open(os.path.join(folder, file_name), "wb") as f:
                f.write(icon_file(sizes))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
