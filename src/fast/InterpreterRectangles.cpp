#include "vorn/fast/Interpreter.h"

#include "fast/FloatConvert.h"
#include "fast/TexelFormat.h"
#include "fast/TrianglePair.h"
#include "vorn/fast/GfxRenderingAPI.h"

namespace Fast {

namespace {

// Rectangle vertices, after the 64 a display list loads.
constexpr uint8_t kRectUpperLeft = kMaxVertices;
constexpr uint8_t kRectLowerLeft = kMaxVertices + 1;
constexpr uint8_t kRectLowerRight = kMaxVertices + 2;
constexpr uint8_t kRectUpperRight = kMaxVertices + 3;

constexpr uint32_t kRectCycleCopy = 2;
constexpr uint32_t kRectCycleFill = 3;
constexpr uint32_t kRectFilterBits = 0x3000;
// Shade colour and alpha out of cycle 0: a fill draws its vertex colour.
constexpr uint64_t kFillCombine = 0x8008000;
// Texel 0 colour and alpha out of cycle 0: a copy draws the texels as they are.
constexpr uint64_t kCopyCombine = 0x2002000;
// A colour fill over exactly the native screen grows past it, so that no
// edge is left uncovered at any aspect ratio.
constexpr int32_t kWholeScreenFillStart = -1024;
constexpr int32_t kWholeScreenFillEnd = 2048;

uint32_t RectCycleType(const RdpState& rdp) {
    return (rdp.other_mode_h >> 20) & 3;
}

void SetRectUv(LoadedVertex& vertex, int32_t u, int32_t v) {
    vertex.u = static_cast<float>(u);
    vertex.v = static_cast<float>(v);
}

} // namespace

void Interpreter::GfxDrawRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    RdpState& rdp = *mRdp;
    RspState& rsp = *mRsp;
    const uint32_t savedOtherModeH = rdp.other_mode_h;
    if (RectCycleType(rdp) == kRectCycleCopy) {
        // The copy pipeline has no filter: its texels are point sampled.
        rdp.other_mode_h &= ~kRectFilterBits;
    }

    uint32_t width = mNativeDimensions.width;
    uint32_t height = mNativeDimensions.height;
    if (mDrawingToFramebuffer && mActiveFramebuffer != mFramebuffers.end()) {
        width = mActiveFramebuffer->second.orig_width;
        height = mActiveFramebuffer->second.orig_height;
    }
    // Quarter pixels per half of the target: the units of normalised coordinates.
    const float halfWidth = static_cast<float>((width >> 1) * 4);
    const float halfHeight = static_cast<float>((height >> 1) * 4);
    const float x0 = AdjXForAspectRatio(static_cast<float>(ulx) / halfWidth - 1.0f);
    const float x1 = AdjXForAspectRatio(static_cast<float>(lrx) / halfWidth - 1.0f);
    const float y0 = 1.0f - static_cast<float>(uly) / halfHeight;
    const float y1 = 1.0f - static_cast<float>(lry) / halfHeight;
    const struct {
        uint8_t index;
        float x, y;
    } corners[] = {
        {kRectUpperLeft, x0, y0}, {kRectLowerLeft, x0, y1}, {kRectLowerRight, x1, y1}, {kRectUpperRight, x1, y0}};
    for (const auto& corner : corners) {
        LoadedVertex& vertex = rsp.loaded_vertices[corner.index];
        vertex.x = corner.x;
        vertex.y = corner.y;
        vertex.z = -1.0f;
        vertex.w = 1.0f;
        vertex.clip_rej = 0;
    }

    const XYWidthHeight savedViewport = rdp.viewport;
    XYWidthHeight whole = {0, static_cast<int16_t>(height), width, height};
    AdjustVIewportOrScissor(&whole);
    rdp.viewport = whole;
    rdp.viewport_or_scissor_changed = true;
    const uint32_t savedGeometryMode = rsp.geometry_mode;
    rsp.geometry_mode = 0;

    const uint8_t first[3] = {kRectUpperLeft, kRectLowerLeft, kRectUpperRight};
    const uint8_t second[3] = {kRectLowerLeft, kRectLowerRight, kRectUpperRight};
    DrawTrianglePair(*this, first, second, true);

    rsp.geometry_mode = savedGeometryMode;
    rdp.viewport = savedViewport;
    rdp.viewport_or_scissor_changed = true;
    rdp.other_mode_h = savedOtherModeH;
}

void Interpreter::GfxDpFillRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    RdpState& rdp = *mRdp;
    const auto nativeWidth = static_cast<int32_t>(mNativeDimensions.width);
    const auto nativeHeight = static_cast<int32_t>(mNativeDimensions.height);

    if (rdp.z_buf_address == rdp.color_image_address) {
        // A fill of the depth image. Over the whole screen it is the clear
        // every frame starts with already.
        if (ulx <= 0 && uly <= 0 && lrx >= nativeWidth * 4 - 4 && lry >= nativeHeight * 4 - 4) {
            return;
        }
        Flush();
        float width = static_cast<float>(lrx - ulx + 4) * 0.25f;
        int32_t half = nativeWidth / 2;
        if (mDrawingToFramebuffer && mActiveFramebuffer != mFramebuffers.end()) {
            half = static_cast<int32_t>(mActiveFramebuffer->second.orig_width >> 1);
        }
        // Measured from the centre, where the aspect correction keeps its origin.
        float x = static_cast<float>(ulx) * 0.25f - static_cast<float>(half);
        x = AdjXForAspectRatio(x);
        width = AdjXForAspectRatio(width);
        XYWidthHeight region = {static_cast<int16_t>(TruncateToInt(x + static_cast<float>(half))),
                                static_cast<int16_t>(TruncateToInt(static_cast<float>(lry + 4) * 0.25f)),
                                static_cast<uint32_t>(TruncateToInt(width)),
                                static_cast<uint32_t>(TruncateToInt(static_cast<float>(lry + 4 - uly) * 0.25f))};
        AdjustVIewportOrScissor(&region);
        mRenderingApi->ClearDepthRegion(region.x, region.y, static_cast<int32_t>(region.width),
                                        static_cast<int32_t>(region.height));
        return;
    }

    if (ulx == 0 && uly == 0 && lrx == nativeWidth * 4 - 4 && lry == nativeHeight * 4 - 4) {
        ulx = kWholeScreenFillStart;
        uly = kWholeScreenFillStart;
        lrx = kWholeScreenFillEnd;
        lry = kWholeScreenFillEnd;
    }
    const uint32_t cycle = RectCycleType(rdp);
    if (cycle == kRectCycleCopy || cycle == kRectCycleFill) {
        // These cycle types include the lower-right pixel.
        lrx += 4;
        lry += 4;
    }
    for (uint8_t i = kRectUpperLeft; i <= kRectUpperRight; i++) {
        LoadedVertex& vertex = mRsp->loaded_vertices[i];
        vertex.color = {rdp.fill_color.r, rdp.fill_color.g, rdp.fill_color.b, rdp.fill_color.a};
    }
    const uint64_t savedCombine = rdp.combine_mode;
    if (cycle == kRectCycleFill) {
        rdp.combine_mode = kFillCombine;
    }
    GfxDrawRectangle(ulx, uly, lrx, lry);
    rdp.combine_mode = savedCombine;
}

void Interpreter::GfxDpTextureRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t uls,
                                        int16_t ult, int16_t dsdx, int16_t dtdy, bool flip) {
    RdpState& rdp = *mRdp;
    const uint64_t savedCombine = rdp.combine_mode;
    if (RectCycleType(rdp) == kRectCycleCopy) {
        // Copy mode steps four texels per unit and includes the lower-right pixel.
        dsdx = static_cast<int16_t>(dsdx >> 2);
        lrx += 4;
        lry += 4;
        rdp.combine_mode = kCopyCombine;
    }
    const auto width = static_cast<int16_t>(lrx - ulx);
    const auto height = static_cast<int16_t>(lry - uly);
    // Coordinates S10.5 and steps S5.10: their sum in S.15, back to S10.5.
    int32_t s1;
    int32_t t1;
    if (!flip) {
        s1 = (uls * 128 + dsdx * width) >> 7;
        t1 = (ult * 128 + dtdy * height) >> 7;
    } else {
        s1 = (uls * 128 - dsdx * height) >> 7;
        t1 = (ult * 128 - dtdy * width) >> 7;
    }
    LoadedVertex* v = mRsp->loaded_vertices;
    SetRectUv(v[kRectUpperLeft], uls, ult);
    SetRectUv(v[kRectLowerRight], s1, t1);
    if (!flip) {
        SetRectUv(v[kRectLowerLeft], uls, t1);
        SetRectUv(v[kRectUpperRight], s1, ult);
    } else {
        SetRectUv(v[kRectLowerLeft], s1, ult);
        SetRectUv(v[kRectUpperRight], uls, t1);
    }

    const uint8_t savedTile = rdp.first_tile_index;
    const bool otherTile = tile != savedTile;
    if (otherTile) {
        rdp.textures_changed[0] = rdp.textures_changed[1] = true;
        rdp.first_tile_index = tile;
    }
    GfxDrawRectangle(ulx, uly, lrx, lry);
    if (otherTile) {
        // The triangles after it import their own tiles' textures again.
        rdp.textures_changed[0] = rdp.textures_changed[1] = true;
        rdp.first_tile_index = savedTile;
    }
    rdp.combine_mode = savedCombine;
}

void Interpreter::GfxDpImageRectangle(int32_t tile, int32_t width, int32_t height, int32_t ulx, int32_t uly, int16_t s0,
                                      int16_t t0, int32_t lrx, int32_t lry, int16_t s1, int16_t t1) {
    if (tile < 0 || tile >= kTileCount) {
        return;
    }
    RdpState& rdp = *mRdp;
    constexpr int32_t kUnitsPerTexel = 32;
    LoadedVertex* v = mRsp->loaded_vertices;
    SetRectUv(v[kRectUpperLeft], s0 * kUnitsPerTexel, t0 * kUnitsPerTexel);
    SetRectUv(v[kRectLowerLeft], s0 * kUnitsPerTexel, t1 * kUnitsPerTexel);
    SetRectUv(v[kRectLowerRight], s1 * kUnitsPerTexel, t1 * kUnitsPerTexel);
    SetRectUv(v[kRectUpperRight], s1 * kUnitsPerTexel, t0 * kUnitsPerTexel);

    // The image is a ready RGBA8 picture: one byte per texel as the tile
    // counts them, a row of `width`, read whole.
    RdpTile& t = rdp.tiles[tile];
    t.fmt = kFmtRgba;
    t.siz = kSiz8b;
    t.cms = 0;
    t.cmt = 0;
    t.shifts = 0;
    t.shiftt = 0;
    t.uls = 0;
    t.ult = 0;
    t.lrs = static_cast<float>(width * 4);
    t.lrt = static_cast<float>(height * 4);
    t.line_size_bytes = static_cast<uint32_t>(width);
    LoadedTexture& slot = rdp.loaded_textures[t.tmem_index & 1];
    slot.line_size_bytes = static_cast<uint32_t>(width);
    slot.full_image_line_size_bytes = static_cast<uint32_t>(width);
    slot.orig_size_bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    slot.size_bytes = slot.orig_size_bytes;

    const uint8_t savedTile = rdp.first_tile_index;
    const bool otherTile = tile != savedTile;
    if (otherTile) {
        rdp.textures_changed[0] = rdp.textures_changed[1] = true;
        rdp.first_tile_index = static_cast<uint8_t>(tile);
    }
    GfxDrawRectangle(ulx, uly, lrx, lry);
    if (otherTile) {
        rdp.textures_changed[0] = rdp.textures_changed[1] = true;
        rdp.first_tile_index = savedTile;
    }
}

} // namespace Fast
