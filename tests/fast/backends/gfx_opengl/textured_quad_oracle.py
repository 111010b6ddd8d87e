#!/usr/bin/python3
"""Where a textured quad's texels land in the window, from the numpy oracles.

A quad of two triangles, tilted away in perspective and unlit, samples a
32 x 32 texture of 8 x 8 blocks of distinct colours (point sampled, wrapped).
The vertex records come from triangle_oracle.py (clip-space position and
texture coordinates); this script rasterises them itself: for pixel centres
well inside a triangle it interpolates the coordinates with perspective and
names the block colour there. Pixels near a triangle edge or a block border
are left out, so sub-texel rounding cannot decide a probe.

Usage: textured_quad_oracle.py WIDTH HEIGHT
Prints JSON: the scene, the texels (RGBA bytes, rows top first) and the
probes [x, row from the bottom, r, g, b].
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import geometry_oracle as geo  # noqa: E402
import triangle_oracle as tri  # noqa: E402

SIZE = 32
BLOCK = 8


def block_colour(bx, by):
    k = by * (SIZE // BLOCK) + bx
    return [(k * 67 + 30) % 256, (k * 151 + 90) % 256, (k * 37 + 200) % 256]


def texels():
    out = []
    for y in range(SIZE):
        for x in range(SIZE):
            out += block_colour(x // BLOCK, y // BLOCK) + [255]
    return out


def scene():
    mv = np.identity(4)
    mv[3] = [0, 0, -420, 1]
    st = SIZE << 5
    corners = [((-150, -110, -100), (0, st)), ((150, -110, 100), (st, st)), ((150, 110, 100), (st, 0)),
               ((-150, 110, -100), (0, 0))]
    vertices = [geo.vertex_record(pos, uv, rgba=[255, 255, 255, 255]) for pos, uv in corners]
    return {
        "name": "textured quad",
        "projection": geo.pack_mtx(geo.perspective(1.0, 4 / 3, 10, 1000)),
        "modelview": geo.pack_mtx(mv),
        "mode": 0, "lights": [geo.light_record((0, 0, 0))], "num_lights": 1,
        "lookat": [geo.light_record((0, 0, 0), (0, 127, 0)), geo.light_record((0, 0, 0), (127, 0, 0))],
        "fog": [0, 0], "tex_scale": [0xFFFF, 0xFFFF], "vertices": vertices,
        "load": {"kind": "block", "siz": 3, "image_width": 1, "lrs": SIZE * SIZE - 1},
        "tile": {"siz": 3, "line": SIZE // 4, "uls": 0, "ult": 0, "lrs": (SIZE - 1) * 4, "lrt": (SIZE - 1) * 4,
                 "cms": 0, "cmt": 0, "masks": 5, "maskt": 5, "shifts": 0, "shiftt": 0},
        # colour and alpha: (0 - 0) * 0 + texel 0
        "combine": [tri.ZERO, tri.ZERO, tri.ZERO, tri.TEXEL0, tri.A_ZERO, tri.A_ZERO, tri.A_ZERO, tri.A_TEXEL0] * 2,
        "other_mode": [0, 0],
        # OpenGL: depth from -1, the window's rows bottom up
        "clip": [False, False],
        "inputs": [],
        "triangles": [[0, 1, 2], [0, 2, 3]],
        "colors": {"prim": [0] * 4, "env": [0] * 4, "fog": [0] * 4, "blend": [0] * 4, "prim_lod": 0},
    }


def probes(s, floats, width, height):
    out = []
    per_vertex = 6  # position, then u and v
    for t in range(len(s["triangles"])):
        rec = np.array(floats[t * 3 * per_vertex:(t + 1) * 3 * per_vertex]).reshape(3, per_vertex)
        w = rec[:, 3]
        # window position of each vertex, OpenGL rows
        px = (rec[:, 0] / w + 1) / 2 * width
        py = (rec[:, 1] / w + 1) / 2 * height
        area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0])
        for row in range(height):
            for x in range(width):
                cx, cy = x + 0.5, row + 0.5
                lam = []
                for i in range(3):
                    j, k = (i + 1) % 3, (i + 2) % 3
                    edge = (px[k] - px[j]) * (cy - py[j]) - (cx - px[j]) * (py[k] - py[j])
                    length = np.hypot(px[k] - px[j], py[k] - py[j])
                    lam.append((edge / area, edge / length * np.sign(area)))
                if any(distance < 1.5 for _, distance in lam):
                    continue
                b = np.array([l for l, _ in lam]) / w
                u = float(b @ rec[:, 4] / b.sum()) * SIZE
                v = float(b @ rec[:, 5] / b.sum()) * SIZE
                if not (1.0 < u % BLOCK < BLOCK - 1.0 and 1.0 < v % BLOCK < BLOCK - 1.0):
                    continue
                colour = block_colour(int(u % SIZE) // BLOCK, int(v % SIZE) // BLOCK)
                out.append([x, row] + colour)
    return out


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    s = scene()
    s["expected"] = geo.expected(s, width, height)
    floats, _ = tri.records(s)
    s["probes"] = probes(s, floats, width, height)
    s["texels"] = texels()
    del s["expected"]
    print(json.dumps(s))


if __name__ == "__main__":
    main()
