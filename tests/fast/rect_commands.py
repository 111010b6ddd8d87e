#!/usr/bin/env python3
"""Rectangle commands encoded from the public macro layouts, apart from the
runtime, with what a one-cycle draw of each must leave in the rectangle
vertices: corners in normalised coordinates of a 320 x 240 screen shown at
4:3, and texture coordinates in S10.5. Prints a JSON list of cases."""
import json
import struct

F3DEX2_RDPHALF_1, F3DEX2_RDPHALF_2 = 0xE1, 0xF1
G_TEXRECT, G_TEXRECTFLIP, G_FILLRECT = 0xE4, 0xE5, 0xF6
G_TEXRECT_WIDE, G_FILLWIDERECT, G_IMAGERECT = 0x37, 0x38, 0x3C
NATIVE_W, NATIVE_H = 320, 240


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def u12(v):
    return v & 0xFFF


def u16(v):
    return v & 0xFFFF


def u24(v):
    return v & 0xFFFFFF


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def ndc(ulx, uly, lrx, lry):
    # quarter pixels over half the screen, minus one; y grows upwards
    hw, hh = (NATIVE_W >> 1) * 4, (NATIVE_H >> 1) * 4
    return [f32(ulx / hw - 1), f32(1 - uly / hh), f32(lrx / hw - 1), f32(1 - lry / hh)]


def texrect(xl, yl, xh, yh, tile, s, t, dsdx, dtdy, flip):
    # gsSPTextureRectangle / gsSPTextureRectangleFlip (F3DEX2 half-words)
    op = G_TEXRECTFLIP if flip else G_TEXRECT
    words = [[(op << 24) | (u12(xh) << 12) | u12(yh), ((tile & 7) << 24) | (u12(xl) << 12) | u12(yl)],
             [F3DEX2_RDPHALF_1 << 24, (u16(s) << 16) | u16(t)],
             [F3DEX2_RDPHALF_2 << 24, (u16(dsdx) << 16) | u16(dtdy)]]
    return words


def expected_texture(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip):
    width, height = s16(lrx - ulx), s16(lry - uly)
    if flip:
        s1 = (s * 128 - dsdx * height) >> 7
        t1 = (t * 128 - dtdy * width) >> 7
    else:
        s1 = (s * 128 + dsdx * width) >> 7
        t1 = (t * 128 + dtdy * height) >> 7
    return {"corners": ndc(ulx, uly, lrx, lry), "tile": tile, "uv64": [s, t], "uv66": [s1, t1]}


cases = []
for (xl, yl, xh, yh, tile, s, t, dsdx, dtdy) in [
        (40, 40, 200, 120, 0, 0, 0, 1024, 1024),
        (4, 8, 1276, 956, 3, 32 * 5, 32 * 7, 2048, 512),
        (100, 60, 164, 92, 7, -64, -32, -1024, 1024),
        (0, 0, 4095, 4095, 5, 0x7FFF, -0x8000, 0x7FFF, -0x8000)]:
    for flip in (False, True):
        cases.append({"name": f"texrect{'flip' if flip else ''} {xl},{yl}-{xh},{yh} tile {tile}",
                      "words": texrect(xl, yl, xh, yh, tile, s, t, dsdx, dtdy, flip),
                      **expected_texture(xl, yl, xh, yh, tile, s16(s), s16(t), s16(dsdx), s16(dtdy), flip)})

# G_TEXRECT_WIDE: the lower-right corner and tile in the first command, the
# upper-left in the second (24-bit signed each), s, t and steps in the third.
for (ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy) in [
        (-400, -8, 5000, 1000, 2, 16, 48, 1024, 2048),
        (0x800000, 8, 100, 0x7FFFFF, 6, -32, 0, 512, -512)]:
    words = [[(G_TEXRECT_WIDE << 24) | u24(lrx), ((tile & 7) << 24) | u24(lry)],
             [u24(ulx), u24(uly)],
             [(u16(s) << 16) | u16(t), (u16(dsdx) << 16) | u16(dtdy)]]
    sx = lambda v: (v & 0xFFFFFF) - 0x1000000 if v & 0x800000 else v & 0xFFFFFF
    cases.append({"name": f"texrect wide {ulx},{uly}-{lrx},{lry}", "words": words,
                  **expected_texture(sx(ulx), sx(uly), sx(lrx), sx(lry), tile, s16(s), s16(t), s16(dsdx),
                                     s16(dtdy), False)})

# gsDPFillRectangle (pixels, the lower-right corner in the first word) and G_FILLWIDERECT.
for (ulx, uly, lrx, lry) in [(10, 20, 30, 40), (0, 0, 1023, 1023)]:
    words = [[(G_FILLRECT << 24) | (u12(lrx << 2) << 12) | u12(lry << 2), (u12(ulx << 2) << 12) | u12(uly << 2)]]
    cases.append({"name": f"fillrect {ulx},{uly}-{lrx},{lry}", "words": words,
                  "corners": ndc(ulx * 4, uly * 4, lrx * 4, lry * 4)})
for (ulx, uly, lrx, lry) in [(-4000, -12, 9000, 2000)]:
    words = [[(G_FILLWIDERECT << 24) | u24(lrx), u24(lry)], [u24(ulx), u24(uly)]]
    cases.append({"name": f"fillwiderect {ulx},{uly}-{lrx},{lry}", "words": words,
                  "corners": ndc(ulx, uly, lrx, lry)})

# G_IMAGERECT: tile, image width and height; the upper-left corner with s0
# and t0; the lower-right corner with s1 and t1 (whole texels).
for (tile, w, h, ulx, uly, s0, t0, lrx, lry, s1, t1) in [(4, 64, 32, 8, 12, 2, 3, 648, 332, 60, 30),
                                                          (1, 300, 200, -40, -20, 0, 0, 1320, 980, 300, 200)]:
    words = [[(G_IMAGERECT << 24) | (tile & 7), (u16(w) << 16) | u16(h)],
             [(u16(ulx) << 16) | u16(uly), (u16(s0) << 16) | u16(t0)],
             [(u16(lrx) << 16) | u16(lry), (u16(s1) << 16) | u16(t1)]]
    cases.append({"name": f"imagerect tile {tile}", "words": words, "corners": ndc(ulx, uly, lrx, lry),
                  "image": {"tile": tile, "width": w, "height": h}, "uv64": [s0 * 32, t0 * 32],
                  "uv66": [s1 * 32, t1 * 32]})

print(json.dumps(cases))
