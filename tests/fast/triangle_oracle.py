#!/usr/bin/python3
"""An independent model of the vertex records of textured, lit triangles.

Builds on the vertex model of geometry_oracle.py: each scene is a geometry
scene (matrices, lights, vertices) plus the rasteriser state of one draw (a
texture load, a render tile, colours, a combine mode, other modes, the
renderer's clip conventions) and a list of triangles. The expected floats of
every vertex of every triangle follow the record the shader programs read:
position, texture coordinates (shift, tile origin, filtering, wrap size and
clamp), fog colour, then each numbered combiner input. Each float comes with
the tolerance the float32 pipeline needs.

Usage: triangle_oracle.py WIDTH HEIGHT
"""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import geometry_oracle as geo  # noqa: E402

G_LIGHTING = 0x20000
G_FOG = 0x10000

# Public combiner and blender values (gbi.h).
TEXEL0, SHADE, ENVIRONMENT, LOD_FRACTION, ZERO = 1, 4, 5, 13, 31
A_TEXEL0, A_PRIMITIVE, A_SHADE, A_ENVIRONMENT, A_PRIM_LOD_FRAC, A_ZERO = 1, 3, 4, 5, 6, 7
AA_EN, Z_CMP, IM_RD, CVG_DST_WRAP, CLR_ON_CVG, FORCE_BL, ZMODE_XLU = 0x8, 0x10, 0x40, 0x100, 0x80, 0x4000, 0x800
XLU_SURF2 = AA_EN | Z_CMP | IM_RD | CVG_DST_WRAP | CLR_ON_CVG | FORCE_BL | ZMODE_XLU | (1 << 20)
FOG_SHADE_A = (3 << 30) | (2 << 26)
BLEND_SHADE_A = (2 << 30) | (2 << 26)  # blend colour weighted by the shade alpha
TF_BILERP, TF_AVERAGE, TL_LOD = 2 << 12, 3 << 12, 1 << 16
BYTES = {0: 0.5, 1: 1, 2: 2, 3: 4}


def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def texture_size(load, tile):
    """The texels a coordinate of 1.0 spans, the tile's texels and the clamp flags."""
    siz = tile["siz"]
    if load["kind"] == "block":
        # A block has no rows of its own: the tile's line gives them (32-bit
        # texels are counted as two 16-bit halves in a tile line).
        line = tile["line"] * 8 * (2 if siz == 3 else 1)
        total = int((load["lrs"] + 1) * BYTES[load["siz"]])
    else:
        uls, ult, lrs, lrt = load["rect"]
        line = int(((lrs - uls) // 4 + 1) * BYTES[load["siz"]])
        total = line * ((lrt - ult) // 4 + 1)
    height = total // line
    width = int(line / BYTES[siz])
    tw = round_half_away((tile["lrs"] - tile["uls"] + 4) / 4) if tile["lrs"] > tile["uls"] else 0
    th = round_half_away((tile["lrt"] - tile["ult"] + 4) / 4) if tile["lrt"] > tile["ult"] else 0
    area = tw * th
    oversized = area != 0 and area < width * height < area * 13 / 8
    if tile["masks"] and width > (1 << tile["masks"]) >= tw:
        width = 1 << tile["masks"]
    if tile["maskt"] and height > (1 << tile["maskt"]) >= th:
        height = 1 << tile["maskt"]
    if (oversized or tile["cms"] & 2) and 0 < tw < width:
        width = tw
    if (oversized or tile["cmt"] & 2) and 0 < th < height:
        height = th
    clamp_s = bool(tile["cms"] & 2) and (bool(tile["cms"] & 1) or width != tw)
    clamp_t = bool(tile["cmt"] & 2) and (bool(tile["cmt"] & 1) or height != th)
    return width, height, tw, th, clamp_s, clamp_t


def shift_factor(shift):
    if shift == 0:
        return 1.0
    return 2.0 ** -shift if shift <= 10 else 2.0 ** (16 - shift)


def records(s):
    """Expected floats and tolerances of every vertex of the scene's triangles."""
    width, height, tw, th, clamp_s, clamp_t = texture_size(s["load"], s["tile"])
    tile = s["tile"]
    h, l = s["other_mode"]
    linear = (h & 0x3000) != 0
    fog = (l >> 30) >= 2
    fog_from_blend = (l >> 30) == 2
    z01, invert_y = s["clip"]
    colors = s["colors"]
    floats, tolerances = [], []

    def put(value, tolerance):
        floats.append(float(value))
        tolerances.append(float(tolerance))

    for tri in s["triangles"]:
        first_w = s["expected"][tri[0]]["xyzw"][3]
        lod = 255
        if h & TL_LOD:
            lod = math.trunc(min(1.0, max(0.0, (first_w - 3000) / 3000)) * 255)
        for index in tri:
            e = s["expected"][index]
            x, y, z, w = e["xyzw"]
            for value in (x, -y if invert_y else y, (z + w) / 2 if z01 else z, w):
                put(value, 1e-4 * (1 + abs(value)))
            fs, ft = shift_factor(tile["shifts"]), shift_factor(tile["shiftt"])
            half = 0.5 if linear else 0.0
            u = (e["uv"][0] / 32 * fs - tile["uls"] / 4 + half) / width
            v = (e["uv"][1] / 32 * ft - tile["ult"] / 4 + half) / height
            # The loaded coordinate may differ by one unit after its scale.
            put(u, fs / 32 / width + 1e-5)
            put(v, ft / 32 / height + 1e-5)
            if clamp_s:
                put((tw - 0.5) / width, 1e-6)
            if clamp_t:
                put((th - 0.5) / height, 1e-6)
            r, g, b, a = e["rgba"]
            colour_tolerance = 1.01 / 255
            if fog:
                rgb = colors["blend"][:3] if fog_from_blend else colors["fog"][:3]
                for c in rgb:
                    put(c / 255, 1e-6)
                if fog_from_blend:
                    put(colors["fog"][3] / 255, 1e-6)
                else:
                    put(a / 255, colour_tolerance)
            sources = {
                "shade": ((r, g, b, a), colour_tolerance),
                "prim": (colors["prim"], 1e-6),
                "env": (colors["env"], 1e-6),
                "lod": ((lod,) * 4, colour_tolerance),
                "prim_lod": ((colors["prim_lod"],) * 4, 1e-6),
                "zero": ((0, 0, 0, 0), 1e-6),
            }
            for colour_source, alpha_source in s["inputs"]:
                rgba, tolerance = sources[colour_source]
                for c in rgba[:3]:
                    put(c / 255, tolerance)
                # The shade's alpha holds the fog factor under fog from the fog colour.
                if alpha_source == "shade" and fog and not fog_from_blend:
                    put(1.0, 1e-6)
                else:
                    rgba, tolerance = sources[alpha_source]
                    put(rgba[3] / 255, tolerance)
    return floats, tolerances


def drawn_triangles(expected):
    """Triangles no clip plane rejects, of vertices whose clip flags are certain."""
    out = []
    for tri in [(0, 1, 2), (3, 4, 5), (6, 7, 8), (9, 10, 11), (12, 13, 14), (15, 0, 7), (2, 9, 13), (4, 11, 6)]:
        rows = [expected[i] for i in tri]
        if all(r["clip_certain"] == 0x2F for r in rows) and not (rows[0]["clip"] & rows[1]["clip"] & rows[2]["clip"]):
            out.append(list(tri))
    return out


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(104)
    red = geo.light_record((200, 20, 10), (90, -60, 30))
    blue = geo.light_record((10, 40, 220), (-20, 100, -50))
    amb = geo.light_record((40, 30, 20))
    common_colors = {"prim": [10, 20, 30, 40], "env": [50, 60, 70, 80], "fog": [30, 60, 90, 200],
                     "blend": [5, 250, 128, 1], "prim_lod": 77}

    modulated = geo.scene(rng, "lit, modulated, fogged, block load", G_LIGHTING | G_FOG, [red, blue, amb], 3,
                          fog=(3000, -2800), tex_scale=(0x8000, 0x8000))
    modulated.update({
        "load": {"kind": "block", "siz": 2, "image_width": 1, "lrs": 32 * 32 - 1},
        "tile": {"siz": 2, "line": 8, "uls": 8, "ult": 4, "lrs": 84, "lrt": 96, "cms": 3, "cmt": 1, "masks": 0,
                 "maskt": 0, "shifts": 1, "shiftt": 14},
        "combine": [TEXEL0, ZERO, SHADE, ZERO, A_TEXEL0, A_ZERO, A_SHADE, A_ZERO] * 2,
        "other_mode": [TF_BILERP, FOG_SHADE_A | XLU_SURF2],
        "clip": [True, False],
        "inputs": [["shade", "shade"]],
    })

    blended = geo.scene(rng, "two inputs, tile load, point sampled, y inverted", G_LIGHTING, [red, amb], 2,
                        tex_scale=(0xFFFF, 0x4000))
    blended.update({
        "load": {"kind": "tile", "siz": 2, "image_width": 64, "rect": [0, 0, 60, 28]},
        "tile": {"siz": 2, "line": 4, "uls": 0, "ult": 0, "lrs": 60, "lrt": 36, "cms": 0, "cmt": 2, "masks": 4,
                 "maskt": 0, "shifts": 0, "shiftt": 0},
        "combine": [ENVIRONMENT, SHADE, TEXEL0, SHADE, A_ENVIRONMENT, A_ZERO, A_PRIMITIVE, A_ZERO] * 2,
        "other_mode": [0, (1 << 22) | XLU_SURF2],
        "clip": [False, True],
        "inputs": [["env", "env"], ["shade", "prim"]],
    })

    far = geo.scene(rng, "LOD fraction and fog from the blend colour", G_LIGHTING | G_FOG, [blue, amb], 2,
                    fog=(20000, -19800), tex_scale=(0x4000, 0xFFFF))
    # Far away, for a LOD fraction between 0 and 1.
    mv = geo.unpack_mtx(far["modelview"])
    mv[3] = [20, -10, -4500, 1]
    far["modelview"] = geo.pack_mtx(mv)
    far["projection"] = geo.pack_mtx(geo.perspective(1.0, 4 / 3, 10, 10000))
    far.update({
        "load": {"kind": "block", "siz": 3, "image_width": 1, "lrs": 16 * 16 - 1},
        "tile": {"siz": 3, "line": 4, "uls": 0, "ult": 0, "lrs": 60, "lrt": 60, "cms": 0, "cmt": 0, "masks": 4,
                 "maskt": 4, "shifts": 11, "shiftt": 3},
        "combine": [TEXEL0, ENVIRONMENT, LOD_FRACTION, SHADE, A_SHADE, A_ZERO, A_PRIM_LOD_FRAC, A_ZERO] * 2,
        "other_mode": [TL_LOD | TF_AVERAGE, BLEND_SHADE_A | XLU_SURF2],
        "clip": [True, False],
        "inputs": [["env", "shade"], ["lod", "prim_lod"], ["shade", "zero"]],
    })

    scenes = [modulated, blended, far]
    for s in scenes:
        s["colors"] = common_colors
        s["expected"] = geo.expected(s, width, height)
        s["triangles"] = drawn_triangles(s["expected"])
        s["floats"], s["tolerances"] = records(s)
    print(json.dumps(scenes))


if __name__ == "__main__":
    main()
