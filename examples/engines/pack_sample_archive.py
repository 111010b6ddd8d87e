#!/usr/bin/python3
"""Packs a sample engine's archive (a K2A: a zip of resources) from its
readable sources.

Usage: pack_sample_archive.py OUTPUT ROOT FILE...

Each FILE is stored under its path relative to ROOT without its extension:
- NAME.xml as it is (display lists and vertex lists the runtime reads as XML);
- NAME.txt, a picture in text, as a binary RGBA16 texture resource. The text
  has a first line "RGBA16 WIDTH HEIGHT", then lines "c #RRGGBBAA" giving a
  character its colour, then HEIGHT rows of WIDTH characters, top row first.
"""
import os
import struct
import sys
import zipfile

# The resource types the engines register their readers under.
TEXTURE_TYPE = 0x4F544558  # "OTEX"
TEXTURE_RGBA16 = 2


def header(type_code):
    """The binary resource header: endianness, type, version, id, padded to 64 bytes."""
    head = bytes([0, 0, 0, 0]) + struct.pack("<IiQ", type_code, 0, 0)
    return head + bytes(64 - len(head))


def rgba5551(r, g, b, a):
    return (r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | (1 if a >= 128 else 0)


def texture(text, source):
    lines = [line.rstrip("\n") for line in text.splitlines() if line.strip()]
    kind, width, height = lines[0].split()
    if kind != "RGBA16":
        sys.exit(f"{source}: only RGBA16 pictures are known, not {kind}")
    width, height = int(width), int(height)
    palette = {}
    rows = []
    for line in lines[1:]:
        if len(rows) == 0 and len(line) >= 3 and line[1] == " " and line[2] == "#":
            value = int(line[3:11], 16)
            palette[line[0]] = rgba5551(value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)
        else:
            rows.append(line)
    if len(rows) != height or any(len(row) != width for row in rows):
        sys.exit(f"{source}: expected {height} rows of {width} characters")
    texels = b"".join(struct.pack(">H", palette[c]) for row in rows for c in row)
    return header(TEXTURE_TYPE) + struct.pack("<IIII", TEXTURE_RGBA16, width, height, len(texels)) + texels


def main():
    output, root, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    staging = output + ".tmp"
    with zipfile.ZipFile(staging, "w", zipfile.ZIP_DEFLATED) as archive:
        for source in files:
            name, extension = os.path.splitext(os.path.relpath(source, root))
            with open(source, encoding="utf-8") as f:
                text = f.read()
            data = texture(text, source) if extension == ".txt" else text.encode()
            archive.writestr(name.replace(os.sep, "/"), data)
    os.replace(staging, output)


main()
