#!/usr/bin/python3
"""The corpus of whole display lists: small scenes, one or more per microcode,
as a game port stores them. Binary lists (and their matrices, vertices and
lights) are written with struct, XML lists with xml.etree, all into a K2A made
with zipfile. Prints as JSON the entries: name, root list path, microcode.

The commands come from an encoder of its own, written from the public macro
layouts (gbi.h) and the runtime's extended commands; resources are named by
path hash (binary lists) or by path (XML lists).

Usage: make_corpus.py ARCHIVE TYPES_JSON
TYPES_JSON maps "dl", "xml", "mtx", "vtx", "tex" and "light" to the type codes the
test registered its readers under, and "xml_name" to the XML list's type name.
"""
import json
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, __file__.rsplit("/", 2)[0] + "/kit")
sys.path.insert(0, __file__.rsplit("/", 2)[0])
from path_hash import path_hash  # noqa: E402
import geometry_oracle  # noqa: E402

F3D, F3D_ALT, F3DEX, F3DEX_ALT, F3DEX2, S2DEX = range(6)


def sh(v, s, w):
    return (v & ((1 << w) - 1)) << s


def f3d_family(u):
    return u <= F3DEX_ALT


# --- Resources ---------------------------------------------------------------

def header(type_code, version=0):
    head = bytes([0, 0, 0, 0]) + struct.pack("<IiQ", type_code, version, 0x0102030405060708)
    return head + bytes(64 - len(head))


def mtx(rows):
    """guMtxF2L: s15.16 elements, integer halves in words 0-7, fractions in 8-15."""
    ints, fracs = [0] * 8, [0] * 8
    for k in range(16):
        fixed = int(round(rows[k // 4][k % 4] * 65536)) & 0xFFFFFFFF
        half = 16 if k % 2 == 0 else 0
        ints[k // 2] |= (fixed >> 16) << half
        fracs[k // 2] |= (fixed & 0xFFFF) << half
    return struct.pack("<16I", *(ints + fracs))


def diag(s, w=1.0):
    return [[s, 0, 0, 0], [0, s, 0, 0], [0, 0, s, 0], [0, 0, 0, w]]


def translate(x, y, z):
    return [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [x, y, z, 1]]


def vtx_file(vertices):
    body = struct.pack("<I", len(vertices))
    for x, y, z, s, t, r, g, b, a in vertices:
        body += struct.pack("<hhhHhhBBBB", x, y, z, 0, s, t, r, g, b, a)
    return body


# A square of side 128 around the origin, a colour per corner.
QUAD = [(-64, -64, 0, 0, 0, 255, 0, 0, 255), (64, -64, 0, 1024, 0, 0, 255, 0, 255),
        (64, 64, 0, 1024, 1024, 0, 0, 255, 255), (-64, 64, 0, 0, 1024, 255, 255, 255, 128)]
# The same square facing the viewer, normals in the colour bytes (lit).
LIT = [(-64, -64, -10, 0, 0, 0, 0, 127, 255), (64, -64, -10, 0, 0, 0, 0, 127, 255),
       (64, 64, -10, 0, 0, 90, 0, 90, 255), (-64, 64, -10, 0, 0, 0, 90, 90, 255)]
# Light: colour, copy, direction (toward the viewer); the ambient light after it.
SUN = bytes([200, 100, 50, 0, 200, 100, 50, 0, 0, 0, 127, 0, 0, 0, 0, 0])
AMBIENT = bytes([20, 20, 40, 0, 20, 20, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0])


# --- Commands ------------------------------------------------------------------

def hash_pair(path):
    h = path_hash(path.encode())
    return (h >> 32, h & 0xFFFFFFFF)


def end(u):
    return [(sh(0xB8 if f3d_family(u) else 0xDF, 24, 8), 0)]


def mtx_kva(u, path, params):
    """G_MTX_KVA: the parameter bits as the microcode's G_MTX stores them."""
    if u == F3DEX2:
        w0 = sh(0x36, 24, 8) | 0x380000 | sh(params ^ 1, 0, 8)
    else:
        w0 = sh(0x36, 24, 8) | sh(params, 16, 8)
    return [(w0, 0), hash_pair(path)]


# G_MTX parameters per family: (projection, load, push).
MTX_F3D = (0x01, 0x02, 0x04)
MTX_F3DEX2 = (0x04, 0x02, 0x01)


def mtx_bits(u):
    return MTX_F3DEX2 if u == F3DEX2 else MTX_F3D


def vtx_kva(path, n, v0, offset=0):
    return [(sh(0x32, 24, 8) | sh(n, 12, 8) | sh(v0 + n, 1, 7), offset), hash_pair(path)]


def dl_kva(path):
    return [(sh(0x31, 24, 8), 0), hash_pair(path)]


def tri_word(a, b, c, scale):
    return sh(a * scale, 16, 8) | sh(b * scale, 8, 8) | sh(c * scale, 0, 8)


def tri1(u, a, b, c):
    if u in (F3D, F3D_ALT):
        return [(sh(0xBF, 24, 8), tri_word(a, b, c, 10))]
    if f3d_family(u):
        return [(sh(0xBF, 24, 8), tri_word(a, b, c, 2))]
    return [(sh(0x05, 24, 8) | tri_word(a, b, c, 2), 0)]


def tri2(u, a, b):
    return [(sh(0xB1 if f3d_family(u) else 0x06, 24, 8) | tri_word(*a, 2), tri_word(*b, 2))]


def tri1_kva(a, b, c):
    return [(sh(0x26, 24, 8) | a, sh(b, 16, 8) | c)]


def geometry_mode(u, clear, set_):
    if f3d_family(u):
        return [(sh(0xB6, 24, 8), clear), (sh(0xB7, 24, 8), set_)]
    return [(sh(0xD9, 24, 8) | sh(~clear, 0, 24), set_)]


def other_mode(u, high, shift, length, data):
    if f3d_family(u):
        return [(sh(0xBA if high else 0xB9, 24, 8) | sh(shift, 8, 8) | sh(length, 0, 8), data)]
    return [(sh(0xE3 if high else 0xE2, 24, 8) | sh(32 - shift - length, 8, 8) | sh(length - 1, 0, 8), data)]


def moveword(u, index, offset, data):
    if f3d_family(u):
        return [(sh(0xBC, 24, 8) | sh(offset, 8, 16) | sh(index, 0, 8), data)]
    return [(sh(0xDB, 24, 8) | sh(index, 16, 8) | sh(offset, 0, 16), data)]


def fog_factor(u, fm, fo):
    return moveword(u, 0x08, 0, sh(fm, 16, 16) | sh(fo, 0, 16))


def combine(a0, b0, c0, d0, aa0, ab0, ac0, ad0, a1, b1, c1, d1, aa1, ab1, ac1, ad1):
    return [(sh(0xFC, 24, 8) | sh(a0, 20, 4) | sh(c0, 15, 5) | sh(aa0, 12, 3) | sh(ac0, 9, 3) | sh(a1, 5, 4) |
             sh(c1, 0, 5),
             sh(b0, 28, 4) | sh(b1, 24, 4) | sh(aa1, 21, 3) | sh(ac1, 18, 3) | sh(d0, 15, 3) | sh(ab0, 12, 3) |
             sh(ad0, 9, 3) | sh(d1, 6, 3) | sh(ab1, 3, 3) | sh(ad1, 0, 3))]


# Public combiner inputs (a/b 4 bits, c 5 bits, d 3 bits) and modes.
PRIMITIVE, SHADE, ENVIRONMENT = 3, 4, 5
CC_SHADE = (15, 15, 31, SHADE, 7, 7, 7, SHADE) * 2
CC_PRIMITIVE = (15, 15, 31, PRIMITIVE, 7, 7, 7, PRIMITIVE) * 2
CC_MODULATE_PRIM_SHADE = (PRIMITIVE, 15, SHADE, 7, PRIMITIVE, 7, SHADE, 7) * 2
CC_TEXEL0 = (15, 15, 31, 1, 7, 7, 7, 1) * 2
CC_ENV_FOG = (15, 15, 31, ENVIRONMENT, 7, 7, 7, ENVIRONMENT) * 2


def color(op, r, g, b, a):
    return [(sh(op, 24, 8), (r << 24) | (g << 16) | (b << 8) | a)]


def prim_color(r, g, b, a):
    return color(0xFA, r, g, b, a)


def env_color(r, g, b, a):
    return color(0xFB, r, g, b, a)


PIPE = [(sh(0xE7, 24, 8), 0)]
G_ZBUFFER, G_SHADE, G_FOG, G_LIGHTING = 0x1, 0x4, 0x10000, 0x20000
G_SHADING_SMOOTH = 0x200  # F3D and F3DEX; F3DEX2 0x200000
CYCLE_1, CYCLE_2 = 0, 1 << 20


def binary_list(types, ucode, commands):
    body = header(types["dl"]) + struct.pack("b", ucode)
    body += bytes((8 - len(body) % 8) % 8)
    for w0, w1 in commands:
        body += struct.pack("<II", w0 & 0xFFFFFFFF, w1 & 0xFFFFFFFF)
    return body


# --- The scenes ------------------------------------------------------------------

def camera(u):
    projection, load, push = mtx_bits(u)
    return mtx_kva(u, "corpus/mtx/ortho", projection | load) + mtx_kva(u, "corpus/mtx/identity", load)


def f3d_scene(u):
    """A shaded triangle, then a called list that draws the other half in a
    primitive colour; under F3D's and F3DEX's own triangle encodings."""
    return (camera(u) + geometry_mode(u, 0xFFFFFFFF, G_SHADE | G_SHADING_SMOOTH) +
            other_mode(u, True, 20, 2, CYCLE_1) + combine(*CC_SHADE) + vtx_kva("corpus/vtx/quad", 4, 0) +
            tri1(u, 0, 1, 2) + dl_kva("corpus/sub/prim-half-" + ("f3d" if f3d_family(u) else "f3dex2")) +
            end(u))


def prim_half(u):
    return PIPE + prim_color(10, 200, 30, 255) + combine(*CC_PRIMITIVE) + tri1(u, 0, 2, 3) + end(u)


def f3dex_scene(u):
    """Two triangles at once and a quadrangle, fog, a pushed translation
    popped again, a colour changed on a loaded vertex."""
    projection, load, push = mtx_bits(u)
    quad = [(sh(0xB5, 24, 8), tri_word(4, 5, 6, 2) << 8 | 7 * 2)] if f3d_family(u) else \
        [(sh(0x07, 24, 8) | tri_word(4, 5, 6, 2), tri_word(4, 6, 7, 2))]
    pop = [(sh(0xBD, 24, 8), 0)] if f3d_family(u) else [(sh(0xD8, 24, 8) | 0x380002, 64)]
    modify_rgba = [(sh(0xB2 if f3d_family(u) else 0x02, 24, 8) | sh(0x10, 16, 8) | sh(3 * 2, 0, 16), 0x00FF00FF)]
    return (camera(u) + geometry_mode(u, 0xFFFFFFFF, G_SHADE | G_FOG) + fog_factor(u, 0x0800, 0xF800) +
            color(0xF8, 0, 0, 255, 255) + combine(*CC_MODULATE_PRIM_SHADE) + prim_color(255, 255, 255, 255) +
            mtx_kva(u, "corpus/mtx/shift", push) + vtx_kva("corpus/vtx/quad", 4, 0) + modify_rgba +
            tri2(u, (0, 1, 2), (0, 2, 3)) + pop + vtx_kva("corpus/vtx/quad", 4, 4) + quad + end(u))


def f3dex2_lit(u):
    """Lit geometry: a directional light and the ambient one by hash, two
    lights in use; a depth branch to a tail list that draws again."""
    # KVA_G_MOVEMEM_HASH: index G_MV_LIGHT, byte offset (light n at (n + 1) * 24).
    lights = [(sh(0x42, 24, 8), sh(10, 24, 8) | sh(2 * 24, 16, 8)), hash_pair("corpus/light/sun"),
              (sh(0x42, 24, 8), sh(10, 24, 8) | sh(3 * 24, 16, 8)), hash_pair("corpus/light/ambient")]
    branch = [(sh(0x35, 24, 8) | 0, 0x7FFFFFFF), hash_pair("corpus/sub/lit-tail")]
    return (camera(u) + geometry_mode(u, 0xFFFFFFFF, G_SHADE | G_LIGHTING | 0x200000) +
            moveword(u, 0x02, 0, 1 * 24) + lights + combine(*CC_SHADE) + vtx_kva("corpus/vtx/lit", 4, 0) +
            tri2(u, (0, 1, 2), (0, 2, 3)) + branch + end(u))


def lit_oracle():
    """What the geometry oracle says draw 0 of the lit scene holds: per drawn
    vertex x, y, w and the lit colour over 255 (a 640 x 480 frame)."""
    scene = {"projection": list(struct.unpack("<16i", mtx(diag(1 / 128)))),
             "modelview": list(struct.unpack("<16i", mtx(diag(1)))), "mode": G_LIGHTING,
             "lights": [list(SUN), list(AMBIENT)], "num_lights": 2, "lookat": [list(SUN), list(SUN)],
             "fog": [0, 0], "tex_scale": [0xFFFF, 0xFFFF],
             "vertices": [list(struct.pack("<hhhHhhbbbB", x, y, z, 0, s, t, r - 256 if r > 127 else r,
                                           g - 256 if g > 127 else g, b - 256 if b > 127 else b, a))
                          for x, y, z, s, t, r, g, b, a in LIT]}
    rows = geometry_oracle.expected(scene, 640, 480)
    drawn = []
    for i in (0, 1, 2, 0, 2, 3):
        x, y, _z, w = rows[i]["xyzw"]
        drawn.append([x, y, w] + [c / 255.0 for c in rows[i]["rgba"][:3]])
    return {"draw": 0, "vertices": drawn}


def lit_tail(u):
    return PIPE + env_color(0, 0, 255, 255) + combine(*CC_ENV_FOG) + tri1(u, 3, 2, 1) + end(u)


def select(u):
    return [(sh(0xDD, 24, 8) | u, 0)]


def s2dex_scene(u):
    """Under S2DEX: the camera set under F3DEX2 (S2DEX has no matrix
    command of its own), then vertices and triangles through the extended
    commands."""
    return (select(F3DEX2) + camera(F3DEX2) + select(S2DEX) + combine(*CC_SHADE) +
            vtx_kva("corpus/vtx/quad", 4, 0) + tri1_kva(0, 1, 2) + tri1_kva(2, 3, 0) + end(u))


def switch_scene():
    """F3DEX2 draws, selects S2DEX, draws on, and its list ends as S2DEX's."""
    return (camera(F3DEX2) + combine(*CC_SHADE) + vtx_kva("corpus/vtx/quad", 4, 0) + tri1(F3DEX2, 0, 1, 2) +
            select(S2DEX) + prim_color(1, 2, 3, 4) + combine(*CC_PRIMITIVE) + tri1_kva(0, 2, 3) +
            end(S2DEX))


def framebuffer_scene():
    """Draws into the extra framebuffer the test created (id 3), returns to
    the window, copies the window into it and draws it as a texture in
    place of a 4 x 4 texture loaded by hash (whose tile gives the size)."""
    texture_on = [(sh(0xD7, 24, 8) | sh(0, 11, 3) | sh(0, 8, 3) | sh(1, 1, 7), 0xFFFFFFFF)]
    return (camera(F3DEX2) + combine(*CC_SHADE) + texture_on + vtx_kva("corpus/vtx/quad", 4, 0) +
            [(sh(0x21, 24, 8), 3)] + tri1(F3DEX2, 0, 1, 2) + [(sh(0x22, 24, 8), 0)] +
            [(sh(0x3B, 24, 8) | sh(3, 11, 11) | sh(0, 0, 11), 0)] + rgba16_block("corpus/tex/checker", 4, 4) + [(sh(0x23, 24, 8), 3)] + combine(*CC_TEXEL0) +
            tri1(F3DEX2, 0, 2, 3) + end(F3DEX2))


def rgba16_block(path, width, height):
    """gsDPLoadTextureBlock for 16-bit RGBA texels, the image named by hash
    (G_SETTIMG_KVA_HASH), into tile 0."""
    line = (width * 2 + 7) >> 3
    words = max(1, width * 2 // 8)
    dxt = (2048 + words - 1) // words
    set_tile = lambda tile, ln: (sh(0xF5, 24, 8) | sh(0, 21, 3) | sh(2, 19, 2) | sh(ln, 9, 9), sh(tile, 24, 3))
    return ([(sh(0x20, 24, 8) | sh(0, 21, 3) | sh(2, 19, 2) | sh(width - 1, 0, 12), 0), hash_pair(path),
             set_tile(7, 0), (sh(0xE6, 24, 8), 0),
             (sh(0xF3, 24, 8), sh(7, 24, 3) | sh(width * height - 1, 12, 12) | sh(dxt, 0, 12))] + PIPE +
            [set_tile(0, line), (sh(0xF2, 24, 8), sh((width - 1) << 2, 12, 12) | sh((height - 1) << 2, 0, 12))])


def xml_list(type_name):
    """An XML display list's root element and the function that appends an
    element to it: attributes as text, flags as "1"."""
    root = ET.Element(type_name, {"Version": "0"})

    def add(name, attrs=None, flags=()):
        attrib = {k: str(v) for k, v in (attrs or {}).items()}
        attrib.update({f: "1" for f in flags})
        ET.SubElement(root, name, attrib)

    return root, add


def add_shaded_triangle(add):
    """Flat shading from the vertices in one cycle, then the square's first
    triangle."""
    add("ClearGeometryMode", {}, ("G_ZBUFFER", "G_CULL_BOTH", "G_LIGHTING", "G_FOG"))
    add("SetGeometryMode", {}, ("G_SHADE", "G_SHADING_SMOOTH"))
    add("SetCycleType", {}, ("G_CYC_1CYCLE",))
    add("SetCombineLERP", {"A0": "G_CCMUX_0", "B0": "G_CCMUX_0", "C0": "G_CCMUX_0", "D0": "G_CCMUX_SHADE",
                           "Aa0": "G_ACMUX_0", "Ab0": "G_ACMUX_0", "Ac0": "G_ACMUX_0", "Ad0": "G_ACMUX_SHADE",
                           "A1": "G_CCMUX_0", "B1": "G_CCMUX_0", "C1": "G_CCMUX_0", "D1": "G_CCMUX_SHADE",
                           "Aa1": "G_ACMUX_0", "Ab1": "G_ACMUX_0", "Ac1": "G_ACMUX_0", "Ad1": "G_ACMUX_SHADE"})
    add("LoadVertices", {"Path": "corpus/vtx/quad", "VertexOffset": 0, "VertexBufferIndex": 0, "Count": 4})
    add("Triangle1", {"V00": 0, "V01": 1, "V02": 2})


def add_checker_block(add):
    """The 4 x 4 RGBA16 checker loaded by path as one block."""
    add("LoadTextureBlock", {"Format": 0, "Size": 2, "Width": 4, "Height": 4, "MaskS": 2, "MaskT": 2,
                             "ShiftS": 0, "ShiftT": 0, "Path": "corpus/tex/checker"}, ("CMS_TXNoMirror",))


def xml_textured_root():
    return camera(F3DEX2) + dl_kva("corpus/xml/textured") + end(F3DEX2)


def xml_textured(type_name):
    """An XML list that loads a 4 x 4 RGBA16 texture by path as one block and
    draws the square with it."""
    root, add = xml_list(type_name)
    add("Texture", {"Level": 0, "Tile": 0, "On": 1, "S": 0xFFFF, "T": 0xFFFF})
    add_checker_block(add)
    add("SetCombineLERP", {"A0": "G_CCMUX_0", "B0": "G_CCMUX_0", "C0": "G_CCMUX_0", "D0": "G_CCMUX_TEXEL0",
                           "Aa0": "G_ACMUX_0", "Ab0": "G_ACMUX_0", "Ac0": "G_ACMUX_0", "Ad0": "G_ACMUX_TEXEL0",
                           "A1": "G_CCMUX_0", "B1": "G_CCMUX_0", "C1": "G_CCMUX_0", "D1": "G_CCMUX_TEXEL0",
                           "Aa1": "G_ACMUX_0", "Ab1": "G_ACMUX_0", "Ac1": "G_ACMUX_0", "Ad1": "G_ACMUX_TEXEL0"})
    add("LoadVertices", {"Path": "corpus/vtx/quad", "VertexOffset": 0, "VertexBufferIndex": 0, "Count": 4})
    add("Triangles2", {"Flag0": 0, "V00": 0, "V01": 1, "V02": 2, "Flag1": 0, "V10": 0, "V11": 2, "V12": 3})
    add("EndDisplayList")
    return ET.tostring(root, encoding="unicode")


def texture_file(types):
    """A 4 x 4 RGBA16 checker of red and green texels (big-endian RGBA5551)."""
    texels = b"".join(struct.pack(">H", 0xF801 if (x + y) % 2 else 0x07C1) for y in range(4) for x in range(4))
    return header(types["tex"]) + struct.pack("<IIII", 2, 4, 4, len(texels)) + texels


def xml_root():
    """The camera, then the XML list by hash."""
    return camera(F3DEX2) + dl_kva("corpus/xml/scene") + end(F3DEX2)


def xml_scene(type_name):
    """An XML list: a pushed matrix and vertices by path, a combiner, modes,
    triangles in both XML forms, a call to a binary list by path."""
    root, add = xml_list(type_name)
    add("Matrix", {"Path": "corpus/mtx/shift", "Param": "G_MTX_PUSH"})
    add_shaded_triangle(add)
    add("Triangles2", {"Flag0": 0, "V00": 0, "V01": 2, "V02": 3, "Flag1": 0, "V10": 1, "V11": 3, "V12": 0})
    add("PopMatrix", {"Param": "G_MTX_MODELVIEW"})
    add("CallDisplayList", {"Path": "corpus/sub/prim-half-f3dex2"})
    add("EndDisplayList")
    return ET.tostring(root, encoding="unicode")


# --- Rectangles and S2DEX ----------------------------------------------------------

CYCLE_COPY, CYCLE_FILL = 2 << 20, 3 << 20


def cycle(u, kind):
    return other_mode(u, True, 20, 2, kind)


def rdp_other_mode(high, low):
    """G_RDPSETOTHERMODE: both words at once, under every microcode (S2DEX
    has no G_SETOTHERMODE_H of its own)."""
    return [(sh(0xEF, 24, 8) | sh(high, 0, 24), low)]


def fill_color(packed):
    return [(sh(0xF7, 24, 8), packed)]


def fill_rect(ulx, uly, lrx, lry):
    """gsDPFillRectangle in pixels: the lower-right corner in the first word."""
    return [(sh(0xF6, 24, 8) | sh(lrx << 2, 12, 12) | sh(lry << 2, 0, 12), sh(ulx << 2, 12, 12) | sh(uly << 2, 0, 12))]


def tex_rect(xl, yl, xh, yh, tile, s, t, dsdx, dtdy, flip=False):
    """gsSPTextureRectangle(Flip) with F3DEX2's half-words; corners in 10.2."""
    return [(sh(0xE5 if flip else 0xE4, 24, 8) | sh(xh, 12, 12) | sh(yh, 0, 12),
             sh(tile, 24, 3) | sh(xl, 12, 12) | sh(yl, 0, 12)),
            (sh(0xE1, 24, 8), sh(s, 16, 16) | sh(t, 0, 16)),
            (sh(0xF1, 24, 8), sh(dsdx, 16, 16) | sh(dtdy, 0, 16))]


def tex_rect_wide(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy):
    return [(sh(0x37, 24, 8) | sh(lrx, 0, 24), sh(tile, 24, 3) | sh(lry, 0, 24)), (sh(ulx, 0, 24), sh(uly, 0, 24)),
            (sh(s, 16, 16) | sh(t, 0, 16), sh(dsdx, 16, 16) | sh(dtdy, 0, 16))]


def fill_wide_rect(ulx, uly, lrx, lry):
    return [(sh(0x38, 24, 8) | sh(lrx, 0, 24), sh(lry, 0, 24)), (sh(ulx, 0, 24), sh(uly, 0, 24))]


def images(color_image, depth_image):
    """gsDPSetColorImage and gsDPSetDepthImage; the addresses are only compared."""
    return [(sh(0xFF, 24, 8) | sh(2, 19, 2) | sh(319, 0, 12), color_image), (sh(0xFE, 24, 8), depth_image)]


def rectangles_scene():
    """Fills in fill mode (one over the whole screen), texture rectangles of
    the checker in one-cycle mode (plain, flipped, wide), one in copy mode,
    and a depth fill of part of the screen."""
    u = F3DEX2
    return (images(0x100, 0x200) + cycle(u, CYCLE_FILL) + fill_color(0x07C107C1) + fill_rect(0, 0, 319, 239) +
            fill_color(0xF801F801) + fill_rect(10, 10, 99, 59) + fill_wide_rect(-64, -64, 400, 200) +
            cycle(u, CYCLE_1) + combine(*CC_TEXEL0) + rgba16_block("corpus/tex/checker", 4, 4) +
            tex_rect(160, 160, 224, 224, 0, 0, 0, 256, 256) +
            tex_rect(240, 160, 304, 208, 0, 4 << 5, 0, 256, 256, flip=True) +
            tex_rect_wide(-40, 400, 600, 640, 0, 0, 2 << 5, 1024, 1024) +
            cycle(u, CYCLE_COPY) + tex_rect(800, 400, 812, 412, 0, 0, 0, 4096, 1024) +
            images(0x100, 0x100) + fill_rect(100, 100, 149, 129) + end(u))


def bg_record(image_x, image_w, frame_x, frame_w, image_y, image_h, frame_y, frame_h, fmt, siz, pal=0, flip=0):
    """uObjBg as the runtime lays it out: the image pointer at byte 16."""
    return struct.pack("<HHhHHHhHQHBBHH", image_x, image_w, frame_x, frame_w, image_y, image_h, frame_y, frame_h, 0, 0,
                       fmt, siz, pal, flip)


def sprite_record(obj_x, scale_w, image_w, obj_y, scale_h, image_h):
    """uObjSprite: object position 10.2, scale 5.10, image size 10.5."""
    return struct.pack("<hHHHhHHH", obj_x, scale_w, image_w, 0, obj_y, scale_h, image_h, 0) + bytes(8)


def s2dex_backgrounds_scene():
    """Backgrounds and a sprite from records in the game's memory (the test
    puts them there): a one-cycle background of a texture resource named by
    path, flipped; a copy background of texels in memory; a scaled sprite of
    the checker."""
    commands, records = [], []

    def add(cmds, record=None):
        if record is not None:
            record["command"] = len(commands)
            records.append(record)
        commands.extend(cmds)

    texels = b"".join(struct.pack(">H", 0x003F + 0x0840 * (x % 8)) for y in range(8) for x in range(16))
    add(combine(*CC_TEXEL0))
    add([(sh(0x09, 24, 8), 0)], {"bytes": bg_record(0, 16 << 2, 20 << 2, 120 << 2, 0, 8 << 2, 10 << 2, 50 << 2, 0, 2,
                                                    flip=1).hex(), "path": "__KVA__corpus/tex/band"})
    add(rdp_other_mode(CYCLE_COPY, 0))
    add([(sh(0x0A, 24, 8), 0)], {"bytes": bg_record(0, 16 << 2, 200 << 2, 0, 0, 8 << 2, 150 << 2, 0, 0, 2).hex(),
                                 "texels": texels.hex()})
    add(rdp_other_mode(CYCLE_1, 0) + rgba16_block("corpus/tex/checker", 4, 4))
    add([(sh(0x01, 24, 8), 0)], {"bytes": sprite_record(100 << 2, 2048, 4 << 5, 120 << 2, 512, 4 << 5).hex()})
    add(end(S2DEX))
    return commands, records


def band_texture(types):
    """A 16 x 8 RGBA16 texture: vertical bands of blue to green."""
    texels = b"".join(struct.pack(">H", 0x003F + 0x0840 * (x % 8)) for y in range(8) for x in range(16))
    return header(types["tex"]) + struct.pack("<IIII", 2, 16, 8, len(texels)) + texels


def xml_rectangles_root():
    return dl_kva("corpus/xml/rectangles") + end(F3DEX2)


def xml_rectangles(type_name):
    """An XML list that loads its own projection (two parameter names), draws
    a shaded triangle, loads the checker and calls a binary list of texture
    rectangles."""
    root, add = xml_list(type_name)
    add("Matrix", {"Path": "corpus/mtx/ortho", "Param": "G_MTX_PROJECTION | G_MTX_LOAD | G_MTX_NOPUSH"})
    add("Matrix", {"Path": "corpus/mtx/identity", "Param": "G_MTX_LOAD"})
    add_shaded_triangle(add)
    add_checker_block(add)
    add("CallDisplayList", {"Path": "corpus/sub/texture-rectangles"})
    add("EndDisplayList")
    return ET.tostring(root, encoding="unicode")


def texture_rectangles():
    u = F3DEX2
    return (PIPE + combine(*CC_TEXEL0) + tex_rect(40, 40, 104, 104, 0, 0, 0, 256, 256) +
            tex_rect(120, 40, 184, 104, 0, 0, 0, 512, 512, flip=True) + end(u))


def main():
    archive, types = sys.argv[1], json.loads(sys.argv[2])
    files = {
        "corpus/mtx/ortho": header(types["mtx"]) + mtx(diag(1 / 128)),
        "corpus/mtx/identity": header(types["mtx"]) + mtx(diag(1)),
        "corpus/mtx/shift": header(types["mtx"]) + mtx(translate(16, -8, 0)),
        "corpus/vtx/quad": header(types["vtx"]) + vtx_file(QUAD),
        "corpus/vtx/lit": header(types["vtx"]) + vtx_file(LIT),
        "corpus/light/sun": header(types["light"]) + SUN + bytes(8),
        "corpus/light/ambient": header(types["light"]) + AMBIENT + bytes(8),
        "corpus/sub/prim-half-f3d": binary_list(types, F3D, prim_half(F3D)),
        "corpus/sub/prim-half-f3dex2": binary_list(types, F3DEX2, prim_half(F3DEX2)),
        "corpus/sub/lit-tail": binary_list(types, F3DEX2, lit_tail(F3DEX2)),
        "corpus/xml/scene": xml_scene(types["xml_name"]).encode(),
        "corpus/xml/textured": xml_textured(types["xml_name"]).encode(),
        "corpus/tex/checker": texture_file(types),
        "corpus/tex/band": band_texture(types),
        "corpus/xml/rectangles": xml_rectangles(types["xml_name"]).encode(),
        "corpus/sub/texture-rectangles": binary_list(types, F3DEX2, texture_rectangles()),
    }
    entries = [
        ("f3d-scene", "corpus/f3d/scene", F3D, f3d_scene(F3D)),
        ("f3d-alt-scene", "corpus/f3d-alt/scene", F3D_ALT, f3d_scene(F3D_ALT)),
        ("f3dex-scene", "corpus/f3dex/scene", F3DEX, f3dex_scene(F3DEX)),
        ("f3dex-alt-scene", "corpus/f3dex-alt/scene", F3DEX_ALT, f3dex_scene(F3DEX_ALT)),
        ("f3dex2-scene", "corpus/f3dex2/scene", F3DEX2, f3dex_scene(F3DEX2)),
        ("f3dex2-lit", "corpus/f3dex2/lit", F3DEX2, f3dex2_lit(F3DEX2)),
        ("f3dex2-to-s2dex", "corpus/f3dex2/switch", F3DEX2, switch_scene()),
        ("s2dex-triangles", "corpus/s2dex/triangles", S2DEX, s2dex_scene(S2DEX)),
    ]
    entries.append(("f3dex2-framebuffers", "corpus/f3dex2/framebuffers", F3DEX2, framebuffer_scene()))
    entries.append(("xml-scene", "corpus/xml/root", F3DEX2, xml_root()))
    entries.append(("xml-textured", "corpus/xml/textured-root", F3DEX2, xml_textured_root()))
    entries.append(("f3dex2-rectangles", "corpus/f3dex2/rectangles", F3DEX2, rectangles_scene()))
    s2dex_commands, s2dex_records = s2dex_backgrounds_scene()
    entries.append(("s2dex-backgrounds", "corpus/s2dex/backgrounds", S2DEX, s2dex_commands))
    entries.append(("xml-rectangles", "corpus/xml/rectangles-root", F3DEX2, xml_rectangles_root()))
    printed = []
    for name, path, ucode, commands in entries:
        files[path] = binary_list(types, ucode, commands)
        printed.append({"name": name, "root": path, "ucode": ucode})
        if name == "f3dex2-lit":
            printed[-1]["oracle"] = lit_oracle()
        if name == "s2dex-backgrounds":
            # Records in the game's memory: the test copies each one there and
            # points its command at it.
            printed[-1]["records"] = s2dex_records

    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as k2a:
        k2a.writestr("version", bytes([0]) + struct.pack("<I", 1))
        for name, data in files.items():
            k2a.writestr(name, data)
    json.dump(printed, sys.stdout)


if __name__ == "__main__":
    main()
