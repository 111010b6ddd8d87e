#!/usr/bin/python3
"""Writes texture resources with struct into a K2A archive made with zipfile
and prints, as JSON, each file's path, its 64-bit path hash (the kit's
path_hash.py) and what the file holds.

Usage: texture_archive.py ARCHIVE TEXTURE_TYPE_CODE
"""
import importlib.util
import json
import os
import struct
import sys
import zipfile


def load_path_hash():
    where = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kit", "path_hash.py")
    spec = importlib.util.spec_from_file_location("path_hash", where)
    module = importlib.util.module_from_spec(spec)
    argv, sys.argv = sys.argv, [where]  # the script hashes its arguments when run
    try:
        spec.loader.exec_module(module)
    finally:
        sys.argv = argv
    return module.path_hash


def texture_v0(type_code, texture_type, width, height, image):
    # 64-byte header (little-endian, not custom, type, version 0, id), then
    # the texture type, width, height and image size, then the image.
    head = bytes([0, 0, 0, 0]) + struct.pack("<IiQ", type_code, 0, 0x1122334455667788)
    head += bytes(64 - len(head))
    return head + struct.pack("<IIII", texture_type, width, height, len(image)) + image


def main():
    archive, type_code = sys.argv[1], int(sys.argv[2])
    path_hash = load_path_hash()
    rgba16 = 2
    textures = {
        # RGBA5551 texels, big-endian as the console stores them.
        "textures/bricks": (rgba16, 8, 4, b"".join(struct.pack(">H", 0x0841 * i + 1) for i in range(32))),
        "textures/glass": (rgba16, 4, 4, b"".join(struct.pack(">H", 0xF000 | i) for i in range(16))),
        # An RGBA8 image used as the blended replacement of the glass: as many
        # pixels as the texture it replaces.
        "textures/replacement": (1, 4, 4, bytes((200 + i) % 256 for i in range(64))),
        # A replacement smaller than the glass: 2 x 2 RGBA8 pixels, 16 bytes
        # against the 32 that the glass's texels take.
        "textures/small-replacement": (1, 2, 2, bytes(range(0x80, 0x90))),
    }
    expect = {}
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as k2a:
        k2a.writestr("version", bytes([0]) + struct.pack("<I", 1))
        for path, (texture_type, width, height, image) in textures.items():
            k2a.writestr(path, texture_v0(type_code, texture_type, width, height, image))
            expect[path] = {"hash": f"{path_hash(path.encode()):016x}", "type": texture_type, "width": width,
                            "height": height, "image": list(image)}
        # Known to the archive, but no resource: the reader refuses it.
        k2a.writestr("textures/broken", b"not a resource")
        expect["textures/broken"] = {"hash": f"{path_hash(b'textures/broken'):016x}"}
    print(json.dumps(expect))


main()
