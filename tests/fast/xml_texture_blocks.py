#!/usr/bin/python3
"""Whole textures loaded by an XML "LoadTextureBlock": one document per
texture, written with xml.etree, with random texels and the RGBA8 image that
every texel of the texture decodes to (texture_oracle's decoder).

Writes JSON on stdout: a list of {"xml", "path", "fmt", "siz", "width",
"height", "texels" (hex), "rgba" (hex)}.

Usage: xml_texture_blocks.py SEED
"""
import json
import os
import random
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texture_oracle as oracle  # noqa: E402

# (format, size): 4-, 8-, 16- and 32-bit texels, intensity and colour.
FORMATS = [(oracle.I, oracle.B4), (oracle.IA, oracle.B4), (oracle.I, oracle.B8), (oracle.IA, oracle.B8),
           (oracle.RGBA, oracle.B16), (oracle.IA, oracle.B16), (oracle.RGBA, oracle.B32)]
SIZES = [(32, 32), (64, 16), (16, 8)]


def main():
    rng = random.Random(int(sys.argv[1]))
    cases = []
    for fmt, siz in FORMATS:
        for width, height in SIZES:
            row_bytes = oracle.bytes_of(siz, width)
            texels = bytes(rng.getrandbits(8) for _ in range(row_bytes * height))
            rgba = bytearray()
            for r in range(height):
                row = texels[r * row_bytes:]
                for c in range(width):
                    rgba += bytes(oracle.texel(fmt, siz, row, c, None, 0))
            path = "textures/%d-%d-%dx%d" % (fmt, siz, width, height)
            root = ET.Element("TestXmlDisplayList", {"Version": "0"})
            ET.SubElement(root, "LoadTextureBlock", {
                "Path": path, "Format": str(fmt), "Size": str(siz), "Width": str(width), "Height": str(height),
                "MaskS": "0", "MaskT": "0", "ShiftS": "0", "ShiftT": "0", "CMS_TXClamp": "", "CMT_TXClamp": ""})
            cases.append({"xml": ET.tostring(root, encoding="unicode"), "path": path, "fmt": fmt, "siz": siz,
                          "width": width, "height": height, "texels": texels.hex(), "rgba": rgba.hex()})
    json.dump(cases, sys.stdout)


if __name__ == "__main__":
    main()
