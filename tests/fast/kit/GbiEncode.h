#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/RspState.h"

// Command encoders written from the publicly documented Nintendo 64 graphics
// binary interface (the SDK's gbi.h macros), one per macro, per microcode
// family; and the runtime's extended commands as their owners define them.
// Deliberately independent of the interpreter's own decoders. Where the
// runtime reads a public command differently (bit 0 of w1 marks a segmented
// address; 0xDD selects a microcode), these follow the runtime.
namespace FastKit::Gbi {

using Fast::F3DGfx;

// guMtxF2L: a float matrix as the game's s15.16 fixed point, integer halves in
// the first eight words, fractions in the last eight.
inline MtxS MtxF2L(const float m[4][4]) {
    uint32_t words[16] = {};
    for (int k = 0; k < 16; k++) {
        const auto value = static_cast<uint32_t>(static_cast<int32_t>(m[k / 4][k % 4] * 65536.0f));
        const int shift = (k & 1) == 0 ? 16 : 0;
        words[k / 2] |= (value >> 16) << shift;
        words[8 + k / 2] |= (value & 0xFFFF) << shift;
    }
    MtxS out;
    std::memcpy(&out, words, sizeof(out));
    return out;
}

constexpr uint64_t Sh(uint64_t value, int shift, int width) {
    return (value & ((uint64_t{1} << width) - 1)) << shift;
}
constexpr F3DGfx Cmd(uint64_t w0, uint64_t w1 = 0) {
    return F3DGfx{w0, w1};
}
inline uint64_t Ptr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

constexpr bool IsF3DFamily(UcodeHandlers u) {
    return u <= ucode_f3dex_alt;
}
constexpr bool IsF3D(UcodeHandlers u) {
    return u == ucode_f3d || u == ucode_f3d_alt;
}

// Segmented address of the runtime: segment << 24 | offset, marked by bit 0.
constexpr uint64_t SegmentAddress(uint32_t segment, uint32_t offset) {
    return (uint64_t{segment} << 24) | (offset & 0xFFFFFE) | 1;
}

// Opcodes by microcode family (gbi.h, F3D/F3DEX numbering and F3DEX2 numbering).
struct Opcodes {
    uint8_t spnoop, mtx, movemem, vtx, dl, tri1, tri2, quad, popmtx, moveword, texture, othermode_l, othermode_h, enddl,
        setgeometrymode, cleargeometrymode, geometrymode, rdphalf_1, rdphalf_2, modifyvtx, culldl, noop;
};
constexpr Opcodes OpsOf(UcodeHandlers u) {
    if (IsF3DFamily(u)) {
        return {0x00, 0x01, 0x03, 0x04, 0x06, 0xBF, 0xB1, 0xB5, 0xBD, 0xBC, 0xBB,
                0xB9, 0xBA, 0xB8, 0xB7, 0xB6, 0x00, 0xB4, 0xB3, 0xB2, 0xBE, 0xC0};
    }
    return {0xE0, 0xDA, 0xDC, 0x01, 0xDE, 0x05, 0x06, 0x07, 0xD8, 0xDB, 0xD7,
            0xE2, 0xE3, 0xDF, 0x00, 0x00, 0xD9, 0xE1, 0xF1, 0x02, 0x03, 0x00};
}

// --- Display lists -----------------------------------------------------------
// gsSPDisplayList / gsSPBranchList: gsDma1p(G_DL, dl, 0, G_DL_PUSH or G_DL_NOPUSH).
inline F3DGfx SPDisplayList(UcodeHandlers u, uint64_t dl) {
    return Cmd(Sh(OpsOf(u).dl, 24, 8) | Sh(0x00, 16, 8), dl);
}
inline F3DGfx SPBranchList(UcodeHandlers u, uint64_t dl) {
    return Cmd(Sh(OpsOf(u).dl, 24, 8) | Sh(0x01, 16, 8), dl);
}
constexpr F3DGfx SPEndDisplayList(UcodeHandlers u) {
    return Cmd(Sh(OpsOf(u).enddl, 24, 8));
}
constexpr F3DGfx SPNoOp(UcodeHandlers u) {
    return Cmd(Sh(OpsOf(u).spnoop, 24, 8));
}
// gDPNoOpOpenDisp / gDPNoOpCloseDisp: G_NOOP with tag 7 or 8, the line in bits 0-15, the file in w1.
inline F3DGfx DPNoOpOpenDisp(UcodeHandlers u, const char* file, uint16_t line) {
    return Cmd(Sh(OpsOf(u).noop, 24, 8) | Sh(7, 16, 8) | Sh(line, 0, 16), Ptr(file));
}
inline F3DGfx DPNoOpCloseDisp(UcodeHandlers u, const char* file, uint16_t line) {
    return Cmd(Sh(OpsOf(u).noop, 24, 8) | Sh(8, 16, 8) | Sh(line, 0, 16), Ptr(file));
}
// gsSPCullDisplayList(v0, vn).
constexpr F3DGfx SPCullDisplayList(UcodeHandlers u, uint32_t v0, uint32_t vn) {
    return IsF3DFamily(u) ? Cmd(Sh(0xBE, 24, 8) | ((v0 & 0xF) * 40), ((vn + 1) & 0xF) * 40)
                          : Cmd(Sh(0x03, 24, 8) | Sh(v0 * 2, 0, 16), Sh(vn * 2, 0, 16));
}

// --- Move word / segments ----------------------------------------------------
constexpr uint32_t G_MW_NUMLIGHT = 0x02, G_MW_CLIP = 0x04, G_MW_SEGMENT = 0x06, G_MW_FOG = 0x08, G_MW_LIGHTCOL = 0x0A,
                   G_MW_PERSPNORM = 0x0E;
// gsMoveWd(index, offset, data).
constexpr F3DGfx MoveWd(UcodeHandlers u, uint32_t index, uint32_t offset, uint32_t data) {
    return IsF3DFamily(u) ? Cmd(Sh(0xBC, 24, 8) | Sh(offset, 8, 16) | Sh(index, 0, 8), data)
                          : Cmd(Sh(0xDB, 24, 8) | Sh(index, 16, 8) | Sh(offset, 0, 16), data);
}
// gsSPSegment(segment, base): the runtime keeps host pointers, so w1 is 64-bit.
inline F3DGfx SPSegment(UcodeHandlers u, uint32_t segment, const void* base) {
    F3DGfx cmd = MoveWd(u, G_MW_SEGMENT, segment * 4, 0);
    cmd.w1 = Ptr(base);
    return cmd;
}
// gsSPNumLights(n): F3D NUML(n) = (n + 1) * 32 + 0x80000000, F3DEX2 n * 24.
constexpr F3DGfx SPNumLights(UcodeHandlers u, uint32_t n) {
    return MoveWd(u, G_MW_NUMLIGHT, 0, IsF3DFamily(u) ? (n + 1) * 32 + 0x80000000u : n * 24);
}
// gsSPFogFactor(fm, fo).
constexpr F3DGfx SPFogFactor(UcodeHandlers u, int16_t fm, int16_t fo) {
    return MoveWd(u, G_MW_FOG, 0,
                  static_cast<uint32_t>(Sh(static_cast<uint16_t>(fm), 16, 16) | Sh(static_cast<uint16_t>(fo), 0, 16)));
}

// --- Geometry ----------------------------------------------------------------
// gsSPVertex(v, n, v0).
inline F3DGfx SPVertex(UcodeHandlers u, uint64_t v, uint32_t n, uint32_t v0) {
    if (IsF3D(u)) {
        return Cmd(Sh(0x04, 24, 8) | Sh(n - 1, 20, 4) | Sh(v0, 16, 4) | Sh(16 * n, 0, 16), v);
    }
    if (IsF3DFamily(u)) {
        return Cmd(Sh(0x04, 24, 8) | Sh(v0 * 2, 16, 8) | Sh(n, 10, 6) | Sh(16 * n - 1, 0, 10), v);
    }
    return Cmd(Sh(0x01, 24, 8) | Sh(n, 12, 8) | Sh(v0 + n, 1, 7), v);
}
// The three vertex indices of a triangle, rotated by the flag, each scaled.
constexpr uint64_t TriWord(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t flag, uint32_t scale) {
    const uint32_t a = flag == 0 ? v0 : flag == 1 ? v1 : v2;
    const uint32_t b = flag == 0 ? v1 : flag == 1 ? v2 : v0;
    const uint32_t c = flag == 0 ? v2 : flag == 1 ? v0 : v1;
    return Sh(a * scale, 16, 8) | Sh(b * scale, 8, 8) | Sh(c * scale, 0, 8);
}
// gsSP1Triangle(v0, v1, v2, flag).
constexpr F3DGfx SP1Triangle(UcodeHandlers u, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t flag = 0) {
    if (IsF3D(u)) {
        return Cmd(Sh(0xBF, 24, 8), Sh(flag, 24, 8) | TriWord(v0, v1, v2, 0, 10));
    }
    if (IsF3DFamily(u)) {
        return Cmd(Sh(0xBF, 24, 8), TriWord(v0, v1, v2, flag, 2));
    }
    return Cmd(Sh(0x05, 24, 8) | TriWord(v0, v1, v2, flag, 2));
}
// gsSP2Triangles (F3DEX, F3DEX2).
constexpr F3DGfx SP2Triangles(UcodeHandlers u, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t flag0, uint32_t b0,
                              uint32_t b1, uint32_t b2, uint32_t flag1) {
    return Cmd(Sh(IsF3DFamily(u) ? 0xB1 : 0x06, 24, 8) | TriWord(a0, a1, a2, flag0, 2), TriWord(b0, b1, b2, flag1, 2));
}
// gsSP1Quadrangle (F3DEX2): two triangles (v0 v1 v2) and (v0 v2 v3), rotated by the flag.
constexpr F3DGfx SP1Quadrangle(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t flag = 0) {
    const uint32_t q[4] = {v0, v1, v2, v3};
    const uint32_t r0 = q[flag % 4], r1 = q[(flag + 1) % 4], r2 = q[(flag + 2) % 4], r3 = q[(flag + 3) % 4];
    return Cmd(Sh(0x07, 24, 8) | TriWord(r0, r1, r2, 0, 2), TriWord(r0, r2, r3, 0, 2));
}

// gsSPMatrix(m, params); params use each family's own G_MTX_* values.
constexpr uint32_t F3D_MTX_PROJECTION = 0x01, F3D_MTX_LOAD = 0x02, F3D_MTX_PUSH = 0x04;
constexpr uint32_t F3DEX2_MTX_PUSH = 0x01, F3DEX2_MTX_LOAD = 0x02, F3DEX2_MTX_PROJECTION = 0x04;
inline F3DGfx SPMatrix(UcodeHandlers u, uint64_t m, uint32_t params) {
    if (IsF3DFamily(u)) {
        return Cmd(Sh(0x01, 24, 8) | Sh(params, 16, 8) | Sh(64, 0, 16), m);
    }
    // gsDma2p(G_MTX, m, sizeof(Mtx), params ^ G_MTX_PUSH, 0).
    return Cmd(Sh(0xDA, 24, 8) | Sh((64 - 1) / 8, 19, 5) | Sh(params ^ F3DEX2_MTX_PUSH, 0, 8), m);
}
// gsSPPopMatrix(G_MTX_MODELVIEW) and, for F3DEX2, gsSPPopMatrixN(G_MTX_MODELVIEW, n).
constexpr F3DGfx SPPopMatrixN(UcodeHandlers u, uint32_t n) {
    return IsF3DFamily(u) ? Cmd(Sh(0xBD, 24, 8), 0) : Cmd(Sh(0xD8, 24, 8) | Sh((64 - 1) / 8, 19, 5) | 2, n * 64);
}

// gsSPModifyVertex(vtx, where, val) (F3DEX, F3DEX2).
constexpr uint32_t G_MWO_POINT_RGBA = 0x10, G_MWO_POINT_ST = 0x14, G_MWO_POINT_XYSCREEN = 0x18,
                   G_MWO_POINT_ZSCREEN = 0x1C;
constexpr F3DGfx SPModifyVertex(UcodeHandlers u, uint32_t vtx, uint32_t where, uint32_t val) {
    return IsF3DFamily(u) ? Cmd(Sh(0xB2, 24, 8) | Sh(where, 16, 8) | Sh(vtx * 2, 0, 16), val)
                          : Cmd(Sh(0x02, 24, 8) | Sh(where, 16, 8) | Sh(vtx * 2, 0, 16), val);
}

// Move memory: F3D's gsDma1p(G_MOVEMEM, adrs, len, index) and F3DEX2's
// gsDma2p(G_MOVEMEM, adrs, len, index, offset).
constexpr uint32_t F3D_MV_VIEWPORT = 0x80, F3D_MV_LOOKATY = 0x82, F3D_MV_LOOKATX = 0x84, F3D_MV_L0 = 0x86;
constexpr uint32_t F3DEX2_MV_VIEWPORT = 8, F3DEX2_MV_LIGHT = 10, F3DEX2_MVO_LOOKATX = 0, F3DEX2_MVO_LOOKATY = 24;
inline F3DGfx MoveMem(UcodeHandlers u, uint64_t adrs, uint32_t len, uint32_t index, uint32_t offset) {
    return IsF3DFamily(u)
               ? Cmd(Sh(0x03, 24, 8) | Sh(index, 16, 8) | Sh(len, 0, 16), adrs)
               : Cmd(Sh(0xDC, 24, 8) | Sh((len - 1) / 8, 19, 5) | Sh(offset / 8, 8, 8) | Sh(index, 0, 8), adrs);
}
// gsSPViewport(v).
inline F3DGfx SPViewport(UcodeHandlers u, uint64_t v) {
    return MoveMem(u, v, 16, IsF3DFamily(u) ? F3D_MV_VIEWPORT : F3DEX2_MV_VIEWPORT, 0);
}
// gsSPLight(l, n), n from 1 (LIGHT_1).
inline F3DGfx SPLight(UcodeHandlers u, uint64_t l, uint32_t n) {
    return IsF3DFamily(u) ? MoveMem(u, l, 16, F3D_MV_L0 + (n - 1) * 2, 0)
                          : MoveMem(u, l, 16, F3DEX2_MV_LIGHT, (n + 1) * 24);
}
// gsSPLookAtX(l) and gsSPLookAtY(l).
inline F3DGfx SPLookAtX(UcodeHandlers u, uint64_t l) {
    return IsF3DFamily(u) ? MoveMem(u, l, 16, F3D_MV_LOOKATX, 0)
                          : MoveMem(u, l, 16, F3DEX2_MV_LIGHT, F3DEX2_MVO_LOOKATX);
}
inline F3DGfx SPLookAtY(UcodeHandlers u, uint64_t l) {
    return IsF3DFamily(u) ? MoveMem(u, l, 16, F3D_MV_LOOKATY, 0)
                          : MoveMem(u, l, 16, F3DEX2_MV_LIGHT, F3DEX2_MVO_LOOKATY);
}

// Geometry mode bits (gbi.h).
constexpr uint32_t G_ZBUFFER = 0x1, G_SHADE = 0x4, G_FOG = 0x10000, G_LIGHTING = 0x20000, G_TEXTURE_GEN = 0x40000,
                   G_TEXTURE_GEN_LINEAR = 0x80000, G_CLIPPING = 0x800000;
constexpr uint32_t F3D_CULL_FRONT = 0x1000, F3D_CULL_BACK = 0x2000, F3DEX2_CULL_FRONT = 0x200, F3DEX2_CULL_BACK = 0x400,
                   F3DEX2_SHADING_SMOOTH = 0x200000;
// gsSPGeometryMode(clear, set): F3DEX2's combined form, or F3D's clear then set.
inline std::vector<F3DGfx> SPGeometryMode(UcodeHandlers u, uint32_t clear, uint32_t set) {
    if (IsF3DFamily(u)) {
        return {Cmd(Sh(0xB6, 24, 8), clear), Cmd(Sh(0xB7, 24, 8), set)};
    }
    return {Cmd(Sh(0xD9, 24, 8) | Sh(~clear, 0, 24), set)};
}

// gsSPTexture(s, t, level, tile, on).
constexpr F3DGfx SPTexture(UcodeHandlers u, uint32_t s, uint32_t t, uint32_t level, uint32_t tile, uint32_t on) {
    return IsF3DFamily(u)
               ? Cmd(Sh(0xBB, 24, 8) | Sh(level, 11, 3) | Sh(tile, 8, 3) | Sh(on, 0, 8), Sh(s, 16, 16) | Sh(t, 0, 16))
               : Cmd(Sh(0xD7, 24, 8) | Sh(level, 11, 3) | Sh(tile, 8, 3) | Sh(on, 1, 7), Sh(s, 16, 16) | Sh(t, 0, 16));
}

// gsSPSetOtherMode(cmd, shift, length, data); cmd 0 for the low word, 1 for the high.
constexpr F3DGfx SPSetOtherMode(UcodeHandlers u, bool high, uint32_t shift, uint32_t length, uint32_t data) {
    const Opcodes ops = OpsOf(u);
    const uint8_t op = high ? ops.othermode_h : ops.othermode_l;
    return IsF3DFamily(u) ? Cmd(Sh(op, 24, 8) | Sh(shift, 8, 8) | Sh(length, 0, 8), data)
                          : Cmd(Sh(op, 24, 8) | Sh(32 - shift - length, 8, 8) | Sh(length - 1, 0, 8), data);
}

// gsSPLoadUcodeEx(text, data, dataSize): G_RDPHALF_1 with the data address, then G_LOAD_UCODE.
inline std::vector<F3DGfx> SPLoadUcodeEx(UcodeHandlers u, uint64_t text, uint64_t data, uint32_t dataSize) {
    return {Cmd(Sh(OpsOf(u).rdphalf_1, 24, 8), data), Cmd(Sh(0xDD, 24, 8) | Sh(dataSize - 1, 0, 16), text)};
}
// The runtime's microcode switch: G_LOAD_UCODE carrying the microcode number.
constexpr F3DGfx SelectUcode(uint32_t ucode) {
    return Cmd(Sh(0xDD, 24, 8) | Sh(ucode, 0, 24));
}

// --- Rasteriser (every microcode) ---------------------------------------------
constexpr F3DGfx DPNoParam(uint8_t op) {
    return Cmd(Sh(op, 24, 8));
}
constexpr F3DGfx DPPipeSync() {
    return DPNoParam(0xE7);
}
constexpr F3DGfx DPLoadSync() {
    return DPNoParam(0xE6);
}
constexpr F3DGfx DPTileSync() {
    return DPNoParam(0xE8);
}
constexpr F3DGfx DPFullSync() {
    return DPNoParam(0xE9);
}
constexpr uint32_t RGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return (uint32_t{r} << 24) | (uint32_t{g} << 16) | (uint32_t{b} << 8) | a;
}
constexpr F3DGfx DPSetColor(uint8_t op, uint32_t rgba) {
    return Cmd(Sh(op, 24, 8), rgba);
}
constexpr F3DGfx DPSetFillColor(uint32_t packed) {
    return DPSetColor(0xF7, packed);
}
constexpr F3DGfx DPSetFogColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return DPSetColor(0xF8, RGBA(r, g, b, a));
}
constexpr F3DGfx DPSetBlendColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return DPSetColor(0xF9, RGBA(r, g, b, a));
}
constexpr F3DGfx DPSetPrimColor(uint8_t m, uint8_t l, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return Cmd(Sh(0xFA, 24, 8) | Sh(m, 8, 8) | Sh(l, 0, 8), RGBA(r, g, b, a));
}
constexpr F3DGfx DPSetEnvColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return DPSetColor(0xFB, RGBA(r, g, b, a));
}
// gsDPSetCombineLERP: colour a b c d, alpha a b c d, for two cycles.
constexpr F3DGfx DPSetCombineLERP(uint32_t a0, uint32_t b0, uint32_t c0, uint32_t d0, uint32_t Aa0, uint32_t Ab0,
                                  uint32_t Ac0, uint32_t Ad0, uint32_t a1, uint32_t b1, uint32_t c1, uint32_t d1,
                                  uint32_t Aa1, uint32_t Ab1, uint32_t Ac1, uint32_t Ad1) {
    return Cmd(Sh(0xFC, 24, 8) | Sh(a0, 20, 4) | Sh(c0, 15, 5) | Sh(Aa0, 12, 3) | Sh(Ac0, 9, 3) | Sh(a1, 5, 4) |
                   Sh(c1, 0, 5),
               Sh(b0, 28, 4) | Sh(b1, 24, 4) | Sh(Aa1, 21, 3) | Sh(Ac1, 18, 3) | Sh(d0, 15, 3) | Sh(Ab0, 12, 3) |
                   Sh(Ad0, 9, 3) | Sh(d1, 6, 3) | Sh(Ab1, 3, 3) | Sh(Ad1, 0, 3));
}
// gsDPSetTextureImage / gsDPSetColorImage(fmt, siz, width, image).
inline F3DGfx DPSetTextureImage(uint32_t fmt, uint32_t siz, uint32_t width, uint64_t image) {
    return Cmd(Sh(0xFD, 24, 8) | Sh(fmt, 21, 3) | Sh(siz, 19, 2) | Sh(width - 1, 0, 12), image);
}
inline F3DGfx DPSetColorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint64_t image) {
    return Cmd(Sh(0xFF, 24, 8) | Sh(fmt, 21, 3) | Sh(siz, 19, 2) | Sh(width - 1, 0, 12), image);
}
inline F3DGfx DPSetDepthImage(uint64_t image) {
    return Cmd(Sh(0xFE, 24, 8), image);
}
// gsDPSetTile.
constexpr F3DGfx DPSetTile(uint32_t fmt, uint32_t siz, uint32_t line, uint32_t tmem, uint32_t tile, uint32_t palette,
                           uint32_t cmt, uint32_t maskt, uint32_t shiftt, uint32_t cms, uint32_t masks,
                           uint32_t shifts) {
    return Cmd(Sh(0xF5, 24, 8) | Sh(fmt, 21, 3) | Sh(siz, 19, 2) | Sh(line, 9, 9) | Sh(tmem, 0, 9),
               Sh(tile, 24, 3) | Sh(palette, 20, 4) | Sh(cmt, 18, 2) | Sh(maskt, 14, 4) | Sh(shiftt, 10, 4) |
                   Sh(cms, 8, 2) | Sh(masks, 4, 4) | Sh(shifts, 0, 4));
}
// gsDPSetTileSize / gsDPLoadTile(tile, uls, ult, lrs, lrt) in 10.2 fixed point.
constexpr F3DGfx DPSetTileSize(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return Cmd(Sh(0xF2, 24, 8) | Sh(uls, 12, 12) | Sh(ult, 0, 12), Sh(tile, 24, 3) | Sh(lrs, 12, 12) | Sh(lrt, 0, 12));
}
constexpr F3DGfx DPLoadTile(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return Cmd(Sh(0xF4, 24, 8) | Sh(uls, 12, 12) | Sh(ult, 0, 12), Sh(tile, 24, 3) | Sh(lrs, 12, 12) | Sh(lrt, 0, 12));
}
// gsDPLoadBlock(tile, uls, ult, lrs, dxt).
constexpr F3DGfx DPLoadBlock(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt) {
    return Cmd(Sh(0xF3, 24, 8) | Sh(uls, 12, 12) | Sh(ult, 0, 12), Sh(tile, 24, 3) | Sh(lrs, 12, 12) | Sh(dxt, 0, 12));
}
// gsDPLoadTLUTCmd(tile, count).
constexpr F3DGfx DPLoadTLUTCmd(uint32_t tile, uint32_t count) {
    return Cmd(Sh(0xF0, 24, 8), Sh(tile, 24, 3) | Sh(count, 14, 10));
}
// gsDPSetScissor(mode, ulx, uly, lrx, lry) in pixels.
constexpr F3DGfx DPSetScissor(uint32_t mode, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return Cmd(Sh(0xED, 24, 8) | Sh(ulx * 4, 12, 12) | Sh(uly * 4, 0, 12),
               Sh(mode, 24, 2) | Sh(lrx * 4, 12, 12) | Sh(lry * 4, 0, 12));
}
// gsDPFillRectangle(ulx, uly, lrx, lry) in pixels.
constexpr F3DGfx DPFillRectangle(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return Cmd(Sh(0xF6, 24, 8) | Sh(lrx << 2, 12, 12) | Sh(lry << 2, 0, 12),
               Sh(ulx << 2, 12, 12) | Sh(uly << 2, 0, 12));
}
// gsSPTextureRectangle(xl, yl, xh, yh, tile, s, t, dsdx, dtdy): coordinates in 10.2, three commands.
inline std::vector<F3DGfx> SPTextureRectangle(UcodeHandlers u, uint32_t xl, uint32_t yl, uint32_t xh, uint32_t yh,
                                              uint32_t tile, uint32_t s, uint32_t t, uint32_t dsdx, uint32_t dtdy,
                                              bool flip = false) {
    const Opcodes ops = OpsOf(u);
    return {Cmd(Sh(flip ? 0xE5 : 0xE4, 24, 8) | Sh(xh, 12, 12) | Sh(yh, 0, 12),
                Sh(tile, 24, 3) | Sh(xl, 12, 12) | Sh(yl, 0, 12)),
            Cmd(Sh(ops.rdphalf_1, 24, 8), Sh(s, 16, 16) | Sh(t, 0, 16)),
            Cmd(Sh(ops.rdphalf_2, 24, 8), Sh(dsdx, 16, 16) | Sh(dtdy, 0, 16))};
}
// gsDPSetPrimDepth(z, dz).
constexpr F3DGfx DPSetPrimDepth(uint16_t z, uint16_t dz) {
    return Cmd(Sh(0xEE, 24, 8), Sh(z, 16, 16) | Sh(dz, 0, 16));
}
// gsDPSetKeyR, gsDPSetKeyGB, gsDPSetConvert.
constexpr F3DGfx DPSetKeyR(uint32_t cR, uint32_t sR, uint32_t wR) {
    return Cmd(Sh(0xEB, 24, 8), Sh(wR, 16, 12) | Sh(cR, 8, 8) | Sh(sR, 0, 8));
}
constexpr F3DGfx DPSetKeyGB(uint32_t cG, uint32_t sG, uint32_t wG, uint32_t cB, uint32_t sB, uint32_t wB) {
    return Cmd(Sh(0xEA, 24, 8) | Sh(wG, 12, 12) | Sh(wB, 0, 12),
               Sh(cG, 24, 8) | Sh(sG, 16, 8) | Sh(cB, 8, 8) | Sh(sB, 0, 8));
}
constexpr F3DGfx DPSetConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    return Cmd(Sh(0xEC, 24, 8) | Sh(static_cast<uint32_t>(k0), 13, 9) | Sh(static_cast<uint32_t>(k1), 4, 9) |
                   Sh(static_cast<uint32_t>(k2) >> 5, 0, 4),
               Sh(static_cast<uint32_t>(k2), 27, 5) | Sh(static_cast<uint32_t>(k3), 18, 9) |
                   Sh(static_cast<uint32_t>(k4), 9, 9) | Sh(static_cast<uint32_t>(k5), 0, 9));
}

// --- S2DEX ---------------------------------------------------------------------
inline F3DGfx SPObjRectangle(const void* sprite) {
    return Cmd(Sh(0x01, 24, 8), Ptr(sprite));
}
inline F3DGfx SPBgRect1Cyc(const void* bg) {
    return Cmd(Sh(0x09, 24, 8), Ptr(bg));
}
inline F3DGfx SPBgRectCopy(const void* bg) {
    return Cmd(Sh(0x0A, 24, 8), Ptr(bg));
}
constexpr F3DGfx SPObjRenderMode(uint32_t mode) {
    return Cmd(Sh(0x0B, 24, 8), mode);
}

// --- Extended commands of the runtime ---------------------------------------------
// A 64-bit path hash carried by a data command: high half in w0, low half in w1.
constexpr F3DGfx HashData(uint64_t hash) {
    return Cmd(hash >> 32, hash & 0xFFFFFFFF);
}
inline F3DGfx DLKvaFilePath(const char* path, bool branch = false) {
    return Cmd(Sh(0x27, 24, 8) | Sh(branch, 16, 1), Ptr(path));
}
inline std::vector<F3DGfx> DLKvaHash(uint64_t hash) {
    return {Cmd(Sh(0x31, 24, 8)), HashData(hash)};
}
// The branch form names its list by address.
inline F3DGfx DLKvaHashBranch(uint64_t address) {
    return Cmd(Sh(0x31, 24, 8) | Sh(1, 16, 1), address);
}
constexpr F3DGfx DLIndex(uint32_t segment, uint32_t index, bool branch = false) {
    return Cmd(Sh(0x3D, 24, 8) | Sh(branch, 16, 1), Sh(segment, 24, 8) | Sh(index, 0, 24));
}
inline std::vector<F3DGfx> BranchZKva(uint32_t vertex, uint32_t threshold, uint64_t hash) {
    return {Cmd(Sh(0x35, 24, 8) | Sh(vertex, 0, 8), threshold), HashData(hash)};
}
inline std::vector<F3DGfx> Marker(uint64_t hash) {
    return {Cmd(Sh(0x33, 24, 8)), HashData(hash)};
}
inline F3DGfx PushCd(const char* path) {
    return Cmd(Sh(0x28, 24, 8), Ptr(path));
}
// G_VTX_KVA_FILEPATH: `n` vertices of the resource from vertex `first` on,
// loaded from entry v0; the data command holds all but the path.
inline std::vector<F3DGfx> VtxKvaFilePath(uint64_t path, uint32_t n, uint32_t v0, uint32_t first = 0) {
    return {Cmd(Sh(0x24, 24, 8), path), Cmd(n, Sh(v0, 16, 16) | Sh(first, 0, 16))};
}
// G_VTX_KVA_HASH: fields as F3DEX2's G_VTX, w1 the byte offset into the resource.
inline std::vector<F3DGfx> VtxKvaHash(uint64_t hash, uint32_t n, uint32_t v0, uint32_t offset = 0) {
    return {Cmd(Sh(0x32, 24, 8) | Sh(n, 12, 8) | Sh(v0 + n, 1, 7), offset), HashData(hash)};
}
// G_VTX_WIDE: F3DEX2's G_VTX under the extended opcode.
inline F3DGfx VtxWide(uint64_t v, uint32_t n, uint32_t v0) {
    return Cmd(Sh(0x48, 24, 8) | Sh(n, 12, 8) | Sh(v0 + n, 1, 7), v);
}
// G_TRI1_KVA: whole vertex numbers, one in w0 and two in w1.
constexpr F3DGfx Tri1Kva(uint32_t v0, uint32_t v1, uint32_t v2) {
    return Cmd(Sh(0x26, 24, 8) | Sh(v0, 0, 8), Sh(v1, 16, 8) | Sh(v2, 0, 8));
}
// G_TRI1_WIDE: F3DEX2's G_TRI1 under the extended opcode.
constexpr F3DGfx Tri1Wide(uint32_t v0, uint32_t v1, uint32_t v2) {
    return Cmd(Sh(0x49, 24, 8) | TriWord(v0, v1, v2, 0, 2));
}
// G_MTX_KVA_FILEPATH and G_MTX_KVA: parameter bits as the selected
// microcode's G_MTX stores them (`stored`: F3DEX2's already inverted push bit).
inline F3DGfx MtxKvaFilePath(UcodeHandlers u, const char* path, uint32_t params) {
    return IsF3DFamily(u) ? Cmd(Sh(0x29, 24, 8) | Sh(params, 16, 8), Ptr(path))
                          : Cmd(Sh(0x29, 24, 8) | Sh(0x38, 16, 8) | Sh(params ^ F3DEX2_MTX_PUSH, 0, 8), Ptr(path));
}
inline std::vector<F3DGfx> MtxKva(UcodeHandlers u, uint64_t hash, uint32_t params) {
    return {IsF3DFamily(u) ? Cmd(Sh(0x36, 24, 8) | Sh(params, 16, 8))
                           : Cmd(Sh(0x36, 24, 8) | Sh(0x38, 16, 8) | Sh(params ^ F3DEX2_MTX_PUSH, 0, 8)),
            HashData(hash)};
}
// KVA_G_MOVEMEM_HASH: index, offset and flag in w1.
inline std::vector<F3DGfx> MoveMemKvaHash(uint64_t hash, uint32_t index, uint32_t offset, uint32_t flag) {
    return {Cmd(Sh(0x42, 24, 8), Sh(index, 24, 8) | Sh(offset, 16, 8) | Sh(flag, 8, 8)), HashData(hash)};
}
inline F3DGfx PushShader(uint64_t name) {
    return Cmd(Sh(0x43, 24, 8), name);
}
constexpr F3DGfx PopShader() {
    return Cmd(Sh(0x44, 24, 8));
}
// G_INVALTEXCACHE: 0 drops every texture, else the textures at the address.
constexpr F3DGfx InvalTexCache(uint64_t address) {
    return Cmd(Sh(0x34, 24, 8), address);
}
constexpr F3DGfx SetFb(int32_t id) {
    return Cmd(Sh(0x21, 24, 8), static_cast<uint32_t>(id));
}
constexpr F3DGfx ResetFb() {
    return Cmd(Sh(0x22, 24, 8));
}
constexpr F3DGfx ExtraGeometryMode(uint32_t clear, uint32_t set) {
    return Cmd(Sh(0x3A, 24, 8) | Sh(~clear, 0, 24), set);
}
// G_SETGRAYSCALE: w1 non-zero turns the grey-scale mode on.
constexpr F3DGfx SetGrayscale(bool on) {
    return Cmd(Sh(0x39, 24, 8), on ? 1 : 0);
}
// G_SETINTENSITY: the grey-scale colour, red in the top byte of w1.
constexpr F3DGfx SetIntensity(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return Cmd(Sh(0x40, 24, 8), RGBA(r, g, b, a));
}
// G_SETTIMG_FB: the framebuffer stands for the texture image.
constexpr F3DGfx SetTimgFb(int32_t id) {
    return Cmd(Sh(0x23, 24, 8), static_cast<uint32_t>(id));
}
// G_COPYFB: destination and source ids, the copy-once bit, the flag's address.
inline F3DGfx CopyFb(uint32_t dst, uint32_t src, bool once, const bool* flag) {
    return Cmd(Sh(0x3B, 24, 8) | Sh(once, 22, 1) | Sh(dst, 11, 11) | Sh(src, 0, 11), Ptr(flag));
}
// G_READFB: id and byte swap with the buffer, then width and height in a data command.
inline std::vector<F3DGfx> ReadFb(uint32_t id, bool swap, const uint16_t* buffer, uint32_t width, uint32_t height) {
    return {Cmd(Sh(0x3E, 24, 8) | Sh(swap, 8, 1) | Sh(id, 0, 8), Ptr(buffer)),
            Cmd(0, Sh(height, 16, 16) | Sh(width, 0, 16))};
}
// G_REGBLENDEDTEX: the name, then the mask and the replacement.
inline std::vector<F3DGfx> RegBlendedTex(const char* name, const void* mask, const void* replacement) {
    return {Cmd(Sh(0x3F, 24, 8), Ptr(name)), Cmd(Ptr(mask), Ptr(replacement))};
}
// G_SETTIMG_KVA_HASH and G_SETTIMG_KVA_FILEPATH: gsDPSetTextureImage's fields.
inline std::vector<F3DGfx> SetTimgKvaHash(uint32_t fmt, uint32_t siz, uint32_t width, uint64_t hash) {
    return {Cmd(Sh(0x20, 24, 8) | Sh(fmt, 21, 3) | Sh(siz, 19, 2) | Sh(width - 1, 0, 12)), HashData(hash)};
}
inline F3DGfx SetTimgKvaFilePath(uint32_t fmt, uint32_t siz, uint32_t width, const char* path) {
    return Cmd(Sh(0x25, 24, 8) | Sh(fmt, 21, 3) | Sh(siz, 19, 2) | Sh(width - 1, 0, 12), Ptr(path));
}
// G_LOADBLOCK_WIDE: tile and the 32-bit lrs, then uls, ult and dxt.
inline std::vector<F3DGfx> LoadBlockWide(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt) {
    return {Cmd(Sh(0x47, 24, 8) | Sh(tile, 0, 3), lrs), Cmd(Sh(uls, 16, 16) | Sh(ult, 0, 16), Sh(dxt, 0, 12))};
}
// Raw single-precision bits.
constexpr uint64_t FloatWord(float value) {
    return std::bit_cast<uint32_t>(value);
}
// G_SETTILESIZE_INTERP: gsDPSetTileSize under its own opcode, then the four
// corners as floats.
inline std::vector<F3DGfx> SetTileSizeInterp(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt,
                                             float fuls, float fult, float flrs, float flrt) {
    return {Cmd(Sh(0x45, 24, 8) | Sh(uls, 12, 12) | Sh(ult, 0, 12), Sh(tile, 24, 3) | Sh(lrs, 12, 12) | Sh(lrt, 0, 12)),
            Cmd(FloatWord(fuls), FloatWord(fult)), Cmd(FloatWord(flrs), FloatWord(flrt))};
}
constexpr F3DGfx SetTargetInterpIndex(uint32_t index) {
    return Cmd(Sh(0x46, 24, 8), index);
}
// G_SETTILESIZE_LERP: the tile, then two sets of corners (uls, ult, lrs, lrt) as floats.
inline std::vector<F3DGfx> SetTileSizeLerp(uint32_t tile, const float (&from)[4], const float (&to)[4]) {
    return {Cmd(Sh(0x4A, 24, 8), Sh(tile, 24, 3)), Cmd(FloatWord(from[0]), FloatWord(from[1])),
            Cmd(FloatWord(from[2]), FloatWord(from[3])), Cmd(FloatWord(to[0]), FloatWord(to[1])),
            Cmd(FloatWord(to[2]), FloatWord(to[3]))};
}

} // namespace FastKit::Gbi

namespace FastKit {

// A list from commands and command groups, in order.
inline void AppendTo(std::vector<Fast::F3DGfx>& list, const Fast::F3DGfx& cmd) {
    list.push_back(cmd);
}
inline void AppendTo(std::vector<Fast::F3DGfx>& list, const std::vector<Fast::F3DGfx>& cmds) {
    list.insert(list.end(), cmds.begin(), cmds.end());
}
template <class... Parts> std::vector<Fast::F3DGfx> List(const Parts&... parts) {
    std::vector<Fast::F3DGfx> list;
    (AppendTo(list, parts), ...);
    return list;
}

} // namespace FastKit
