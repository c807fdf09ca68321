#!/usr/bin/env python3
"""Draws the application icons (PNG) into icons/: a rounded ink-blue square
with a white page and a pen stroke. Run again only to change the artwork."""
import math, os, struct, zlib

def png(path, size, pixels):
    raw = b''.join(b'\x00' + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))
    def chunk(kind, data):
        c = struct.pack('>I', len(data)) + kind + data
        return c + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))

def inside_rounded(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r); cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

def shade(x, y):
    """Colour at a point of the unit square, or None for transparent."""
    if not inside_rounded(x, y, 0.04, 0.04, 0.96, 0.96, 0.2):
        return None
    colour = (30, 58, 95)
    if inside_rounded(x, y, 0.26, 0.18, 0.74, 0.82, 0.05):
        colour = (250, 248, 240)
        for ly in (0.34, 0.46, 0.58):
            if abs(y - ly) < 0.018 and 0.33 < x < 0.67:
                colour = (160, 170, 185)
    # the pen: a thick diagonal stroke ending in a point
    t = ((x - 0.44) + (y - 0.74)) / math.sqrt(2)
    d = abs((x - 0.44) - (y - 0.74)) / math.sqrt(2)
    if -0.34 < t < 0.0 and d < 0.055 * min(1, (t + 0.36) * 12):
        colour = (214, 120, 40)
    return colour

def draw(size, samples=4):
    out = []
    for py in range(size):
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = shade((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
            n = samples * samples
            if acc[3]:
                out += [acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], 255 * acc[3] // n]
            else:
                out += [0, 0, 0, 0]
    return out

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'icons')
for name, size in (('32x32.png', 32), ('128x128.png', 128), ('128x128@2x.png', 256)):
    png(os.path.join(here, name), size, draw(size))
