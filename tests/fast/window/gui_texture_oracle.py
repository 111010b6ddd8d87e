"""Decodes Nintendo 64 texels to 8-bit RGBA, written from the formats' bit
layouts: the independent decoder the GUI's textures are checked against.

Reads a JSON list of {type, width, height, flags, data, palette, tint} (bytes
as hex) from the file named on the command line and prints a JSON list of the
RGBA results as hex (null for an image that is refused)."""
import json
import sys


def rgba5551(value):
    return [((value >> 11) & 31) * 255 // 31, ((value >> 6) & 31) * 255 // 31,
            ((value >> 1) & 31) * 255 // 31, 255 if value & 1 else 0]


def texels(data, bits, count):
    if bits == 4:
        return [(data[i // 2] >> 4) if i % 2 == 0 else (data[i // 2] & 15) for i in range(count)]
    step = bits // 8
    return [int.from_bytes(data[i * step:(i + 1) * step], 'big') for i in range(count)]


def decode(case):
    kind, flags = case['type'], case['flags']
    count = case['width'] * case['height']
    data, palette = bytes.fromhex(case['data']), bytes.fromhex(case['palette'])
    if flags & 1:
        if kind == 4 or len(data) < count * 4:
            return None
        return list(data[:count * 4])
    bits = {1: 32, 2: 16, 3: 4, 5: 4, 6: 8, 7: 4, 8: 8, 9: 16}.get(kind)
    if bits is None or len(data) * 8 < count * bits:
        return None
    out = []
    for t in texels(data, bits, count):
        if kind == 1:
            out += [t >> 24, (t >> 16) & 255, (t >> 8) & 255, t & 255]
        elif kind == 2:
            out += rgba5551(t)
        elif kind == 3:
            if 2 * t + 2 > len(palette):
                return None
            out += rgba5551(int.from_bytes(palette[2 * t:2 * t + 2], 'big'))
        elif kind == 5:
            out += [t * 17] * 4
        elif kind == 6:
            out += [t] * 4
        elif kind == 7:
            i = (t >> 1) * 255 // 7
            out += [i, i, i, 255 if t & 1 else 0]
        elif kind == 8:
            out += [(t >> 4) * 17] * 3 + [(t & 15) * 17]
        else:
            out += [t >> 8] * 3 + [t & 255]
    return out


def tint(pixels, factors):
    return [min(255, max(0, int(v * factors[i % 4]))) for i, v in enumerate(pixels)]


cases = json.load(open(sys.argv[1]))
results = []
for case in cases:
    pixels = decode(case)
    results.append(None if pixels is None else bytes(tint(pixels, case['tint'])).hex())
print(json.dumps(results))
