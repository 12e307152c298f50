#!/usr/bin/env python3
"""Draws the application icon (a portrait frame with two caption bars) at every size the
packaging lists, with nothing but the standard library. Run once; the outputs are committed."""
import struct
import sys
import zlib
from pathlib import Path


def draw(size):
    """RGBA rows of the icon at `size` pixels, drawn with 4x4 supersampling."""
    s = 4
    n = size * s
    px = bytearray(size * size * 4)

    def shade(x, y):
        # Coordinates in 0..1.
        r = 0.18
        cx = min(max(x, r), 1 - r)
        cy = min(max(y, r), 1 - r)
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            return None
        colour = (0x1E, 0x29, 0x3B, 255)  # slate background
        if 0.30 <= x <= 0.70 and 0.12 <= y <= 0.88:
            colour = (0x94, 0xA3, 0xB8, 255)  # the portrait frame
            if 0.34 <= x <= 0.66 and 0.16 <= y <= 0.84:
                colour = (0xE2, 0xE8, 0xF0, 255)
        for top in (0.46, 0.64):
            if 0.22 <= x <= 0.78 and top <= y <= top + 0.10:
                colour = (0x0F, 0x17, 0x2A, 255)
                if 0.30 <= x <= 0.70 and top + 0.04 <= y <= top + 0.06:
                    colour = (255, 255, 255, 255)
        return colour

    for py in range(size):
        for px_ in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(s):
                for sx in range(s):
                    c = shade((px_ * s + sx + 0.5) / n, (py * s + sy + 0.5) / n)
                    if c:
                        for k in range(3):
                            acc[k] += c[k] * c[3]
                        acc[3] += c[3]
            i = (py * size + px_) * 4
            if acc[3]:
                px[i:i + 3] = bytes(round(acc[k] / acc[3]) for k in range(3))
                px[i + 3] = round(acc[3] / (s * s))
    return bytes(px)


def png(size, rgba):
    raw = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(out):
    out = Path(out)
    images = {size: draw(size) for size in (32, 128, 256)}
    pngs = {size: png(size, rgba) for size, rgba in images.items()}
    (out / "32x32.png").write_bytes(pngs[32])
    (out / "128x128.png").write_bytes(pngs[128])
    (out / "128x128@2x.png").write_bytes(pngs[256])
    # ICO with PNG entries.
    entries = [(32, pngs[32]), (128, pngs[128]), (256, pngs[256])]
    header = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    table = b""
    for size, data in entries:
        table += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    (out / "icon.ico").write_bytes(header + table + b"".join(d for _, d in entries))
    # ICNS with PNG entries (ic07 = 128, ic08 = 256, ic11 = 32@2x uses 64; skip).
    body = b""
    for kind, data in ((b"ic07", pngs[128]), (b"ic08", pngs[256])):
        body += kind + struct.pack(">I", len(data) + 8) + data
    (out / "icon.icns").write_bytes(b"icns" + struct.pack(">I", len(body) + 8) + body)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "icons")
