#!/usr/bin/env python3
"""Checks that screenshots are PNG files that show something: each decodes, and its pixels have
at least MIN_COLOURS distinct colours (a blank or single-colour capture has one or two).

    png_check.py [--min-colours N] FILE...

Prints one line per file; exits 1 when any file fails. Standard library only (zlib, struct)."""
import argparse
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def pixels(path):
    """The image's width, height and rows of raw pixel bytes (8-bit depth, no interlace)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace != 0 or colour not in CHANNELS:
        raise ValueError(f"unsupported PNG (depth {depth}, colour type {colour})")
    bpp = CHANNELS[colour]
    stride = width * bpp
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, bpp, rows


def distinct_colours(path):
    width, height, bpp, rows = pixels(path)
    colours = set()
    for row in rows:
        for x in range(0, width * bpp, bpp):
            colours.add(row[x:x + bpp])
    return width, height, len(colours)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--min-colours", type=int, default=16)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.files:
        try:
            width, height, count = distinct_colours(path)
        except (OSError, ValueError, zlib.error, struct.error) as error:
            print(f"{path}: FAIL ({error})")
            failed = True
            continue
        ok = count >= args.min_colours
        failed = failed or not ok
        print(f"{path}: {'ok' if ok else 'FAIL (blank)'}, {width}x{height}, {count} colours")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
