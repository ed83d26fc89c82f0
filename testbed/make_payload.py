#!/usr/bin/env python3
"""Writes the stand-in payload tree: the files a release brings, made here so the installer runs
end to end. A release lays its real files over these (installer/resources/payload).

The bridge and agent packages hold the stand-in programs that the build makes (testbed/bridge,
testbed/agent, testbed/legacy); each is given as --program KEY=PATH, with the keys of PROGRAMS.
"""
import argparse
import io
import os
import struct
import sys
import zipfile
import zlib

import make_firmware

HERE = os.path.dirname(os.path.abspath(__file__))

# The versions the installer requires and these packages declare.
BRIDGE_VERSION = "3.1.2"
AGENT_VERSION = "2.4.0"

# --program keys and where each program goes: (package, entry name).
PROGRAMS = {
    "bridge-service": ("Setup/PortRelay.zip", "PortRelayService.exe"),
    "bridge-runtime": ("Setup/PortRelay.zip", "jre/bin/javaw.exe"),
    "driver-setup": ("Setup/PortRelay.zip", "c0c/setupc.exe"),
    "driver-uninstall": ("Setup/PortRelay.zip", "c0c/uninstall.exe"),
    "agent": ("Setup/Skylet.zip", "Skylet.exe"),
    "legacy-tool": ("Setup/serbox.zip", "serbox.exe"),
}

# Text files of the bridge package, from testbed/bridge/package; written with CR LF line ends.
BRIDGE_TEXTS = ["install.cmd", "uninstallService.cmd", "PortRelay.template.ini"]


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


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def archive(entries):
    """A ZIP archive of {name: bytes}, deflated, in name order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as zipped:
        for name in sorted(entries):
            zipped.writestr(name, entries[name])
    return buffer.getvalue()


def jar(manifest, classes=None):
    """A jar: its manifest lines (CR LF, ending with an empty line) and optional other members."""
    entries = {"META-INF/MANIFEST.MF": crlf("\n".join(manifest) + "\n\n")}
    entries.update(classes or {})
    return archive(entries)


def packages(programs):
    """{package name: {entry name: bytes}} of the bridge, agent and legacy tool packages."""
    contents = {"Setup/PortRelay.zip": {}, "Setup/Skylet.zip": {}, "Setup/serbox.zip": {}}
    for key, (package, entry) in PROGRAMS.items():
        with open(programs[key], "rb") as f:
            contents[package][entry] = f.read()
    bridge = contents["Setup/PortRelay.zip"]
    for name in BRIDGE_TEXTS:
        with open(os.path.join(HERE, "bridge", "package", name), encoding="ascii") as f:
            bridge[name] = crlf(f.read())
    bridge["PortRelay.jar"] = jar(["Manifest-Version: 1.0", "Created-By: Velmora testbed",
                                   "Implementation-Title: PortRelay",
                                   "PortRelayVersion: " + BRIDGE_VERSION])
    agent = contents["Setup/Skylet.zip"]
    # "Implementation-Version:" and "Manifest-Version:" come first: only a line that begins with
    # "Version:" gives the agent's version.
    agent["Skylet.jar"] = jar(["Manifest-Version: 1.0",
                               "Implementation-Version: " + AGENT_VERSION + "-testbed",
                               "Version: " + AGENT_VERSION])
    agent["agent/libs/skylet-core.jar"] = jar(["Manifest-Version: 1.0",
                                               "Implementation-Title: Skylet core"])
    return contents


def write(out, name, data):
    path = os.path.join(out, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("--program", action="append", default=[], metavar="KEY=PATH",
                        help="a built stand-in program; keys: " + ", ".join(PROGRAMS))
    args = parser.parse_args()
    out = args.out
    programs = dict(item.partition("=")[::2] for item in args.program)
    unknown = sorted(set(programs) - set(PROGRAMS))
    missing = [key for key in PROGRAMS if not os.path.isfile(programs.get(key, ""))]
    if unknown or missing:
        sys.exit("make_payload: unknown programs %s, missing programs %s" % (unknown, missing))

    for name, rgb in PICTURES.items():
        write(out, "Pictures/" + name, png(64, 48, rgb))
    for name in STM32:
        write(out, "Setup/stm32/" + name, b"stand-in driver installer\r\n")
    write(out, "Setup/stm32/readme.txt", b"Virtual COM port driver V1.5.0 (stand-in)\r\n")
    write(out, "Setup/stm32/version.txt", b"1.5.0\r\n")
    for name, entries in packages(programs).items():
        write(out, name, archive(entries))
    make_firmware.write_shipped(out)


if __name__ == "__main__":
    main()
