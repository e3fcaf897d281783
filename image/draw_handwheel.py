#!/usr/bin/env python3
"""Draws image/Handweel.png, the handwheel pendant the jog panel shows under
its HANDWHEEL selector key: a hand-held pendant with an emergency stop, an
axis switch and the pulse wheel, in a signal-yellow housing on a
transparent ground, so it reads on the selector's blue face and on the dark
key face alike (and no other colour of the panel is that yellow).

The panel draws it at 24 px times the layout scale; the picture is 48 px so
the usual scales only ever halve it. Shapes are sampled 8 x 8 times a pixel
for smooth edges. Standard library only:

  python3 image/draw_handwheel.py image/Handweel.png
"""

import math
import struct
import sys
import zlib

SIZE = 48
SUB = 8

BODY = (244, 192, 32)         # the pendant's signal-yellow housing
BODY_EDGE = (92, 72, 16)
WHEEL_RING = (70, 76, 88)     # the wheel's knurled rim
WHEEL_FACE = (160, 168, 180)
HUB = (52, 56, 64)
KNOB = (40, 44, 50)
ESTOP = (214, 40, 40)
ESTOP_RING = (250, 236, 200)
SWITCH = (60, 64, 72)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring_ticks(cx, cy, r_in, r_out, count, width_deg):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not (r_in <= d <= r_out):
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % (360 / count)
        return a < width_deg
    return inside


# Painted in order, later shapes over earlier ones: (test, colour).
SHAPES = [
    (rounded_rect(9, 1, 39, 47, 7), BODY_EDGE),
    (rounded_rect(10.5, 2.5, 37.5, 45.5, 5.5), BODY),
    (disc(17, 10, 5), ESTOP_RING),
    (disc(17, 10, 3.6), ESTOP),
    (disc(31, 10, 4), SWITCH),
    (rounded_rect(30.2, 6.4, 31.8, 10, 0.8), BODY),
    (disc(24, 31, 12.5), WHEEL_RING),
    (ring_ticks(24, 31, 10.5, 12.5, 24, 7), WHEEL_FACE),
    (disc(24, 31, 9.5), WHEEL_FACE),
    (disc(24, 31, 3.2), HUB),
    (disc(29.5, 25.5, 2.2), KNOB),
]


def pixel(px, py):
    """Straight (not premultiplied) RGBA of one pixel from its sub-samples."""
    acc = [0.0, 0.0, 0.0]
    covered = 0
    for sy in range(SUB):
        for sx in range(SUB):
            x = px + (sx + 0.5) / SUB
            y = py + (sy + 0.5) / SUB
            colour = None
            for test, c in SHAPES:
                if test(x, y):
                    colour = c
            if colour:
                covered += 1
                for k in range(3):
                    acc[k] += colour[k]
    if covered == 0:
        return (0, 0, 0, 0)
    return tuple(round(a / covered) for a in acc) + (round(255 * covered / (SUB * SUB)),)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(argv[0], "wb") as fh:
        fh.write(png(SIZE, SIZE, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
