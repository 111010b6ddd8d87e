#!/usr/bin/python3
"""Writes XML display lists with xml.etree into a K2A archive made with
zipfile, and prints as JSON the commands each must read into.

The expected words come from an encoder of its own: the public F3DEX2 and
RDP macro layouts (gsDPSetTile, gsSPTexture, gsSPSetOtherMode, gsMoveWd,
gsDPLoadTextureBlock, ...) built with _SHIFTL as the public headers write
them, and the extended commands (opcodes below 0x50) from their documented
word formulas. A command word that points at a copied path is written
{"string": PATH}.

Usage: xml_display_lists.py ARCHIVE TYPE_NAME
"""
import functools
import json
import operator
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

M32 = 0xFFFFFFFF


def shiftl(v, s, w):
    return (v & ((1 << w) - 1)) << s


def u32(v):
    return v & M32


# Public opcodes (F3DEX2 and RDP).
G_TRI2, G_CULLDL, G_TEXTURE, G_POPMTX, G_GEOMETRYMODE, G_MTX, G_MOVEWORD = 0x06, 0x03, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB
G_DL, G_ENDDL, G_SETOTHERMODE_L, G_SETOTHERMODE_H = 0xDE, 0xDF, 0xE2, 0xE3
G_LOADSYNC, G_PIPESYNC, G_TILESYNC, G_SETPRIMDEPTH = 0xE6, 0xE7, 0xE8, 0xEE
G_LOADTLUT, G_SETTILESIZE, G_LOADBLOCK, G_LOADTILE, G_SETTILE = 0xF0, 0xF2, 0xF3, 0xF4, 0xF5
G_SETFILLCOLOR, G_SETFOGCOLOR, G_SETBLENDCOLOR, G_SETPRIMCOLOR, G_SETENVCOLOR = 0xF7, 0xF8, 0xF9, 0xFA, 0xFB
G_SETCOMBINE, G_SETTIMG = 0xFC, 0xFD
G_MW_NUMLIGHT, G_MW_CLIP, G_MW_SEGMENT, G_MW_FOG, G_MW_LIGHTCOL, G_MW_PERSPNORM = 2, 4, 6, 8, 10, 14
# Other-mode shifts.
G_MDSFT_ALPHACOMPARE, G_MDSFT_ZSRCSEL, G_MDSFT_RENDERMODE = 0, 2, 3
G_MDSFT_ALPHADITHER, G_MDSFT_RGBDITHER, G_MDSFT_COMBKEY, G_MDSFT_TEXTFILT = 4, 6, 8, 12
G_MDSFT_TEXTLUT, G_MDSFT_TEXTLOD, G_MDSFT_TEXTDETAIL, G_MDSFT_TEXTPERSP = 14, 16, 17, 19
G_MDSFT_CYCLETYPE, G_MDSFT_PIPELINE = 20, 23
# Extended opcodes.
G_VTX_KVA_FILEPATH, G_SETTIMG_KVA_FILEPATH, G_TRI1_KVA, G_DL_KVA_FILEPATH = 0x24, 0x25, 0x26, 0x27
G_MTX_KVA_FILEPATH, G_DL_KVA_HASH, G_SETGRAYSCALE, G_SETINTENSITY = 0x29, 0x31, 0x39, 0x40
G_PUSH_SHADER, G_POP_SHADER, G_LOADBLOCK_WIDE = 0x43, 0x44, 0x47

CCMUX = {"COMBINED": 0, "TEXEL0": 1, "TEXEL1": 2, "PRIMITIVE": 3, "SHADE": 4, "ENVIRONMENT": 5, "1": 6,
         "NOISE": 7, "0": 31, "CENTER": 6, "K4": 7, "SCALE": 6, "COMBINED_ALPHA": 7, "TEXEL0_ALPHA": 8,
         "TEXEL1_ALPHA": 9, "PRIMITIVE_ALPHA": 10, "SHADE_ALPHA": 11, "ENV_ALPHA": 12, "LOD_FRACTION": 13,
         "PRIM_LOD_FRAC": 14, "K5": 15}
ACMUX = {"COMBINED": 0, "TEXEL0": 1, "TEXEL1": 2, "PRIMITIVE": 3, "SHADE": 4, "ENVIRONMENT": 5, "1": 6, "0": 7,
         "LOD_FRACTION": 0, "PRIM_LOD_FRAC": 6}
MUX = {"G_CCMUX_" + k: v for k, v in CCMUX.items()}
MUX.update({"G_ACMUX_" + k: v for k, v in ACMUX.items()})
IM_FMT = {"G_IM_FMT_RGBA": 0, "G_IM_FMT_YUV": 1, "G_IM_FMT_CI": 2, "G_IM_FMT_IA": 3, "G_IM_FMT_I": 4}
IM_SIZ = {"G_IM_SIZ_4b": 0, "G_IM_SIZ_8b": 1, "G_IM_SIZ_16b": 2, "G_IM_SIZ_32b": 3,
          "G_IM_SIZ_16b_LOAD_BLOCK": 2, "G_IM_SIZ_8b_LOAD_BLOCK": 2, "G_IM_SIZ_DD": 1}
TX = {"G_TX_NOMIRROR": 0, "G_TX_WRAP": 0, "G_TX_MIRROR": 1, "G_TX_CLAMP": 2}
MTX = {"G_MTX_NOPUSH": 0, "G_MTX_PUSH": 1, "G_MTX_MUL": 0, "G_MTX_LOAD": 2, "G_MTX_MODELVIEW": 0,
       "G_MTX_PROJECTION": 4}
GEOMETRY = {"G_ZBUFFER": 0x1, "G_SHADE": 0x4, "G_CULL_FRONT": 0x200, "G_CULL_BACK": 0x400, "G_CULL_BOTH": 0x600,
            "G_FOG": 0x10000, "G_LIGHTING": 0x20000, "G_TEXTURE_GEN": 0x40000, "G_TEXTURE_GEN_LINEAR": 0x80000,
            "G_SHADING_SMOOTH": 0x200000, "G_CLIPPING": 0x800000}
G_CYC = {"G_CYC_1CYCLE": 0, "G_CYC_2CYCLE": 1 << 20, "G_CYC_COPY": 2 << 20, "G_CYC_FILL": 3 << 20}
G_TT = {"G_TT_NONE": 0, "G_TT_RGBA16": 2 << 14, "G_TT_IA16": 3 << 14}

# Blender words from the public render-mode bits.
AA_EN, Z_CMP, Z_UPD, IM_RD, CLR_ON_CVG, CVG_DST_WRAP, CVG_DST_FULL, CVG_DST_SAVE = (
    0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x300)
ZMODE_OPA, ZMODE_INTER, ZMODE_XLU, ZMODE_DEC = 0, 0x400, 0x800, 0xC00
CVG_X_ALPHA, ALPHA_CVG_SEL, FORCE_BL = 0x1000, 0x2000, 0x4000
CLR_IN, CLR_MEM, CLR_BL, CLR_FOG = 0, 1, 2, 3
A_IN, A_FOG, A_SHADE, A_0 = 0, 1, 2, 3
A_1MA, A_MEM, A_1 = 0, 1, 2


def gbl(cycle, m1a, m1b, m2a, m2b):
    return (m1a << 30 | m1b << 26 | m2a << 22 | m2b << 18) >> (cycle - 1) * 2


def render_mode(bits, blender, cycle):
    return bits | gbl(cycle, *blender)


RENDER_MODES = {}
for name, bits, blender in (
        ("AA_ZB_OPA_SURF", AA_EN | Z_CMP | Z_UPD | IM_RD | ZMODE_OPA | ALPHA_CVG_SEL, (CLR_IN, A_IN, CLR_MEM, A_MEM)),
        ("AA_ZB_XLU_SURF", AA_EN | Z_CMP | IM_RD | CVG_DST_WRAP | CLR_ON_CVG | FORCE_BL | ZMODE_XLU,
         (CLR_IN, A_IN, CLR_MEM, A_1MA)),
        ("AA_ZB_OPA_DECAL", AA_EN | Z_CMP | IM_RD | CVG_DST_WRAP | ALPHA_CVG_SEL | ZMODE_DEC,
         (CLR_IN, A_IN, CLR_MEM, A_MEM)),
        ("ZB_OPA_SURF", Z_CMP | Z_UPD | CVG_DST_FULL | ALPHA_CVG_SEL | ZMODE_OPA, (CLR_IN, A_IN, CLR_MEM, A_MEM)),
        ("ZB_XLU_SURF", Z_CMP | IM_RD | CVG_DST_FULL | FORCE_BL | ZMODE_XLU, (CLR_IN, A_IN, CLR_MEM, A_1MA))):
    for cycle in (1, 2):
        RENDER_MODES["G_RM_" + name + ("2" if cycle == 2 else "")] = render_mode(bits, blender, cycle)
RENDER_MODES["G_RM_FOG_SHADE_A"] = gbl(1, CLR_FOG, A_SHADE, CLR_IN, A_1MA)
RENDER_MODES["G_RM_PASS"] = gbl(1, CLR_IN, A_0, CLR_IN, A_1)

OTHER_MODE_L = {"G_AC_THRESHOLD": 1, "G_ZS_PRIM": 4}
OTHER_MODE_H = {"G_AD_NOTPATTERN": 0x10, "G_AD_DISABLE": 0x30, "G_AD_NOISE": 0x20, "G_CD_BAYER": 0x40,
                "G_CD_NOISE": 0x80, "G_CK_KEY": 0x100, "G_TC_FILTCONV": 5 << 9, "G_TC_FILT": 6 << 9,
                "G_TF_AVERAGE": 3 << 12, "G_TF_BILERP": 2 << 12, "G_TL_LOD": 1 << 16, "G_TD_SHARPEN": 1 << 17,
                "G_TD_DETAIL": 2 << 17, "G_TP_PERSP": 1 << 19, "G_CYC_2CYCLE": 1 << 20, "G_CYC_COPY": 2 << 20,
                "G_CYC_FILL": 3 << 20, "G_PM_1PRIMITIVE": 1 << 23}


def gsSPSetOtherMode(cmd, sft, length, data):
    return (shiftl(cmd, 24, 8) | shiftl(32 - sft - length, 8, 8) | shiftl(length - 1, 0, 8), u32(data))


def gsMoveWd(index, offset, data):
    return (shiftl(G_MOVEWORD, 24, 8) | shiftl(index, 16, 8) | shiftl(offset, 0, 16), u32(data))


def gsDPSetColor(cmd, r, g, b, a):
    return (shiftl(cmd, 24, 8), shiftl(r, 24, 8) | shiftl(g, 16, 8) | shiftl(b, 8, 8) | shiftl(a, 0, 8))


def gsDPSetTile(fmt, siz, line, tmem, tile, palette, cmt, maskt, shiftt, cms, masks, shifts):
    return (shiftl(G_SETTILE, 24, 8) | shiftl(fmt, 21, 3) | shiftl(siz, 19, 2) | shiftl(line, 9, 9) |
            shiftl(tmem, 0, 9),
            shiftl(tile, 24, 3) | shiftl(palette, 20, 4) | shiftl(cmt, 18, 2) | shiftl(maskt, 14, 4) |
            shiftl(shiftt, 10, 4) | shiftl(cms, 8, 2) | shiftl(masks, 4, 4) | shiftl(shifts, 0, 4))


def gsDPLoadBlock(tile, uls, ult, lrs, dxt):
    return (shiftl(G_LOADBLOCK, 24, 8) | shiftl(uls, 12, 12) | shiftl(ult, 0, 12),
            shiftl(tile, 24, 3) | shiftl(min(u32(lrs), 4095), 12, 12) | shiftl(dxt, 0, 12))


def gsDPTileRect(cmd, tile, uls, ult, lrs, lrt):
    return (shiftl(cmd, 24, 8) | shiftl(uls, 12, 12) | shiftl(ult, 0, 12),
            shiftl(tile, 24, 3) | shiftl(lrs, 12, 12) | shiftl(lrt, 0, 12))


def gsDPSetTextureImage(cmd, fmt, siz, width, img):
    return (shiftl(cmd, 24, 8) | shiftl(fmt, 21, 3) | shiftl(siz, 19, 2) | shiftl(width - 1, 0, 12), img)


def tri(v0, v1, v2, flag):
    if flag == 1:
        v0, v1, v2 = v1, v2, v0
    elif flag != 0:
        v0, v1, v2 = v2, v0, v1
    return shiftl(v0 * 2, 16, 8) | shiftl(v1 * 2, 8, 8) | shiftl(v2 * 2, 0, 8)


def calc_dxt(width, bytes_per_texel):
    words = max(1, width * bytes_per_texel // 8)
    return (2047 + words) // words


def cdiv(a, b):
    """C division: rounds toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


PIPE = (shiftl(G_PIPESYNC, 24, 8), 0)


def path_word(path):
    return {"string": path}


class Doc:
    """One document and the commands it must read into."""

    def __init__(self, type_name):
        self.root = ET.Element(type_name, {"Version": "0"})
        self.expect = []

    def add(self, name, attrs=None, flags=(), commands=()):
        attrib = {k: str(v) for k, v in (attrs or {}).items()}
        attrib.update({f: "1" for f in flags})
        ET.SubElement(self.root, name, attrib)
        self.expect.extend(commands)

    def text(self):
        return ET.tostring(self.root, encoding="unicode")


def load_texture_block(fmt, siz, width, height, path, cms, cmt, masks, maskt, shifts, shiftt):
    """gsDPLoadTextureBlock (gsDPLoadTextureBlock_4b for 4-bit texels) with a
    texture named by path. The 4-bit load's dxt is 0x800 for every width."""
    load_block = {0: 2, 1: 2, 2: 2, 3: 3}[siz]
    if siz == 0:
        lrs, dxt, line = ((width * height + 3) >> 2) - 1, 0x800, ((width >> 1) + 7) >> 3
    elif siz == 1:
        lrs, dxt, line = ((width * height + 1) >> 1) - 1, calc_dxt(width, 1), (width + 7) >> 3
    elif siz == 2:
        lrs, dxt, line = width * height - 1, calc_dxt(width, 2), (width * 2 + 7) >> 3
    else:
        lrs, dxt, line = width * height - 1, calc_dxt(width, 4), (width * 2 + 7) >> 3
    image_width = width if siz >= 2 else 1  # 4- and 8-bit texels load as 16-bit words, one long line
    return [gsDPSetTextureImage(G_SETTIMG_KVA_FILEPATH, fmt, load_block, image_width, path_word(path)),
            gsDPSetTile(fmt, load_block, 0, 0, 7, 0, cmt, maskt, shiftt, cms, masks, shifts),
            (shiftl(G_LOADSYNC, 24, 8), 0),
            gsDPLoadBlock(7, 0, 0, lrs, dxt),
            PIPE,
            gsDPSetTile(fmt, siz, line, 0, 0, 0, cmt, maskt, shiftt, cms, masks, shifts),
            gsDPTileRect(G_SETTILESIZE, 0, 0, 0, (width - 1) << 2, (height - 1) << 2),
            PIPE]


def every_element(type_name):
    d = Doc(type_name)
    d.add("PipeSync", commands=[PIPE])
    d.add("TileSync", commands=[(shiftl(G_TILESYNC, 24, 8), 0)])
    d.add("LoadSync", commands=[(shiftl(G_LOADSYNC, 24, 8), 0)])
    d.add("Texture", {"Level": 3, "Tile": 5, "On": 1, "S": 0x8000, "T": 0xFFFF},
          commands=[(shiftl(G_TEXTURE, 24, 8) | shiftl(3, 11, 3) | shiftl(5, 8, 3) | shiftl(1, 1, 7),
                     shiftl(0x8000, 16, 16) | shiftl(0xFFFF, 0, 16))])
    d.add("SetPrimColor", {"M": 7, "L": 200, "R": 255, "G": 128, "B": 1, "A": 99},
          commands=[(shiftl(G_SETPRIMCOLOR, 24, 8) | shiftl(7, 8, 8) | shiftl(200, 0, 8),
                     gsDPSetColor(0, 255, 128, 1, 99)[1])])
    for name, cmd in (("SetFogColor", G_SETFOGCOLOR), ("SetBlendColor", G_SETBLENDCOLOR),
                      ("SetEnvColor", G_SETENVCOLOR), ("SetGrayscaleColor", G_SETINTENSITY)):
        d.add(name, {"R": 1, "G": 2, "B": 3, "A": 4}, commands=[gsDPSetColor(cmd, 1, 2, 3, 4)])
    # A colour channel past a byte keeps its low byte.
    d.add("SetEnvColor", {"R": 0x1FF, "G": 0x1AB, "B": 0, "A": 0}, commands=[gsDPSetColor(G_SETENVCOLOR, 0xFF, 0xAB, 0, 0)])
    d.add("SetFillColor", {"C": "0xFFFE0001"}, commands=[(shiftl(G_SETFILLCOLOR, 24, 8), 0xFFFE0001)])
    d.add("SetPrimDepth", {"Z": 0x1234, "DZ": 0x5678},
          commands=[(shiftl(G_SETPRIMDEPTH, 24, 8), shiftl(0x1234, 16, 16) | shiftl(0x5678, 0, 16))])
    d.add("Grayscale", {"Enabled": "true"}, commands=[(shiftl(G_SETGRAYSCALE, 24, 8), 1)])
    d.add("Grayscale", {"Enabled": "false"}, commands=[(shiftl(G_SETGRAYSCALE, 24, 8), 0)])
    d.add("Grayscale", commands=[(shiftl(G_SETGRAYSCALE, 24, 8), 0)])
    d.add("SetDepthSource", {"Mode": 4}, commands=[gsSPSetOtherMode(G_SETOTHERMODE_L, G_MDSFT_ZSRCSEL, 1, 4)])
    d.add("SetAlphaCompare", {"Mode": 1},
          commands=[gsSPSetOtherMode(G_SETOTHERMODE_L, G_MDSFT_ALPHACOMPARE, 2, 1)])
    d.add("SetAlphaDither", {"Type": 0x30},
          commands=[gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_ALPHADITHER, 2, 0x30)])
    d.add("SetColorDither", {"Type": 0x40},
          commands=[gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_RGBDITHER, 2, 0x40)])
    d.add("SetCombineKey", {"Type": 0x100},
          commands=[gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_COMBKEY, 1, 0x100)])
    d.add("SetTextureFilter", {"Mode": 0x2000},
          commands=[gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_TEXTFILT, 2, 0x2000)])
    d.add("SetTextureLOD", {"Mode": 0x10000},
          commands=[gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_TEXTLOD, 1, 0x10000)])
    d.add("SetTextureDetail", {"Type": 0x40000},
          commands=[gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_TEXTDETAIL, 2, 0x40000)])
    d.add("SetTexturePersp", {"Enable": 0x80000},
          commands=[gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_TEXTPERSP, 1, 0x80000)])
    for lut in ("G_TT_NONE", "G_TT_RGBA16", "G_TT_IA16", "G_TT_OTHER"):
        d.add("SetTextureLUT", {"Mode": lut},
              commands=[gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_TEXTLUT, 2, G_TT.get(lut, 0))])
    d.add("PerspNormalize", {"S": 0xFFFF}, commands=[gsMoveWd(G_MW_PERSPNORM, 0, 0xFFFF)])
    for lo, hi in ((996, 1000), (900, 1000), (1000, 900), (-50, 1200)):
        fm, fo = cdiv(128000, hi - lo), cdiv((500 - lo) * 256, hi - lo)
        d.add("FogPosition", {"Min": lo, "Max": hi},
              commands=[gsMoveWd(G_MW_FOG, 0, shiftl(fm, 16, 16) | shiftl(fo, 0, 16))])
    d.add("FogFactor", {"FM": 0x1234, "FO": -2}, commands=[gsMoveWd(G_MW_FOG, 0, shiftl(0x1234, 16, 16) | 0xFFFE)])
    d.add("NumLites", {"Lites": 3}, commands=[gsMoveWd(G_MW_NUMLIGHT, 0, 3 * 24)])
    d.add("Segment", {"Seg": 13, "Base": "0x80012340"}, commands=[gsMoveWd(G_MW_SEGMENT, 13 * 4, 0x80012340)])
    d.add("PopMatrix", {"Param": "G_MTX_MODELVIEW"},
          commands=[(shiftl(G_POPMTX, 24, 8) | shiftl((64 - 1) // 8, 19, 5) | shiftl(2, 0, 8), 64)])
    d.add("CullDisplayList", {"Start": 0, "End": 31},
          commands=[(shiftl(G_CULLDL, 24, 8) | shiftl(0, 0, 16), shiftl(31 * 2, 0, 16))])
    d.add("LoadTile", {"T": 7, "Uls": 4, "Ult": 8, "Lrs": 124, "Lrt": 0x1FFF},
          commands=[gsDPTileRect(G_LOADTILE, 7, 4, 8, 124, 0x1FFF)])
    d.add("SetTileSize", {"T": 1, "Uls": 0, "Ult": 0, "Lrs": 252, "Lrt": 124},
          commands=[gsDPTileRect(G_SETTILESIZE, 1, 0, 0, 252, 124)])
    for lrs in (1023, 5000, -1):
        d.add("LoadBlock", {"Tile": 7, "Uls": 0, "Ult": 0, "Lrs": lrs, "Dxt": 0x800},
              commands=[gsDPLoadBlock(7, 0, 0, lrs, 0x800)])
    d.add("LoadTLUTCmd", {"Tile": 6, "Count": 255},
          commands=[(shiftl(G_LOADTLUT, 24, 8), shiftl(6, 24, 3) | shiftl(255, 14, 10))])
    d.add("Triangle1", {"V00": 5, "V01": 300, "V02": 7},
          commands=[(shiftl(G_TRI1_KVA, 24, 8) | 5, 300 << 16 | 7)])
    for f0, f1 in ((0, 2), (1, 0), (2, 1)):
        d.add("Triangles2", {"Flag0": f0, "V00": 1, "V01": 2, "V02": 3, "Flag1": f1, "V10": 10, "V11": 20, "V12": 30},
              commands=[(shiftl(G_TRI2, 24, 8) | tri(1, 2, 3, f0), tri(10, 20, 30, f1))])
    cc = {"A0": "G_CCMUX_TEXEL0", "B0": "G_CCMUX_0", "C0": "G_CCMUX_TEXEL0_ALPHA", "D0": "G_CCMUX_SHADE",
          "Aa0": "G_ACMUX_TEXEL0", "Ab0": "G_ACMUX_0", "Ac0": "G_ACMUX_SHADE", "Ad0": "G_ACMUX_0",
          "A1": "G_CCMUX_COMBINED", "B1": "G_CCMUX_K4", "C1": "G_CCMUX_PRIM_LOD_FRAC", "D1": "G_CCMUX_ENVIRONMENT",
          "Aa1": "G_ACMUX_COMBINED", "Ab1": "G_ACMUX_PRIMITIVE", "Ac1": "G_ACMUX_PRIM_LOD_FRAC", "Ad1": "NOT_A_MUX"}
    v = {k: MUX.get(n, 6) for k, n in cc.items()}
    d.add("SetCombineLERP", cc, commands=[(
        shiftl(G_SETCOMBINE, 24, 8) | shiftl(v["A0"], 20, 4) | shiftl(v["C0"], 15, 5) | shiftl(v["Aa0"], 12, 3) |
        shiftl(v["Ac0"], 9, 3) | shiftl(v["A1"], 5, 4) | shiftl(v["C1"], 0, 5),
        shiftl(v["B0"], 28, 4) | shiftl(v["D0"], 15, 3) | shiftl(v["Ab0"], 12, 3) | shiftl(v["Ad0"], 9, 3) |
        shiftl(v["B1"], 24, 4) | shiftl(v["Aa1"], 21, 3) | shiftl(v["Ac1"], 18, 3) | shiftl(v["D1"], 6, 3) |
        shiftl(v["Ab1"], 3, 3) | shiftl(v["Ad1"], 0, 3))])
    for fmt, siz, cms, cmt in (("G_IM_FMT_CI", "G_IM_SIZ_4b", ("G_TX_MIRROR", "G_TX_CLAMP"), ("G_TX_WRAP", "G_TX_NOMIRROR")),
                               ("G_IM_FMT_IA", "G_IM_SIZ_8b_LOAD_BLOCK", ("G_TX_NOMIRROR", "G_TX_CLAMP"),
                                ("G_TX_MIRROR", "G_TX_WRAP")),
                               ("G_IM_FMT_RGBA", "G_IM_SIZ_32b", ("G_TX_WRAP", "G_TX_WRAP"), ("G_TX_CLAMP", "G_TX_MIRROR")),
                               ("G_IM_FMT_I", "G_IM_SIZ_DD", ("X", "Y"), ("G_TX_CLAMP", "G_TX_CLAMP")),
                               ("G_IM_FMT_YUV", "NO_SIZE", ("G_TX_MIRROR", "G_TX_MIRROR"), ("X", "X"))):
        attrs = {"Format": fmt, "Size": siz, "Line": 17, "TMem": 256, "Tile": 6, "Palette": 9,
                 "Cms0": cms[0], "Cms1": cms[1], "Cmt0": cmt[0], "Cmt1": cmt[1],
                 "MaskS": 5, "MaskT": 4, "ShiftS": 15, "ShiftT": 1}
        d.add("SetTile", attrs, commands=[gsDPSetTile(
            IM_FMT.get(fmt, 0), IM_SIZ.get(siz, 3), 17, 256, 6, 9, TX.get(cmt[0], 0) | TX.get(cmt[1], 0), 4, 1,
            TX.get(cms[0], 0) | TX.get(cms[1], 0), 5, 15)])

    # Paths: an address, or a resource path copied into the list.
    # Several parameter names joined with "|" combine, as the macro's argument does.
    for param, path in (("G_MTX_LOAD", ">0x1000"), ("G_MTX_PUSH", ">0x7ffffffe"), ("G_MTX_PROJECTION", "mtx/proj"),
                        ("G_MTX_NOPUSH", ">0X20"), ("G_MTX_MUL", ">0xzz"),
                        ("G_MTX_PROJECTION | G_MTX_LOAD", ">0x3000"),
                        ("G_MTX_NOPUSH|G_MTX_LOAD|G_MTX_PROJECTION", "mtx/proj")):
        p = 0
        for name in param.split("|"):
            p |= MTX[name.strip()]
        p ^= 1
        w0 = shiftl(G_MTX, 24, 8) | shiftl((64 - 1) // 8, 19, 5) | shiftl(p, 0, 8)
        if path.startswith(">0x"):
            addr = int(path[3:], 16) if path[3:] not in ("", "zz") else 0
            d.add("Matrix", {"Path": path, "Param": param}, commands=[(w0, addr | 1)])
        else:
            d.add("Matrix", {"Path": path, "Param": param},
                  commands=[(shiftl(G_MTX_KVA_FILEPATH, 24, 8) | 0x380000 | p, path_word(path))])
    d.add("CallDisplayList", {"Path": ">0x0600ABC0"}, commands=[(shiftl(G_DL, 24, 8), 0x0600ABC0 | 1)])
    d.add("CallDisplayList", {"Path": ">0XFFFFFFFF"}, commands=[(shiftl(G_DL, 24, 8), 0xFFFFFFFF)])
    d.add("CallDisplayList", {"Path": "objects/gate/dl"},
          commands=[(shiftl(G_DL_KVA_FILEPATH, 24, 8), path_word("objects/gate/dl"))])
    d.add("JumpToDisplayList", {"Path": ">0x1234"}, commands=[(shiftl(G_DL_KVA_HASH, 24, 8) | 1 << 16, 0x1235)])
    d.add("JumpToDisplayList", {"Path": "objects/gate/next"},
          commands=[(shiftl(G_DL_KVA_FILEPATH, 24, 8) | 1 << 16, path_word("objects/gate/next"))])
    d.add("SetTextureImage", {"Path": ">0x8000", "Format": "G_IM_FMT_RGBA", "Size": "G_IM_SIZ_16b", "Width": 32},
          commands=[gsDPSetTextureImage(G_SETTIMG, 0, 2, 32, 0x8001), PIPE])
    d.add("SetTextureImage", {"Path": "textures/wall", "Format": "G_IM_FMT_CI", "Size": "G_IM_SIZ_8b", "Width": 64},
          commands=[gsDPSetTextureImage(G_SETTIMG_KVA_FILEPATH, 2, 1, 64, path_word("textures/wall")), PIPE])

    # Sequences.
    d.add("LoadVertices", {"Path": "objects/gate/vtx", "VertexOffset": 4, "VertexBufferIndex": 2, "Count": 12},
          commands=[(shiftl(G_VTX_KVA_FILEPATH, 24, 8), path_word("objects/gate/vtx")), (12, 4 | 2 << 16)])
    d.add("LoadBlockWide", {"Tile": 7, "Uls": 1, "Ult": 2, "Lrs": 70000, "Dxt": 0x1800},
          commands=[(shiftl(G_LOADBLOCK_WIDE, 24, 8) | 7, 70000), (1 << 16 | 2, 0x800)])
    for n in (1, 8):
        off = (n - 1) * 0x18
        d.add("LightColor", {"N": n, "Col": "0xFF804000"},
              commands=[gsMoveWd(G_MW_LIGHTCOL, off, 0xFF804000), gsMoveWd(G_MW_LIGHTCOL, off + 4, 0xFF804000), PIPE])
    # The ratio goes into the negative-side words and its complement into the
    # positive ones, in that order.
    for r in (1, 2, 6):
        d.add("ClipRatio", {"Start": r}, commands=[gsMoveWd(G_MW_CLIP, 0x04, r), gsMoveWd(G_MW_CLIP, 0x0C, r),
                                                   gsMoveWd(G_MW_CLIP, 0x14, 0x10000 - r),
                                                   gsMoveWd(G_MW_CLIP, 0x1C, 0x10000 - r), PIPE])
    d.add("PushShader", {"Shader": "shaders/water"},
          commands=[(shiftl(G_PUSH_SHADER, 24, 8), path_word("shaders/water")), PIPE])
    d.add("PopShader", commands=[(shiftl(G_POP_SHADER, 24, 8), 0), PIPE])
    for fmt, siz, w, h, flags, masks in ((2, 0, 32, 32, ("CMS_TXMirror", "CMT_TXClamp"), (5, 5)),
                                         (4, 1, 16, 64, ("CMS_TXClamp", "CMS_TXMirror", "CMT_TXWrap"), (4, 6)),
                                         (0, 2, 64, 32, ("CMS_TXNoMirror", "CMT_TXMirror"), (6, 5)),
                                         (0, 3, 32, 16, (), (0, 0)),
                                         (3, 2, 128, 64, ("CMT_TXMirror", "CMT_TXClamp"), (7, 6))):
        cms = (1 if "CMS_TXMirror" in flags else 0) + (2 if "CMS_TXClamp" in flags else 0)
        cmt = (1 if "CMT_TXMirror" in flags else 0) + (2 if "CMT_TXClamp" in flags else 0)
        path = "textures/block%d-%d" % (siz, w)
        d.add("LoadTextureBlock", {"Format": fmt, "Size": siz, "Width": w, "Height": h, "MaskS": masks[0],
                                   "MaskT": masks[1], "ShiftS": 1, "ShiftT": 2, "Path": path}, flags,
              commands=load_texture_block(fmt, siz, w, h, path, cms, cmt, masks[0], masks[1], 1, 2))

    # Mode flags.
    d.add("SetGeometryMode", {}, ("G_ZBUFFER", "G_SHADE", "G_CULL_BACK", "G_LIGHTING", "G_SHADING_SMOOTH"),
          [(shiftl(G_GEOMETRYMODE, 24, 8) | shiftl(u32(~0), 0, 24), 0x1 | 0x4 | 0x400 | 0x20000 | 0x200000)])
    every = tuple(GEOMETRY)
    d.add("SetGeometryMode", {}, every, [(0xD9FFFFFF, functools.reduce(operator.or_, GEOMETRY.values()))])
    d.add("ClearGeometryMode", {}, ("G_FOG", "G_TEXTURE_GEN", "G_CULL_BOTH"),
          [(shiftl(G_GEOMETRYMODE, 24, 8) | shiftl(u32(~(0x10000 | 0x40000 | 0x600)), 0, 24), 0)])
    for flags in (("G_CYC_1CYCLE",), ("G_CYC_2CYCLE",), ("G_CYC_COPY",), ("G_CYC_FILL", "G_CYC_2CYCLE")):
        value = G_CYC["G_CYC_FILL"] if "G_CYC_FILL" in flags else sum(G_CYC[f] for f in flags)
        d.add("SetCycleType", {}, flags, [gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_CYCLETYPE, 2, value)])
    d.add("PipelineMode", {}, ("G_PM_1PRIMITIVE",),
          [gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_PIPELINE, 1, 1 << 23)])
    d.add("PipelineMode", {}, ("G_PM_NPRIMITIVE",), [gsSPSetOtherMode(G_SETOTHERMODE_H, G_MDSFT_PIPELINE, 1, 0)])
    for m1, m2 in (("G_RM_AA_ZB_OPA_SURF", "G_RM_AA_ZB_OPA_SURF2"), ("G_RM_FOG_SHADE_A", "G_RM_AA_ZB_XLU_SURF2"),
                   ("G_RM_PASS", "G_RM_ZB_OPA_SURF2"), ("G_RM_ZB_XLU_SURF", "G_RM_AA_ZB_OPA_DECAL2"),
                   ("G_RM_NOT_A_MODE", "G_RM_AA_ZB_OPA_DECAL")):
        d.add("SetRenderMode", {"Mode1": m1, "Mode2": m2},
              commands=[gsSPSetOtherMode(G_SETOTHERMODE_L, G_MDSFT_RENDERMODE, 29,
                                         RENDER_MODES.get(m1, 0) | RENDER_MODES.get(m2, 0))])
    d.add("SetOtherMode", {"Cmd": "G_SETOTHERMODE_H", "Sft": 4, "Length": 20},
          ("G_AD_NOTPATTERN", "G_CD_BAYER", "G_CK_KEY", "G_TC_FILT", "G_TF_BILERP", "G_TL_LOD", "G_TD_DETAIL",
           "G_TP_PERSP", "G_CYC_2CYCLE", "G_PM_1PRIMITIVE", "G_AD_PATTERN", "G_TF_POINT"),
          [gsSPSetOtherMode(G_SETOTHERMODE_H, 4, 20, sum(OTHER_MODE_H[f] for f in (
              "G_AD_NOTPATTERN", "G_CD_BAYER", "G_CK_KEY", "G_TC_FILT", "G_TF_BILERP", "G_TL_LOD", "G_TD_DETAIL",
              "G_TP_PERSP", "G_CYC_2CYCLE", "G_PM_1PRIMITIVE")))])
    d.add("SetOtherMode", {"Cmd": "G_SETOTHERMODE_L", "Sft": 0, "Length": 32},
          ("G_ZS_PRIM", "G_RM_AA_ZB_OPA_SURF", "G_RM_AA_ZB_OPA_SURF2"),
          [gsSPSetOtherMode(G_SETOTHERMODE_L, 0, 32, 4 | RENDER_MODES["G_RM_AA_ZB_OPA_SURF"] |
                            RENDER_MODES["G_RM_AA_ZB_OPA_SURF2"])])
    d.add("SetOtherMode", {"Cmd": "G_SETOTHERMODE_L", "Sft": 3, "Length": 29},
          ("G_RM_FOG_SHADE_A", "G_RM_AA_ZB_XLU_SURF2"),
          [gsSPSetOtherMode(G_SETOTHERMODE_L, 3, 29, RENDER_MODES["G_RM_FOG_SHADE_A"] |
                            RENDER_MODES["G_RM_AA_ZB_XLU_SURF2"])])
    d.add("SetOtherMode", {"Cmd": "G_SETOTHERMODE_H", "Sft": 8, "Length": 2}, ("G_AD_NOTPATTERN", "G_AD_DISABLE"),
          [gsSPSetOtherMode(G_SETOTHERMODE_H, 8, 2, 0x30)])
    d.add("SetOtherMode", {"Cmd": "NEITHER", "Sft": 0, "Length": 1}, (), [(0 << 24 | 31 << 8 | 0, 0)])
    d.add("EndDisplayList", commands=[(shiftl(G_ENDDL, 24, 8), 0)])
    return d


def main():
    archive, type_name = sys.argv[1], sys.argv[2]
    docs = {"xml/every": every_element(type_name)}

    empty = Doc(type_name)
    docs["xml/empty"] = empty

    # What the reader reports: unknown elements and a shader push without its
    # shader on standard output; operands that define no command in the log.
    odd = Doc(type_name)
    odd.add("PipeSync", commands=[PIPE])
    odd.add("Bogus", {"Path": "x"}, commands=[PIPE])
    odd.add("PushShader", commands=[PIPE])
    odd.add("FogPosition", {"Min": 990, "Max": 990}, commands=[PIPE])
    odd.add("LightColor", {"N": 9, "Col": 1}, commands=[PIPE])
    odd.add("LightColor", {"N": 0, "Col": 1}, commands=[PIPE])
    odd.add("ClipRatio", {"Start": 7}, commands=[PIPE])
    odd.add("LoadTextureBlock", {"Size": 4, "Width": 8, "Height": 8, "Path": "t"}, commands=[PIPE])
    odd.add("CallDisplayList", commands=[PIPE])
    odd.add("EndDisplayList", commands=[(shiftl(G_ENDDL, 24, 8), 0)])
    docs["xml/reported"] = odd

    over = Doc(type_name)
    over.add("CallDisplayList", {"Path": ">0x100000000"})
    docs["xml/address-above-32-bits"] = over

    # A path one byte past the longest a list may hold (4 KiB), then one
    # that long: the first list fails its load.
    too_long = Doc(type_name)
    too_long.add("LoadVertices", {"Path": "v/" + "a" * 4095, "Count": "4"})
    docs["xml/path-too-long"] = too_long

    expect = {}
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("version", bytes([0]) + struct.pack("<I", 1))
        for path, doc in docs.items():
            z.writestr(path, doc.text())
            expect[path] = {"commands": doc.expect}
    expect["xml/address-above-32-bits"] = {"refused": True}
    expect["xml/path-too-long"] = {"refused": True}
    json.dump(expect, sys.stdout)


if __name__ == "__main__":
    main()
