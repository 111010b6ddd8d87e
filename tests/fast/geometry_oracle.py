#!/usr/bin/python3
"""An independent model of the vertex pipeline, in numpy (float64).

Writes scenes as JSON: the raw inputs the interpreter is given (fixed-point
matrices as their 16 stored words, 16-byte light and vertex records, the mode
bits, fog factors and texture scales) and, per vertex, what the loaded vertex
must hold. The matrices are built as floats, packed into the fixed-point
layout here and decoded back from those words by this script alone.

Usage: geometry_oracle.py WIDTH HEIGHT
"""
import json
import math
import struct
import sys

import numpy as np

G_FOG = 0x10000
G_LIGHTING = 0x20000
G_TEXTURE_GEN = 0x40000
G_TEXTURE_GEN_LINEAR = 0x80000
G_LIGHTING_POSITIONAL = 0x400000


def pack_mtx(m):
    """Float 4x4 -> the 16 stored words: integer halves, then fractions."""
    fixed = [int(math.floor(v * 65536.0)) & 0xFFFFFFFF for v in np.asarray(m).reshape(16)]
    ints = [((fixed[2 * i] >> 16) << 16) | (fixed[2 * i + 1] >> 16) for i in range(8)]
    fracs = [((fixed[2 * i] & 0xFFFF) << 16) | (fixed[2 * i + 1] & 0xFFFF) for i in range(8)]
    return [struct.unpack("<i", struct.pack("<I", w))[0] for w in ints + fracs]


def unpack_mtx(words):
    u = [w & 0xFFFFFFFF for w in words]
    out = np.zeros(16)
    for k in range(16):
        whole, frac = u[k // 2], u[8 + k // 2]
        if k % 2 == 0:
            value = (whole & 0xFFFF0000) | (frac >> 16)
        else:
            value = ((whole & 0xFFFF) << 16) | (frac & 0xFFFF)
        out[k] = struct.unpack("<i", struct.pack("<I", value))[0] / 65536.0
    return out.reshape(4, 4)


def light_record(color, direction=(0, 0, 0), kc=0, kl=0, kq=0, pos=None):
    if pos is None:
        return list(struct.pack("<BBBBBBBBbbbB", *color, kc, *color, kl, *direction, 0)) + [kq, 0, 0, 0]
    return list(struct.pack("<BBBBBBBBhhhBB", *color, kc, *color, kl, *pos, kq, 0))


def vertex_record(pos, st, rgba=None, normal=None, alpha=255):
    if normal is not None:
        return list(struct.pack("<hhhHhhbbbB", *pos, 0, *st, *normal, alpha))
    return list(struct.pack("<hhhHhhBBBB", *pos, 0, *st, *rgba))


def signed16(v):
    return ((v + 0x8000) & 0xFFFF) - 0x8000


def direction_in_model_space(mv, d):
    v = mv[:3, :3] @ (np.array(d, dtype=float) / 127.0)
    n = np.linalg.norm(v)
    return v / n if n > 0 else v


def expected(scene, width, height):
    P = unpack_mtx(scene["projection"])
    MV = unpack_mtx(scene["modelview"])
    MP = MV @ P
    mode = scene["mode"]
    lights = [bytes(r) for r in scene["lights"]]
    num = scene["num_lights"]
    scale_s, scale_t = scene["tex_scale"]
    fog_mul, fog_offset = scene["fog"]
    aspect = (4.0 / 3.0) / (width / height)
    lookat = [direction_in_model_space(MV, struct.unpack("<8xbbb", bytes(r[:11]))) for r in scene["lookat"]]
    rows = []
    for raw in scene["vertices"]:
        x, y, z, _flag, s0, t0 = struct.unpack("<hhhHhh", bytes(raw[:12]))
        pos = np.array([x, y, z, 1.0])
        X, Y, Z, W = pos @ MP
        X *= aspect
        s = (s0 * scale_s) >> 16
        t = (t0 * scale_t) >> 16
        if mode & G_LIGHTING:
            n = np.array(struct.unpack("<bbb", bytes(raw[12:15])), dtype=float)
            mvpos = (pos @ MV)[:3]
            amb = lights[num - 1]
            rgb = [amb[0], amb[1], amb[2]]
            for i in range(num - 1):
                rec = lights[i]
                if (mode & G_LIGHTING_POSITIONAL) and rec[3] != 0:
                    lpos = np.array(struct.unpack("<hhh", rec[8:14]), dtype=float)
                    d = lpos - mvpos
                    q = d[0] ** 2 + d[1] ** 2 + 2 * d[2] ** 2
                    c = np.clip((MV[:3, :3] @ d) * 4.0 / q, -1, 1)
                    dot = float(np.clip(c @ n, -1, 1))
                    D = math.floor(math.sqrt(q))
                    intensity = dot / (1 + (rec[14] * D * D * 0.125 + 2 * rec[7] * D) / 65535.0)
                else:
                    coeff = direction_in_model_space(MV, struct.unpack("<bbb", rec[8:11]))
                    intensity = float(n @ coeff) / 127.0
                if intensity > 0:
                    rgb = [math.trunc(rgb[k] + rec[k] * intensity) for k in range(3)]
            rgb = [min(255, v) for v in rgb]
            if mode & G_TEXTURE_GEN:
                a0 = float(np.clip((n @ lookat[0]) / 127.0, -1, 1))
                a1 = float(np.clip((n @ lookat[1]) / 127.0, -1, 1))
                if mode & G_TEXTURE_GEN_LINEAR:
                    fs, ft = math.acos(-a0) / (2 * math.pi), math.acos(-a1) / (2 * math.pi)
                else:
                    fs, ft = (a0 + 1) / 4, (a1 + 1) / 4
                s, t = math.trunc(scale_s * fs), math.trunc(scale_t * ft)
        else:
            rgb = list(raw[12:15])
        if mode & G_FOG:
            w = 0.001 if abs(W) < 0.001 else W
            r = 1.0 / w
            if r < 0:
                r = 32767.0
            alpha = math.trunc(min(255.0, max(0.0, r * Z * fog_mul + fog_offset)))
        else:
            alpha = raw[15]
        clip = 0
        certain = 0
        for bit, a, b in ((1, -W, X), (2, X, W), (4, -W, Y), (8, Y, W), (0x20, Z, W)):
            # bit set when a > b... written as "b < a" for the lower bounds
            if bit in (1, 4):
                hit = b < a
            else:
                hit = a > b
            if hit:
                clip |= bit
            if abs(a - b) > 1e-3 * (1 + abs(W)):
                certain |= bit
        rows.append({"xyzw": [X, Y, Z, W], "uv": [signed16(s), signed16(t)], "rgba": rgb + [alpha],
                     "clip": clip, "clip_certain": certain})
    return rows


def perspective(fovy, aspect, near, far):
    f = 1.0 / math.tan(fovy / 2)
    m = np.zeros((4, 4))
    m[0, 0] = f / aspect
    m[1, 1] = f
    m[2, 2] = (far + near) / (near - far)
    m[2, 3] = -1.0
    m[3, 2] = 2 * far * near / (near - far)
    return m


def modelview(rng, scale):
    a, b = rng.uniform(-math.pi, math.pi, 2)
    rx = np.array([[1, 0, 0, 0], [0, math.cos(a), math.sin(a), 0], [0, -math.sin(a), math.cos(a), 0], [0, 0, 0, 1]])
    ry = np.array([[math.cos(b), 0, -math.sin(b), 0], [0, 1, 0, 0], [math.sin(b), 0, math.cos(b), 0], [0, 0, 0, 1]])
    m = rx @ ry * scale
    m[3] = [rng.uniform(-50, 50), rng.uniform(-50, 50), rng.uniform(-600, -300), 1]
    return m


def scene(rng, name, mode, lights, num, fog=(0, 0), tex_scale=(0xFFFF, 0xFFFF), lit=None, scale=1.0):
    mv = modelview(rng, scale)
    vertices = []
    for i in range(16):
        pos = [int(v) for v in rng.integers(-200, 200, 3)]
        st = [int(v) for v in rng.integers(-32768, 32767, 2)]
        if i == 0:
            st = [32767, -32768]
        if mode & G_LIGHTING:
            normal = [int(v) for v in rng.integers(-127, 127, 3)]
            vertices.append(vertex_record(pos, st, normal=normal, alpha=int(rng.integers(0, 255))))
        else:
            vertices.append(vertex_record(pos, st, rgba=[int(v) for v in rng.integers(0, 255, 4)]))
    lookat = [light_record((0, 0, 0), (0, 127, 0)), light_record((0, 0, 0), (127, 0, 0))]
    if lit:
        lookat = [light_record((0, 0, 0), lit[0]), light_record((0, 0, 0), lit[1])]
    return {"name": name, "projection": pack_mtx(perspective(1.0, 4 / 3, 10, 1000)), "modelview": pack_mtx(mv),
            "mode": mode, "lights": lights, "num_lights": num, "lookat": lookat, "fog": list(fog),
            "tex_scale": list(tex_scale), "vertices": vertices}


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(64)
    white = light_record((255, 255, 255), (0, 0, 127))
    amb = light_record((40, 30, 20))
    red = light_record((200, 20, 10), (90, -60, 30))
    blue = light_record((10, 40, 220), (-20, 100, -50))
    point = light_record((180, 160, 140), kc=8, kl=20, kq=3, pos=(30, -40, -400))
    scenes = [
        scene(rng, "unlit", 0, [amb], 1, tex_scale=(0x8000, 0xFFFF)),
        scene(rng, "unlit fog", G_FOG, [amb], 1, fog=(1200, -700)),
        scene(rng, "two directional lights", G_LIGHTING, [red, blue, amb], 3, scale=0.9),
        scene(rng, "ambient only", G_LIGHTING | G_FOG, [amb], 1, fog=(-300, 400)),
        scene(rng, "positional and directional", G_LIGHTING | G_LIGHTING_POSITIONAL, [point, white, amb], 3),
        scene(rng, "positional bit with directional lights", G_LIGHTING | G_LIGHTING_POSITIONAL, [red, amb], 2),
        scene(rng, "texture generation", G_LIGHTING | G_TEXTURE_GEN, [red, amb], 2, tex_scale=(0x7C0, 0x7C0),
              lit=((0, 127, 0), (127, 0, 0))),
        scene(rng, "linear texture generation", G_LIGHTING | G_TEXTURE_GEN | G_TEXTURE_GEN_LINEAR, [blue, amb], 2,
              tex_scale=(0xFC0, 0x7C0), lit=((10, 100, -40), (90, 0, 60))),
    ]
    for s in scenes:
        s["expected"] = expected(s, width, height)
    print(json.dumps(scenes))


if __name__ == "__main__":
    main()
