#!/usr/bin/python3
"""Writes graphics resource files with struct, in both byte orders, into a
K2A archive made with zipfile, and prints what each file holds as JSON.

Usage: make_resources.py ARCHIVE TYPES_JSON
TYPES_JSON maps "dl", "mtx", "tex", "vtx" and "light" to the type codes the
test registered its readers under, and "vtx_name" to the vertex type name.
"""
import json
import struct
import sys
import zipfile


def header(order, type_code, version, custom=False):
    # byte order, custom flag, two spare bytes, type, version, identifier
    end = ">" if order else "<"
    head = bytes([order, 1 if custom else 0, 0, 0])
    head += struct.pack(end + "IiQ", type_code, version, 0x0102030405060708)
    return head + bytes(64 - len(head))


def display_list(order, type_code, ucode, pairs, trailing=b""):
    end = ">" if order else "<"
    body = header(order, type_code, 0) + struct.pack("b", ucode if ucode < 128 else ucode - 256)
    body += bytes((8 - len(body) % 8) % 8)
    for w0, w1 in pairs:
        body += struct.pack(end + "II", w0, w1)
    return body + trailing


def main():
    archive, types = sys.argv[1], json.loads(sys.argv[2])
    files = {}
    expect = {}

    # F3DEX2: a texture hash pair whose hash word starts with 0xDF does not end
    # the list; words with their top bit set stay 32-bit.
    pairs = [(0x20000000, 0x00000010), (0xDF123456, 0x89ABCDEF), (0xE7000000, 0x80000001),
             (0xDF000000, 0x00000000)]
    for order, name in ((0, "dl/f3dex2-le"), (1, "dl/f3dex2-be")):
        files[name] = display_list(order, types["dl"], 4, pairs, trailing=struct.pack("<II", 1, 2))
        expect[name] = {"kind": "dl", "ucode": 4, "commands": pairs}
    # F3D ends at 0xB8 (a 0xDF before it is an ordinary command there).
    f3d = [(0xDF000000, 0), (0x06000000, 0x01000008), (0xB8000000, 0)]
    files["dl/f3d"] = display_list(1, types["dl"], 0, f3d, trailing=struct.pack(">II", 0xB8000000, 0))
    expect["dl/f3d"] = {"kind": "dl", "ucode": 0, "commands": f3d}
    # A microcode without a table ends at 0xFF; 0xF0 reads as a negative number.
    other = [(0xDF000000, 0), (0xB8000000, 0), (0xFF000000, 0x12345678)]
    files["dl/ucode7"] = display_list(0, types["dl"], 7, other)
    expect["dl/ucode7"] = {"kind": "dl", "ucode": 7, "commands": other}
    files["dl/ucode-f0"] = display_list(0, types["dl"], 0xF0, other)
    expect["dl/ucode-f0"] = {"kind": "dl", "ucode": -16, "commands": other}
    # Runs out of data before its end command, and inside a hash pair.
    files["dl/short"] = display_list(0, types["dl"], 4, [(0xE7000000, 0)])
    expect["dl/short"] = {"kind": "refused"}
    files["dl/short-pair"] = display_list(0, types["dl"], 4, [(0x31000000, 0)])
    expect["dl/short-pair"] = {"kind": "refused"}

    words = [0x00010000, -2, 0x7FFFFFFF, -0x80000000] + list(range(12))
    for order, name in ((0, "mtx/le"), (1, "mtx/be")):
        end = ">" if order else "<"
        files[name] = header(order, types["mtx"], 0) + struct.pack(end + "16i", *words)
        expect[name] = {"kind": "mtx", "words": words}

    image = bytes(range(1, 33))
    for order, name in ((0, "tex/v0-le"), (1, "tex/v0-be")):
        end = ">" if order else "<"
        files[name] = header(order, types["tex"], 0) + struct.pack(end + "IIII", 2, 70000, 4, 32) + image
        expect[name] = {"kind": "tex", "type": 2, "width": 70000 & 0xFFFF, "height": 4, "flags": 0,
                        "hscale": 1.0, "vscale": 1.0, "size": 32, "offset": 64 + 16, "image": list(image)}
    for order, name in ((0, "tex/v1-le"), (1, "tex/v1-be")):
        end = ">" if order else "<"
        files[name] = (header(order, types["tex"], 1) +
                       struct.pack(end + "IIIIffI", 9, 8, 2, 3, 2.0, 0.5, 32) + image + b"tail")
        expect[name] = {"kind": "tex", "type": 9, "width": 8, "height": 2, "flags": 3, "hscale": 2.0,
                        "vscale": 0.5, "size": 32, "offset": 64 + 28, "image": list(image)}
    # Declares more image data than the file holds.
    files["tex/short"] = header(0, types["tex"], 0) + struct.pack("<IIII", 2, 4, 4, 33) + image
    expect["tex/short"] = {"kind": "refused"}

    vertices = [(-1, 2, -32768, 0xFFFF, 32767, -5, 1, 2, 3, 255), (10, 20, 30, 0, 0, 0, 0xFF, 0x80, 0x7F, 0),
                (0, 0, 0, 7, -1, 1, 9, 8, 7, 6)]
    for order, name in ((0, "vtx/le"), (1, "vtx/be")):
        end = ">" if order else "<"
        body = struct.pack(end + "I", len(vertices))
        for v in vertices:
            body += struct.pack(end + "hhhHhhBBBB", *v)
        files[name] = header(order, types["vtx"], 0) + body
        expect[name] = {"kind": "vtx", "vertices": vertices}
    # A count far past the data: refused before anything is reserved.
    files["vtx/lying"] = header(0, types["vtx"], 0) + struct.pack("<I", 0x10000000) + bytes(16)
    expect["vtx/lying"] = {"kind": "refused"}

    name = types["vtx_name"]
    files["vtx/list.xml"] = (
        '<?xml version="1.0"?>\n'
        f'<{name} Version="0">\n'
        '  <Vtx X="-7" Y="8" Z="70000" S="12" T="-13" R="255" G="1" B="300" A="4"/>\n'
        '  <Other X="99"/>\n'
        '  <Vtx Y="5"/>\n'
        f'</{name}>\n').encode()
    expect["vtx/list.xml"] = {"kind": "vtx", "vertices": [
        (-7, 8, 70000 - 65536, 0, 12, -13, 255, 1, 300 & 0xFF, 4), (0, 5, 0, 0, 0, 0, 0, 0, 0, 0)]}

    light = bytes(range(100, 124))
    for order, name in ((0, "light/le"), (1, "light/be")):
        files[name] = header(order, types["light"], 0) + light
        expect[name] = {"kind": "light", "bytes": list(light)}

    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as k2a:
        k2a.writestr("version", bytes([0]) + struct.pack("<I", 1))
        for name, data in files.items():
            k2a.writestr(name, data)
    print(json.dumps(expect))


main()
