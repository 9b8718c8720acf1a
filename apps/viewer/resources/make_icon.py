#!/usr/bin/env python3
"""Writes vantorel-view.ico, the viewer's icon: a framed picture (sky, sun,
two hills) at 16 x 16, 32 x 32 and 48 x 48, each a 32-bit DIB with its
alpha and an AND mask. The committed icon is this script's output
(tests/host checks it):

    make_icon.py OUT.ico
"""
import struct
import sys


def pixel(x, y, size):
    """The colour (r, g, b, a) of pixel x, y (from the top) of the icon."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    frame = 1.5 / 16
    if u < frame * 0.35 or v < frame * 0.35 or u > 1 - frame * 0.35 or v > 1 - frame * 0.35:
        return (0, 0, 0, 0)  # a transparent margin
    if u < frame or v < frame or u > 1 - frame or v > 1 - frame:
        return (40, 48, 64, 255)  # the frame
    # Two hills, the far one lighter.
    near = 0.80 - 0.18 * (1 - ((u - 0.30) / 0.55) ** 2)
    far = 0.72 - 0.22 * (1 - ((u - 0.78) / 0.45) ** 2)
    if v > near:
        return (46, 139, 64, 255)
    if v > far:
        return (110, 180, 90, 255)
    # The sun, upper left.
    if (u - 0.32) ** 2 + (v - 0.32) ** 2 < 0.13 ** 2:
        return (250, 204, 40, 255)
    # The sky, lighter towards the horizon.
    t = v / 0.8
    return (int(70 + 110 * t), int(130 + 90 * t), int(220 + 30 * t), 255)


def image(size):
    """One icon image: BITMAPINFOHEADER (height doubled), bottom-up BGRA rows,
    then the AND mask (1 where transparent), rows padded to 4 bytes."""
    rows = [[pixel(x, y, size) for x in range(size)] for y in range(size)]
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask


def main():
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
