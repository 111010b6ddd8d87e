#!/usr/bin/python3
"""Packs a sample engine's archive (a K2A: a zip of resources) from its
readable sources.

Usage: pack_sample_archive.py OUTPUT ROOT FILE... [--root ROOT PREFIX FILE...]...

Each FILE is stored under its path relative to the ROOT before it, after
that root's PREFIX (none for the first root; "kelv/scene/" puts what both
engines share into one engine's folder):
- NAME.xml without its extension, as it is (display lists and vertex lists
  the runtime reads as XML);
- NAME.glsl and NAME.hlsl with their extensions, as they are (shader
  templates, which the OpenGL and the Direct3D renderer ask for by the
  shader's name followed by ".glsl" or ".hlsl");
- NAME.txt, a picture in text, as a binary texture resource NAME in one of
  the Nintendo 64 texel formats (see `picture`). A colour-indexed picture
  also gives its palette, a 16-bit RGBA texture resource NAME-tlut.

A picture in text: a first line "FORMAT WIDTH HEIGHT", optionally followed by
"scale N" (each character then stands for N x N texels); lines "c #RRGGBBAA"
giving a character its colour; then HEIGHT rows of WIDTH characters, top row
first. FORMAT is one of RGBA16, RGBA32, CI4, CI8, IA8, IA16, I4, I8. The
intensity formats take the red channel as the intensity; a colour-indexed
picture numbers its colours in the order of their lines.
"""
import os
import re
import struct
import sys
import zipfile


def sample_resource_type(name):
    """A type code of common/SampleResourceTypes.h, which the engines register their readers under."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "common", "SampleResourceTypes.h")
    with open(header, encoding="utf-8") as source:
        match = re.search(r"constexpr uint32_t " + name + r" = (0x[0-9A-Fa-f]+);", source.read())
    if match is None:
        sys.exit(f"pack_sample_archive.py: {header} defines no {name}")
    return int(match.group(1), 16)


TEXTURE_TYPE = sample_resource_type("kTexture")

# The texture type codes the runtime carries with a texture resource.
TEXTURE_TYPES = {
    "RGBA32": 1,
    "RGBA16": 2,
    "CI4": 3,
    "CI8": 4,
    "I4": 5,
    "I8": 6,
    "IA8": 8,
    "IA16": 9,
}


def header(type_code):
    """The binary resource header: endianness, type, version, id, padded to 64 bytes."""
    head = bytes([0, 0, 0, 0]) + struct.pack("<IiQ", type_code, 0, 0)
    return head + bytes(64 - len(head))


def texture_resource(type_code, width, height, texels):
    return header(TEXTURE_TYPE) + struct.pack("<IIII", type_code, width, height, len(texels)) + texels


def rgba5551(r, g, b, a):
    return (r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | (1 if a >= 128 else 0)


def nibbles(values):
    """4-bit values two to a byte, the first in the high half."""
    if len(values) % 2:
        values = values + [0]
    return bytes(values[i] << 4 | values[i + 1] for i in range(0, len(values), 2))


def parse(text, source):
    """The picture's format, size, colours (in order of their lines) and
    rows of characters, scaled up."""
    lines = [line.rstrip("\n") for line in text.splitlines() if line.strip()]
    words = lines[0].split()
    kind, width, height = words[0], int(words[1]), int(words[2])
    scale = 1
    if len(words) == 5 and words[3] == "scale":
        scale = int(words[4])
    elif len(words) != 3:
        sys.exit(f"{source}: the first line is FORMAT WIDTH HEIGHT [scale N]")
    if kind not in TEXTURE_TYPES:
        sys.exit(f"{source}: unknown texel format {kind}")
    colours = {}
    rows = []
    for line in lines[1:]:
        if len(rows) == 0 and len(line) >= 3 and line[1] == " " and line[2] == "#":
            value = int(line[3:11], 16)
            colours[line[0]] = (value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)
        else:
            rows.append(line)
    if len(rows) != height or any(len(row) != width for row in rows):
        sys.exit(f"{source}: expected {height} rows of {width} characters")
    for row in rows:
        for c in row:
            if c not in colours:
                sys.exit(f"{source}: the character '{c}' has no colour")
    scaled = ["".join(c * scale for c in row) for row in rows for _ in range(scale)]
    return kind, width * scale, height * scale, colours, scaled


def picture(text, source):
    """The resources of one picture: (suffix, bytes) pairs."""
    kind, width, height, colours, rows = parse(text, source)
    chars = [c for row in rows for c in row]
    type_code = TEXTURE_TYPES[kind]
    if kind == "RGBA16":
        texels = b"".join(struct.pack(">H", rgba5551(*colours[c])) for c in chars)
    elif kind == "RGBA32":
        texels = b"".join(bytes(colours[c]) for c in chars)
    elif kind in ("CI4", "CI8"):
        order = list(colours)
        entries = 16 if kind == "CI4" else 256
        if len(order) > entries:
            sys.exit(f"{source}: {kind} has room for {entries} colours, not {len(order)}")
        indices = [order.index(c) for c in chars]
        texels = nibbles(indices) if kind == "CI4" else bytes(indices)
        palette = [rgba5551(*colours[c]) for c in order] + [0] * (entries - len(order))
        tlut = b"".join(struct.pack(">H", entry) for entry in palette)
        return [
            ("", texture_resource(type_code, width, height, texels)),
            ("-tlut", texture_resource(TEXTURE_TYPES["RGBA16"], entries, 1, tlut)),
        ]
    elif kind == "I4":
        texels = nibbles([colours[c][0] >> 4 for c in chars])
    elif kind == "I8":
        texels = bytes(colours[c][0] for c in chars)
    elif kind == "IA8":
        texels = bytes((colours[c][0] >> 4) << 4 | colours[c][3] >> 4 for c in chars)
    else:  # IA16
        texels = b"".join(bytes((colours[c][0], colours[c][3])) for c in chars)
    return [("", texture_resource(type_code, width, height, texels))]


def sources(args):
    """(file, name without extension, extension) for each FILE of the command line."""
    root, prefix = args[0], ""
    found = []
    at = 1
    while at < len(args):
        if args[at] == "--root":
            if at + 2 >= len(args):
                sys.exit("--root needs a folder and a prefix")
            root, prefix = args[at + 1], args[at + 2]
            at += 3
            continue
        name, extension = os.path.splitext(os.path.relpath(args[at], root))
        found.append((args[at], prefix + name.replace(os.sep, "/"), extension))
        at += 1
    return found


def main():
    output, files = sys.argv[1], sources(sys.argv[2:])
    staging = output + ".tmp"
    try:
        pack(staging, files)
    except BaseException:
        # A bad source leaves neither the archive nor a half-written one.
        if os.path.exists(staging):
            os.remove(staging)
        raise
    os.replace(staging, output)


def pack(staging, files):
    with zipfile.ZipFile(staging, "w", zipfile.ZIP_DEFLATED) as archive:
        for source, name, extension in sorted(files, key=lambda f: f[1] + f[2]):
            with open(source, encoding="utf-8") as f:
                text = f.read()
            if extension == ".txt":
                for suffix, data in picture(text, source):
                    archive.writestr(name + suffix, data)
            elif extension in (".glsl", ".hlsl"):
                archive.writestr(name + extension, text.encode())
            else:
                archive.writestr(name, text.encode())


main()
