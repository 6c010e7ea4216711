#!/usr/bin/env python3
"""Draws the application icons into icons/: a ledger mark on a rounded square.

Run from the repository's top folder; needs only Python's standard library. The images are
committed, so the build does not run this.
"""
import struct
import zlib
from pathlib import Path

INK = (31, 78, 95)        # the square
PAPER = (244, 239, 226)   # the ledger page
RULE = (31, 78, 95)       # its lines
SEAL = (178, 58, 46)      # the corner mark


def inside_rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(u, v):
    """The colour (RGBA) at (u, v) in the unit square."""
    if not inside_rounded(u, v, 0.02, 0.02, 0.98, 0.98, 0.2):
        return (0, 0, 0, 0)
    if inside_rounded(u, v, 0.24, 0.18, 0.76, 0.82, 0.04):
        if 0.30 <= u <= 0.34 and 0.18 <= v <= 0.82:
            return (*SEAL, 255)
        for line in (0.34, 0.46, 0.58, 0.70):
            if abs(v - line) <= 0.018 and 0.40 <= u <= 0.70:
                return (*RULE, 255)
        return (*PAPER, 255)
    return (*INK, 255)


def render(size, samples=4):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size)
                    a = c[3]
                    for i in range(3):
                        acc[i] += c[i] * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if acc[3]:
                row += bytes(round(acc[i] / acc[3]) for i in range(3)) + bytes([round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    rows = render(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, body in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(body), offset + len(data))
        data += body
    return header + entries + data


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = Path("icons")
    out.mkdir(exist_ok=True)
    sizes = {s: png(s) for s in (16, 24, 32, 48, 64, 128, 256)}
    (out / "32x32.png").write_bytes(sizes[32])
    (out / "128x128.png").write_bytes(sizes[128])
    (out / "128x128@2x.png").write_bytes(sizes[256])
    (out / "icon.ico").write_bytes(ico([(s, sizes[s]) for s in (16, 24, 32, 48, 64, 256)]))
    (out / "icon.icns").write_bytes(icns([(b"icp5", sizes[32]), (b"ic07", sizes[128]), (b"ic08", sizes[256])]))


if __name__ == "__main__":
    main()
