#!/usr/bin/env python3
"""Writes the stand-in payload tree: the files a release brings, made here so the installer runs
end to end. A release lays its real files over these (installer/resources/payload)."""
import argparse
import io
import os
import struct
import zipfile
import zlib

import make_firmware


def png(width, height, rgb):
    """A plain one-colour PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    row = b"\x00" + bytes(rgb) * width
    raw = row * height
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


PICTURES = {
    "Error.png": (200, 60, 60),
    "393216.png": (120, 120, 120),
    "Zentor2F.png": (40, 90, 160),
    "OSTRA_Print_57.png": (40, 140, 90),
    "OSTRA_Print_57_Plus.png": (60, 160, 110),
    "OSTRA_Print_80_Plus.png": (80, 180, 130),
    "65536.png": (90, 90, 90),
    "131072.png": (100, 100, 100),
    "196608.png": (110, 110, 110),
    "Cabinet.png": (30, 60, 120),
}

STM32 = [
    "VCP_V1.5.0_Setup_W7_x64_64bits.exe",
    "VCP_V1.5.0_Setup_W7_x86_32bits.exe",
    "VCP_V1.5.0_Setup_W8_x64_64bits.exe",
    "VCP_V1.5.0_Setup_W8_x86_32bits.exe",
]


def write(out, name, data):
    path = os.path.join(out, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = args.out

    for name, rgb in PICTURES.items():
        write(out, "Pictures/" + name, png(64, 48, rgb))
    for name in STM32:
        write(out, "Setup/stm32/" + name, b"stand-in driver installer\r\n")
    write(out, "Setup/stm32/readme.txt", b"Virtual COM port driver V1.5.0 (stand-in)\r\n")
    write(out, "Setup/stm32/version.txt", b"1.5.0\r\n")
    # Packages that later parts of the testbed build for real; placeholders until then.
    for name in ["Setup/PortRelay.zip", "Setup/serbox.zip", "Setup/Skylet.zip"]:
        if not os.path.exists(os.path.join(out, *name.split("/"))):
            buffer = io.BytesIO()
            with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
                archive.writestr("readme.txt", "stand-in package\r\n")
            write(out, name, buffer.getvalue())
    make_firmware.write_shipped(out)


if __name__ == "__main__":
    main()
