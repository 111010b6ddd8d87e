#!/usr/bin/python3
"""An independent model of texture loads and texture decoding.

Texel formats follow the public Nintendo 64 descriptions: RGBA16 is
RRRRRGGGGGBBBBBA big-endian, RGBA32 is R, G, B, A bytes, IA16 is an intensity
byte then an alpha byte, IA8 is IIIIAAAA, IA4 is IIIA, I8 and I4 are plain
intensities, CI4 and CI8 are indices into a palette (TLUT) of big-endian
RGBA5551 entries: a CI4 texel reads the 16-entry palette chosen by the tile,
a CI8 texel the 256-entry palette whose two halves are the two palette
memory halves. Channels widen by multiplying with the largest value of the
wide channel and dividing (rounding down) by the largest of the narrow one,
except the 3-bit intensity of IA4, which the importers widen by 36.

What the loads record and how rows, sizes, strides and the crop to the tile
are worked out is written from the rules of the loads and the importers.

Writes JSON on stdout: a list of cases, each the state the interpreter is
given (texture image, tile, load, palette memory, texel bytes) and what its
import must upload (width, height, RGBA bytes).

Usage: texture_oracle.py SEED COUNT
"""
import json
import math
import random
import sys

RGBA, YUV, CI, IA, I = 0, 1, 2, 3, 4
B4, B8, B16, B32 = 0, 1, 2, 3
FORMATS = [(RGBA, B16), (RGBA, B32), (IA, B4), (IA, B8), (IA, B16), (I, B4), (I, B8), (CI, B4), (CI, B8), (CI, B16),
           (CI, B32)]
CLAMPED = {(RGBA, B16), (RGBA, B32), (CI, B4), (CI, B8), (CI, B16), (CI, B32)}


def f32(x):
    """Rounds to single precision, as the interpreter's float arithmetic does."""
    import struct
    return struct.unpack("<f", struct.pack("<f", x))[0]


def widen(value, bits):
    return value * 255 // ((1 << bits) - 1)


def rgba5551(hi, lo):
    c = (hi << 8) | lo
    return (widen(c >> 11, 5), widen((c >> 6) & 31, 5), widen((c >> 1) & 31, 5), 255 if c & 1 else 0)


def texel(fmt, siz, row, c, tlut, palette):
    """Texel c of a row of bytes, as RGBA8."""
    if siz == B4:
        byte = row[c // 2]
        n = byte >> 4 if c % 2 == 0 else byte & 15
        if fmt == IA:
            i = (n >> 1) * 36  # the importers' scale: 7 gives 252
            return (i, i, i, 255 if n & 1 else 0)
        if fmt == I:
            i = widen(n, 4)
            return (i, i, i, i)
        entry = (palette & 15) * 16 + n  # the tile's 16-entry palette
        return rgba5551(tlut[entry * 2], tlut[entry * 2 + 1])
    if siz == B8:
        v = row[c]
        if fmt == IA:
            return (widen(v >> 4, 4),) * 3 + (widen(v & 15, 4),)
        if fmt == I:
            return (v, v, v, v)
        return rgba5551(tlut[v * 2], tlut[v * 2 + 1])
    if siz == B16:
        if fmt == IA:
            return (row[2 * c],) * 3 + (row[2 * c + 1],)
        return rgba5551(row[2 * c], row[2 * c + 1])
    return tuple(row[4 * c:4 * c + 4])


def bytes_of(siz, texels):
    return {B4: texels // 2, B8: texels, B16: texels * 2, B32: texels * 4}[siz]


def trunc(x):
    return int(math.trunc(x)) if x > 0 else 0


def block_load(image_siz, image_width, lrs, hs, vs, meta_height):
    """Size and row length a block load of lrs + 1 texels records."""
    n = lrs + 1
    orig = {B4: n >> 1, B8: n, B16: n * 2, B32: n * 4}[image_siz]
    scaled = hs != 1.0 or vs != 1.0
    size = trunc(f32(trunc(f32(orig * hs)) * vs)) if scaled else orig
    line = size
    if image_width > 1:
        if scaled and meta_height and size % meta_height == 0:
            line = size // meta_height
        else:
            w = {B4: (image_width + 1) >> 1, B8: image_width, B16: image_width * 2, B32: image_width * 4}[image_siz]
            if w and w < size and size % w == 0:
                line = w
    return {"orig": orig, "size": size, "line": line, "full": line, "offset": 0}


def tile_load(image_siz, image_width, uls, ult, lrs, lrt):
    """Unscaled rectangle load: row length, image row, size and first byte."""
    k = {B16: 1, B32: 2}.get(image_siz, 0)
    line = (((lrs - uls) >> 2) + 1) << k
    full = image_width << k
    size = line * (((lrt - ult) >> 2) + 1)
    offset = full * (ult >> 2) + ((uls >> 2) << k)
    return {"orig": size, "size": size, "line": line, "full": full, "offset": offset}


def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def recorded_span(slot):
    """Bytes from the first loaded texel to the last: rows of `line` bytes
    every `full` bytes until `size` bytes are loaded."""
    size, line, full = slot["size"], slot["line"], slot["full"]
    if line == 0 or full <= line:
        return size
    rows = -(-size // line)
    return (rows - 1) * full + size - (rows - 1) * line


def upload(fmt, siz, slot, tile, data, tlut, hs, vs):
    """Width, height and RGBA8 bytes the import uploads. Rows that would read
    texels the load did not record come out transparent black."""
    size, full, line = slot["size"], slot["full"], slot["line"]
    if (line == size and full == size) or line == 0:
        line = tile["line"] * (2 if siz == B32 else 1)
    if fmt == CI and siz in (B4, B8) and hs != 1.0:
        line = trunc(f32(line * hs))
    width = {B4: line * 2, B8: line, B16: line // 2, B32: line // 4}[siz]
    height = size // line if line else 0
    stride = line if full == size else full
    if (fmt, siz) in CLAMPED:
        def side(ul, lr):
            return round_half_away((lr - ul + 4) * 0.25) if lr > ul else 0
        tw, th = side(tile["uls"], tile["lrs"]), side(tile["ult"], tile["lrt"])
        w_, h_ = trunc(width / (hs if hs > 0 else 1.0)), trunc(height / (vs if vs > 0 else 1.0))
        oversized = tw * th != 0 and tw * th < w_ * h_ and w_ * h_ * 8 < tw * th * 13
        if tile["masks"] and tw <= (1 << tile["masks"]) < width:
            width = 1 << tile["masks"]
        if tile["maskt"] and th <= (1 << tile["maskt"]) < height:
            height = 1 << tile["maskt"]
        if (oversized or tile["cms"] & 2) and tw and tw < width:
            width = tw
        if (oversized or tile["cmt"] & 2) and th and th < height:
            height = th
    out = bytearray()
    span = recorded_span(slot)
    row_bytes = (width + 1) // 2 if siz == B4 else width * {B8: 1, B16: 2, B32: 4}[siz]
    for r in range(height):
        if r * stride + row_bytes > span:
            out += bytes(4 * width)
            continue
        row = data[r * stride:]
        for c in range(width):
            out += bytes(texel(fmt, siz, row, c, tlut, tile["palette"]))
    return width, height, out


def make_case(rng, index):
    fmt, siz = FORMATS[index % len(FORMATS)]
    case = {"fmt": fmt, "siz": siz}
    # A texture of w x h texels; 4-bit ones have an even width.
    w = rng.choice([1, 2, 3, 5, 8, 15, 16, 17, 31, 32, 33, 40, 64])
    h = rng.choice([1, 2, 3, 7, 16, 31, 32])
    if siz == B4 and w % 2:
        w += 1
    row_bytes = bytes_of(siz, w)
    tile_line = (row_bytes + 7) // 8 * 8
    if siz == B32:
        tile_line //= 2
    hs = vs = 1.0
    if rng.random() < 0.5:
        # Block load: the whole texture in one load, the image width either
        # the texture's (rows known) or 1 (one long line; the tile's rows decide).
        load_siz = siz
        texels = w * h
        if siz == B4 and rng.random() < 0.5:
            load_siz, texels = B16, w * h // 4  # loaded as 16-bit words
            if texels == 0:
                load_siz, texels = B4, w * h
        if fmt == CI and siz in (B4, B8) and rng.random() < 0.3:
            hs, vs = rng.choice([(2.0, 2.0), (0.5, 1.0), (2.0, 1.0)])
        image_width = rng.choice([w if load_siz == siz else w // 4 or 1, 1])
        meta_height = int(h * vs)
        slot = block_load(load_siz, image_width, texels - 1, hs, vs, meta_height)
        case["load"] = {"kind": "block", "image_siz": load_siz, "image_width": image_width, "lrs": texels - 1,
                        "hs": hs, "vs": vs, "meta_height": meta_height}
        data = bytes(rng.getrandbits(8) for _ in range(slot["size"]))
        tile_w, tile_h = w, h
    else:
        # Rectangle load of a w x h region out of a wider image; 4-bit texels
        # are loaded as 8-bit pairs.
        load_siz = B8 if siz == B4 else siz
        unit_w = w // 2 if siz == B4 else w
        image_width = unit_w + rng.choice([0, 1, 7, 20])
        x0 = rng.randrange(0, image_width - unit_w + 1)
        y0 = rng.randrange(0, 3)
        uls, ult = x0 << 2, y0 << 2
        lrs, lrt = (x0 + unit_w - 1) << 2, (y0 + h - 1) << 2
        slot = tile_load(load_siz, image_width, uls, ult, lrs, lrt)
        case["load"] = {"kind": "tile", "image_siz": load_siz, "image_width": image_width, "uls": uls, "ult": ult,
                        "lrs": lrs, "lrt": lrt}
        image = bytes(rng.getrandbits(8) for _ in range(slot["full"] * (y0 + h)))
        case["image"] = image.hex()
        data = image[slot["offset"]:]
        tile_w, tile_h = w, h
    # The render tile: the texture's size, or cut, or larger, or in the
    # 13/8 band, with random clamp and mask bits.
    kind = rng.choice(["same", "smaller", "larger", "band"])
    if kind == "smaller":
        tile_w, tile_h = max(1, w - rng.randrange(0, w)), max(1, h - rng.randrange(0, h))
    elif kind == "larger":
        tile_w, tile_h = w + rng.randrange(1, 9), h + rng.randrange(1, 9)
    elif kind == "band":
        tile_w, tile_h = max(1, int(w * 0.85)), max(1, int(h * 0.9))
    tile = {"line": tile_line, "uls": 0, "ult": 0, "lrs": (tile_w - 1) * 4 + rng.choice([0, 0, 2]),
            "lrt": (tile_h - 1) * 4, "cms": rng.choice([0, 1, 2, 3]), "cmt": rng.choice([0, 1, 2, 3]),
            "masks": rng.choice([0, 0, 1, 3, 4, 5]), "maskt": rng.choice([0, 0, 2, 4]),
            "palette": rng.randrange(16)}
    tlut = bytes(rng.getrandbits(8) for _ in range(512))
    width, height, rgba = upload(fmt, siz, slot, tile, data, tlut, hs, vs)
    case.update({"slot": slot, "tile": tile, "tlut": tlut.hex(), "texels": data.hex(),
                 "expect": {"width": width, "height": height, "rgba": rgba.hex()}})
    return case


def edge_cases():
    """Fixed patterns: every texel value of the small formats, all palette numbers."""
    cases = []
    for fmt, siz in FORMATS:
        if siz == B4:
            data = bytes(range(0, 256, 17)) + bytes((v * 16 + 15 - v) for v in range(16))  # every nibble twice
        elif siz == B8:
            data = bytes(range(256))
        elif siz == B16:
            data = bytes([0xF8, 0x01, 0x07, 0xC0, 0x00, 0x3E, 0xFF, 0xFF, 0x00, 0x00, 0x84, 0x21, 0x80, 0x00, 0x00, 0x01])
        else:
            data = bytes(range(64))
        texels = {B4: len(data) * 2, B8: len(data), B16: len(data) // 2, B32: len(data) // 4}[siz]
        palettes = range(16) if (fmt, siz) == (CI, B4) else [0]
        for palette in palettes:
            tlut = bytes((i * 7 + 3) & 0xFF for i in range(512))
            slot = {"orig": len(data), "size": len(data), "line": len(data), "full": len(data), "offset": 0}
            tile = {"line": len(data) * (1 if siz != B32 else 1) // (2 if siz == B32 else 1), "uls": 0, "ult": 0,
                    "lrs": (texels - 1) * 4, "lrt": 0, "cms": 0, "cmt": 0, "masks": 0, "maskt": 0,
                    "palette": palette}
            width, height, rgba = upload(fmt, siz, slot, tile, data, tlut, 1.0, 1.0)
            cases.append({"fmt": fmt, "siz": siz, "load": {"kind": "none"}, "slot": slot, "tile": tile,
                          "tlut": tlut.hex(), "texels": data.hex(),
                          "expect": {"width": width, "height": height, "rgba": rgba.hex()}})
    return cases


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    cases = edge_cases() + [make_case(rng, i) for i in range(count)]
    json.dump(cases, sys.stdout)


if __name__ == "__main__":
    main()
