#pragma once

#include <cstdint>

#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/GfxCommands.h"

// The display-list commands the sample scenes use, encoded as the Nintendo 64
// SDK's static display-list macros lay them out: the geometry commands of
// F3DEX2 (Gbi) and of F3D (Gbi::F3d), the rasteriser commands both share, the
// S2DEX background, and the runtime's own commands (archived lists, textures
// by path, framebuffers, custom shaders).
namespace Sample::Gbi {

using Fast::F3DGfx;

constexpr uint64_t Sh(uint64_t value, int shift, int width) {
    return (value & ((uint64_t{1} << width) - 1)) << shift;
}
inline uint64_t Ptr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Combiner inputs (G_CCMUX_*, G_ACMUX_*).
constexpr uint32_t kCcTexel0 = 1, kCcPrimitive = 3, kCcShade = 4, kCcEnvironment = 5, kCcZero = 31;
constexpr uint32_t kAcShade = 4, kAcOne = 6, kAcZero = 7;
// Geometry mode bits of F3DEX2.
constexpr uint32_t kGeoZbuffer = 0x1, kGeoShade = 0x4, kGeoCullFront = 0x200, kGeoCullBack = 0x400,
                   kGeoCullBoth = 0x600, kGeoFog = 0x10000, kGeoLighting = 0x20000, kGeoShadingSmooth = 0x200000;
// Other mode, high word: cycle types, texture filter, perspective correction,
// palette type.
constexpr uint32_t kCycle1 = 0u << 20, kCycleCopy = 2u << 20, kCycleFill = 3u << 20;
constexpr uint32_t kFilterBilinear = 2u << 12;
constexpr uint32_t kPerspective = 1u << 19;
constexpr uint32_t kTlutRgba16 = 2u << 14;
// Other mode, low word: render modes (G_RM_AA_ZB_OPA_SURF and its second
// cycle; the fog blender of the first cycle with the opaque surface in the second).
constexpr uint32_t kOpaqueSurface =
    0x8 | 0x10 | 0x20 | 0x40 | 0x2000 | (1u << 22) | (1u << 18) | (1u << 20) | (1u << 16);
constexpr uint32_t kFogShadeOpaqueSurface = 0xC8000000u | 0x112078u;

// The microcode numbers G_LOAD_UCODE selects.
constexpr uint32_t kUcodeF3d = 0, kUcodeF3dex2 = 4, kUcodeS2dex = 5;

// Tile formats and texel sizes.
constexpr uint32_t kFmtRgba = 0, kFmtCi = 2, kFmtIa = 3, kFmtI = 4;
constexpr uint32_t kSiz4b = 0, kSiz8b = 1, kSiz16b = 2, kSiz32b = 3;

// --- Commands of every microcode -------------------------------------------

constexpr F3DGfx PipeSync() {
    return {Sh(0xE7, 24, 8), 0};
}
constexpr F3DGfx LoadSync() {
    return {Sh(0xE6, 24, 8), 0};
}
constexpr F3DGfx TileSync() {
    return {Sh(0xE8, 24, 8), 0};
}
// The microcode switch: the commands after it decode as `ucode`'s.
constexpr F3DGfx LoadUcode(uint32_t ucode) {
    return {Sh(0xDD, 24, 8) | Sh(ucode, 0, 24), 0};
}
// gsDPSetOtherMode(high, low).
constexpr F3DGfx SetOtherMode(uint32_t high, uint32_t low) {
    return {Sh(0xEF, 24, 8) | Sh(high, 0, 24), low};
}
// gsDPSetScissor(G_SC_NON_INTERLACE, ulx, uly, lrx, lry) in pixels.
constexpr F3DGfx SetScissor(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {Sh(0xED, 24, 8) | Sh(ulx * 4, 12, 12) | Sh(uly * 4, 0, 12), Sh(lrx * 4, 12, 12) | Sh(lry * 4, 0, 12)};
}
constexpr F3DGfx SetFillColor(uint32_t packed) {
    return {Sh(0xF7, 24, 8), packed};
}
// gsDPFillRectangle(ulx, uly, lrx, lry) in pixels.
constexpr F3DGfx FillRectangle(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {Sh(0xF6, 24, 8) | Sh(lrx << 2, 12, 12) | Sh(lry << 2, 0, 12), Sh(ulx << 2, 12, 12) | Sh(uly << 2, 0, 12)};
}
constexpr F3DGfx SetEnvColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {Sh(0xFB, 24, 8), Sh(r, 24, 8) | Sh(g, 16, 8) | Sh(b, 8, 8) | a};
}
constexpr F3DGfx SetFogColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {Sh(0xF8, 24, 8), Sh(r, 24, 8) | Sh(g, 16, 8) | Sh(b, 8, 8) | a};
}
// gsDPSetCombineLERP with the same mode in both cycles.
constexpr F3DGfx SetCombine(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t aa, uint32_t ab, uint32_t ac,
                            uint32_t ad) {
    return {Sh(0xFC, 24, 8) | Sh(a, 20, 4) | Sh(c, 15, 5) | Sh(aa, 12, 3) | Sh(ac, 9, 3) | Sh(a, 5, 4) | Sh(c, 0, 5),
            Sh(b, 28, 4) | Sh(b, 24, 4) | Sh(aa, 21, 3) | Sh(ac, 18, 3) | Sh(d, 15, 3) | Sh(ab, 12, 3) | Sh(ad, 9, 3) |
                Sh(d, 6, 3) | Sh(ab, 3, 3) | Sh(ad, 0, 3)};
}
// gsDPSetTile(fmt, siz, line, tmem, tile, palette, cmt, maskt, shiftt, cms,
// masks, shifts) with both axes wrapping.
constexpr F3DGfx SetTile(uint32_t fmt, uint32_t siz, uint32_t line, uint32_t tmem, uint32_t tile, uint32_t palette,
                         uint32_t maskS, uint32_t maskT) {
    return {Sh(0xF5, 24, 8) | Sh(fmt, 21, 3) | Sh(siz, 19, 2) | Sh(line, 9, 9) | Sh(tmem, 0, 9),
            Sh(tile, 24, 3) | Sh(palette, 20, 4) | Sh(maskT, 14, 4) | Sh(maskS, 4, 4)};
}
// gsDPSetTileSize(tile, uls, ult, lrs, lrt), corners in 10.2 fixed point.
constexpr F3DGfx SetTileSize(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return {Sh(0xF2, 24, 8) | Sh(uls, 12, 12) | Sh(ult, 0, 12), Sh(tile, 24, 3) | Sh(lrs, 12, 12) | Sh(lrt, 0, 12)};
}
// gsDPLoadBlock(tile, uls, ult, lrs, dxt).
constexpr F3DGfx LoadBlock(uint32_t tile, uint32_t lrs, uint32_t dxt) {
    return {Sh(0xF3, 24, 8), Sh(tile, 24, 3) | Sh(lrs, 12, 12) | Sh(dxt, 0, 12)};
}
// gsDPLoadTLUTCmd(tile, count - 1).
constexpr F3DGfx LoadTlut(uint32_t tile, uint32_t highIndex) {
    return {Sh(0xF0, 24, 8), Sh(tile, 24, 3) | Sh(highIndex, 14, 10)};
}
// gsDPSetTextureImage(fmt, siz, width, image): texels in memory.
inline F3DGfx SetTextureImage(uint32_t fmt, uint32_t siz, uint32_t width, const void* image) {
    return {Sh(0xFD, 24, 8) | Sh(fmt, 21, 3) | Sh(siz, 19, 2) | Sh(width - 1, 0, 12), Ptr(image)};
}
// The runtime's texture image named by a resource path (no signature).
inline F3DGfx SetTextureImagePath(uint32_t fmt, uint32_t siz, uint32_t width, const char* path) {
    return {Sh(0x25, 24, 8) | Sh(fmt, 21, 3) | Sh(siz, 19, 2) | Sh(width - 1, 0, 12), Ptr(path)};
}
// gsSPTextureRectangle(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy): corners in
// 10.2 fixed point, s and t in 10.5, steps in 5.10; three commands.
constexpr F3DGfx TextureRectangle(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile) {
    return {Sh(0xE4, 24, 8) | Sh(lrx, 12, 12) | Sh(lry, 0, 12), Sh(tile, 24, 3) | Sh(ulx, 12, 12) | Sh(uly, 0, 12)};
}
constexpr F3DGfx TextureRectangleHalf(uint32_t high, uint32_t low) {
    return {Sh(0xE1, 24, 8), Sh(high, 16, 16) | Sh(low, 0, 16)};
}
// The runtime's call of an archived display list named by its path.
inline F3DGfx CallArchivedList(const char* path) {
    return {Sh(0x27, 24, 8), Ptr(path)};
}
// The runtime's framebuffer copy: framebuffer `source` (0 the window) into
// framebuffer `destination`.
constexpr F3DGfx CopyFramebuffer(uint32_t destination, uint32_t source) {
    return {Sh(0x3B, 24, 8) | Sh(destination, 11, 11) | Sh(source, 0, 11), 0};
}
// The runtime's custom shader for what follows, named by a resource path
// with its signature; and the end of it.
inline F3DGfx PushShader(const char* name) {
    return {Sh(0x43, 24, 8), Ptr(name)};
}
constexpr F3DGfx PopShader() {
    return {Sh(0x44, 24, 8), 0};
}

// --- S2DEX -------------------------------------------------------------------

// gsSPBgRectCopy(bg): the background record drawn in copy mode.
inline F3DGfx BgRectCopy(const void* background) {
    return {Sh(0x0A, 24, 8), Ptr(background)};
}

// --- F3DEX2 ------------------------------------------------------------------

constexpr F3DGfx EndDisplayList() {
    return {Sh(0xDF, 24, 8), 0};
}
// gsSPGeometryMode(clear, set).
constexpr F3DGfx GeometryMode(uint32_t clear, uint32_t set) {
    return {Sh(0xD9, 24, 8) | Sh(~clear, 0, 24), set};
}
// gsSPTexture(s, t, level, tile, on).
constexpr F3DGfx Texture(uint32_t s, uint32_t t, uint32_t on) {
    return {Sh(0xD7, 24, 8) | Sh(on, 1, 7), Sh(s, 16, 16) | Sh(t, 0, 16)};
}
// gsSPViewport(v).
inline F3DGfx Viewport(const void* viewport) {
    return {Sh(0xDC, 24, 8) | Sh((16 - 1) / 8, 19, 5) | Sh(8, 0, 8), Ptr(viewport)};
}
// gsSPMatrix(m, G_MTX_LOAD | G_MTX_NOPUSH | projection or model-view).
inline F3DGfx LoadMatrix(const void* matrix, bool projection) {
    constexpr uint32_t kLoad = 0x02, kProjection = 0x04, kPush = 0x01;
    const uint32_t params = kLoad | (projection ? kProjection : 0);
    return {Sh(0xDA, 24, 8) | Sh((64 - 1) / 8, 19, 5) | Sh(params ^ kPush, 0, 8), Ptr(matrix)};
}
// gsSPLight(light, n): light n (from 1) of the lights after the two look-at records.
inline F3DGfx Light(const void* light, uint32_t n) {
    return {Sh(0xDC, 24, 8) | Sh((16 - 1) / 8, 19, 5) | Sh((n + 1) * 24 / 8, 8, 8) | Sh(10, 0, 8), Ptr(light)};
}
// gsSPNumLights(n): n directional lights and the ambient one.
constexpr F3DGfx NumLights(uint32_t n) {
    return {Sh(0xDB, 24, 8) | Sh(2, 16, 8), n * 24};
}
// gsSPFogPosition(min, max): fog from depth `min` to `max` (0 to 1000).
constexpr F3DGfx FogPosition(int32_t min, int32_t max) {
    const int32_t multiplier = 128000 / (max - min);
    const int32_t offset = (500 - min) * 256 / (max - min);
    return {Sh(0xDB, 24, 8) | Sh(8, 16, 8),
            Sh(static_cast<uint32_t>(multiplier), 16, 16) | Sh(static_cast<uint32_t>(offset), 0, 16)};
}
// gsSPVertex(v, n, v0).
inline F3DGfx Vertices(const void* vertices, uint32_t n, uint32_t v0) {
    return {Sh(0x01, 24, 8) | Sh(n, 12, 8) | Sh(v0 + n, 1, 7), Ptr(vertices)};
}
// gsSP2Triangles(a0, a1, a2, 0, b0, b1, b2, 0).
constexpr F3DGfx Triangles2(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t b0, uint32_t b1, uint32_t b2) {
    return {Sh(0x06, 24, 8) | Sh(a0 * 2, 16, 8) | Sh(a1 * 2, 8, 8) | Sh(a2 * 2, 0, 8),
            Sh(b0 * 2, 16, 8) | Sh(b1 * 2, 8, 8) | Sh(b2 * 2, 0, 8)};
}

// --- F3D ---------------------------------------------------------------------

namespace F3d {

// Geometry mode bits of F3D.
constexpr uint32_t kGeoZbuffer = 0x1, kGeoShade = 0x4, kGeoShadingSmooth = 0x200, kGeoCullFront = 0x1000,
                   kGeoCullBack = 0x2000, kGeoCullBoth = 0x3000, kGeoFog = 0x10000, kGeoLighting = 0x20000;
// Its vertex buffer holds 16 vertices.
constexpr uint32_t kVertexBuffer = 16;

constexpr F3DGfx EndDisplayList() {
    return {Sh(0xB8, 24, 8), 0};
}
// gsSPClearGeometryMode(bits) and gsSPSetGeometryMode(bits).
constexpr F3DGfx ClearGeometryMode(uint32_t bits) {
    return {Sh(0xB6, 24, 8), bits};
}
constexpr F3DGfx SetGeometryMode(uint32_t bits) {
    return {Sh(0xB7, 24, 8), bits};
}
// gsSPTexture(s, t, level, tile, on).
constexpr F3DGfx Texture(uint32_t s, uint32_t t, uint32_t on) {
    return {Sh(0xBB, 24, 8) | Sh(on, 0, 8), Sh(s, 16, 16) | Sh(t, 0, 16)};
}
// gsSPViewport(v): G_MOVEMEM of the viewport.
inline F3DGfx Viewport(const void* viewport) {
    return {Sh(0x03, 24, 8) | Sh(0x80, 16, 8) | Sh(16, 0, 16), Ptr(viewport)};
}
// gsSPMatrix(m, G_MTX_LOAD | G_MTX_NOPUSH | projection or model-view).
inline F3DGfx LoadMatrix(const void* matrix, bool projection) {
    constexpr uint32_t kProjection = 0x01, kLoad = 0x02;
    return {Sh(0x01, 24, 8) | Sh(kLoad | (projection ? kProjection : 0), 16, 8) | Sh(64, 0, 16), Ptr(matrix)};
}
// gsSPLight(light, n): G_MOVEMEM of light n (from 1), two indexes apart.
inline F3DGfx Light(const void* light, uint32_t n) {
    return {Sh(0x03, 24, 8) | Sh(0x86 + (n - 1) * 2, 16, 8) | Sh(16, 0, 16), Ptr(light)};
}
// gsSPNumLights(n): G_MOVEWORD of the light count.
constexpr F3DGfx NumLights(uint32_t n) {
    return {Sh(0xBC, 24, 8) | Sh(2, 0, 8), 0x80000000u + (n + 1) * 32};
}
// gsSPFogPosition(min, max).
constexpr F3DGfx FogPosition(int32_t min, int32_t max) {
    const int32_t multiplier = 128000 / (max - min);
    const int32_t offset = (500 - min) * 256 / (max - min);
    return {Sh(0xBC, 24, 8) | Sh(8, 0, 8),
            Sh(static_cast<uint32_t>(multiplier), 16, 16) | Sh(static_cast<uint32_t>(offset), 0, 16)};
}
// gsSPVertex(v, n, v0).
inline F3DGfx Vertices(const void* vertices, uint32_t n, uint32_t v0) {
    return {Sh(0x04, 24, 8) | Sh(n - 1, 20, 4) | Sh(v0, 16, 4) | Sh(n * 16, 0, 16), Ptr(vertices)};
}
// gsSP1Triangle(v0, v1, v2, 0): vertex numbers times ten.
constexpr F3DGfx Triangle(uint32_t v0, uint32_t v1, uint32_t v2) {
    return {Sh(0xBF, 24, 8), Sh(v0 * 10, 16, 8) | Sh(v1 * 10, 8, 8) | Sh(v2 * 10, 0, 8)};
}

} // namespace F3d

} // namespace Sample::Gbi
