#!/usr/bin/env python3
"""Packs the installer's payload archive: folders laid over each other, single files and fonts.

Entry names use backslashes nowhere: ZIP names are '/'-separated; the installer's extraction turns
them into Windows paths.
"""
import argparse
import os
import sys
import zipfile

FONTS = ["Roboto-Regular.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf", "Roboto-Light.ttf"]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("--tree", action="append", default=[],
                        help="folder whose content goes in; later folders win")
    parser.add_argument("--file", action="append", default=[], help="NAME=PATH")
    parser.add_argument("--fonts", help="folder holding the Roboto font files")
    args = parser.parse_args()

    entries = {}
    for tree in args.tree:
        if not os.path.isdir(tree):
            continue
        for root, _, files in os.walk(tree):
            for name in files:
                path = os.path.join(root, name)
                rel = os.path.relpath(path, tree).replace(os.sep, "/")
                if rel in ("README.md", ".gitkeep"):
                    continue
                entries[rel] = path
    for item in args.file:
        name, _, path = item.partition("=")
        entries[name] = path
    if args.fonts:
        for font in FONTS:
            entries["Fonts/" + font] = os.path.join(args.fonts, font)

    missing = [path for path in entries.values() if not os.path.isfile(path)]
    if missing:
        sys.exit("pack_payload: missing files: " + ", ".join(missing))
    tmp = args.out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(entries):
            archive.write(entries[name], name)
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
