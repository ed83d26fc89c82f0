#!/usr/bin/env python3
"""Writes stand-in firmware images for the printer's loader: a body of deterministic bytes and the
six-byte trailer the loader protocol reads (four PARAMETER bytes, the flags, the device type).

  make_firmware.py --out DIR
      the two images the installer ships, under their payload names
  make_firmware.py --image PATH --size N [--type T] [--flags F] [--parameter HEX]
      one image of N bytes, trailer included (for benchmarks and tests)
"""
import argparse
import hashlib
import os
import struct

TRAILER = 6
FLAG_PARAMETER = 0x01

# Family image name -> (size in bytes, device type the family's loader reports).
SHIPPED = {
    "Zentor2F_565.1.0.bin": (49152 - 100, 0x04),
    "FM16_665.4.32.bin": (61440 + 37, 0x05),
}


def body(size, seed):
    """size bytes that look like code to a compressor: a hash stream seeded by the image's name."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(seed + struct.pack("<I", counter)).digest()
        counter += 1
    return bytes(out[:size])


def image(size, device_type, flags=0, parameter=b"\x00\x00\x00\x00", seed=b""):
    if size < TRAILER:
        raise ValueError("an image holds at least its %d-byte trailer" % TRAILER)
    if len(parameter) != 4:
        raise ValueError("the PARAMETER bytes are four")
    header = b"Velmora stand-in firmware " + seed + b"\0"
    content = (header + body(size, seed))[: size - TRAILER]
    return content + parameter + bytes([flags & 0xFF, device_type & 0xFF])


def write_shipped(out):
    """The two payload images under "Setup/BIOS" of out, flag bit 0 clear."""
    paths = []
    for name, (size, device_type) in SHIPPED.items():
        path = os.path.join(out, "Setup", "BIOS", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(image(size, device_type, 0, seed=name.encode("ascii")))
        paths.append(path)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", help="folder that receives Setup/BIOS/<image>")
    parser.add_argument("--image", help="one image at this path")
    parser.add_argument("--size", type=int, default=65536)
    parser.add_argument("--type", type=lambda t: int(t, 0), default=0x05)
    parser.add_argument("--flags", type=lambda t: int(t, 0), default=0)
    parser.add_argument("--parameter", default="00000000", help="four bytes in hex")
    args = parser.parse_args()
    if bool(args.out) == bool(args.image):
        parser.error("give either --out or --image")
    if args.out:
        write_shipped(args.out)
        return
    data = image(args.size, args.type, args.flags, bytes.fromhex(args.parameter),
                 seed=os.path.basename(args.image).encode("utf-8"))
    with open(args.image, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
