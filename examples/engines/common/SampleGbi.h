#pragma once

#include <cstdint>

#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/GfxCommands.h"

// The few F3DEX2 and rasteriser commands the sample scenes use, encoded as
// the Nintendo 64 SDK's static display-list macros lay them out, plus the
// runtime's command that calls a display list of the archives by path.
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
constexpr uint32_t kGeoZbuffer = 0x1, kGeoShade = 0x4, kGeoCullBoth = 0x600, kGeoFog = 0x10000, kGeoLighting = 0x20000,
                   kGeoShadingSmooth = 0x200000;
// Other mode: the cycle types (high word) and an opaque surface (low word).
constexpr uint32_t kCycle1 = 0u << 20, kCycleFill = 3u << 20;
constexpr uint32_t kOpaqueSurface =
    0x8 | 0x10 | 0x20 | 0x40 | 0x2000 | (1u << 22) | (1u << 18) | (1u << 20) | (1u << 16);
constexpr uint32_t kFilterBilinear = 2u << 12;

constexpr F3DGfx PipeSync() {
    return {Sh(0xE7, 24, 8), 0};
}
constexpr F3DGfx EndDisplayList() {
    return {Sh(0xDF, 24, 8), 0};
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
// gsDPSetCombineLERP with the same mode in both cycles.
constexpr F3DGfx SetCombine(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t aa, uint32_t ab, uint32_t ac,
                            uint32_t ad) {
    return {Sh(0xFC, 24, 8) | Sh(a, 20, 4) | Sh(c, 15, 5) | Sh(aa, 12, 3) | Sh(ac, 9, 3) | Sh(a, 5, 4) | Sh(c, 0, 5),
            Sh(b, 28, 4) | Sh(b, 24, 4) | Sh(aa, 21, 3) | Sh(ac, 18, 3) | Sh(d, 15, 3) | Sh(ab, 12, 3) | Sh(ad, 9, 3) |
                Sh(d, 6, 3) | Sh(ab, 3, 3) | Sh(ad, 0, 3)};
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
// gsSPVertex(v, n, v0).
inline F3DGfx Vertices(const void* vertices, uint32_t n, uint32_t v0) {
    return {Sh(0x01, 24, 8) | Sh(n, 12, 8) | Sh(v0 + n, 1, 7), Ptr(vertices)};
}
// gsSP2Triangles(a0, a1, a2, 0, b0, b1, b2, 0).
constexpr F3DGfx Triangles2(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t b0, uint32_t b1, uint32_t b2) {
    return {Sh(0x06, 24, 8) | Sh(a0 * 2, 16, 8) | Sh(a1 * 2, 8, 8) | Sh(a2 * 2, 0, 8),
            Sh(b0 * 2, 16, 8) | Sh(b1 * 2, 8, 8) | Sh(b2 * 2, 0, 8)};
}
// The runtime's call of an archived display list named by its path.
inline F3DGfx CallArchivedList(const char* path) {
    return {Sh(0x27, 24, 8), Ptr(path)};
}

} // namespace Sample::Gbi
