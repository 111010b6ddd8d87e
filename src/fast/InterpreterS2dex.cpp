#include "vorn/fast/Interpreter.h"

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "fast/FloatConvert.h"
#include "fast/GfxTextureImage.h"
#include "fast/TexelFormat.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/fast/FrameLimits.h"

// S2DEX backgrounds and sprites turned into the rasteriser's own steps:
// texture image, load tile, block load, render tile, texture rectangle.
namespace Fast {

namespace {

constexpr uint8_t kBgRenderTile = 0;
constexpr uint8_t kBgLoadTile = 7;
constexpr uint8_t kBgClamp = 2;
// One texel per pixel in the rectangle's S5.10 steps; copy mode takes four times that.
constexpr int16_t kBgStep = 1024;
constexpr int16_t kBgCopyStep = 4096;
// Fixed-point units: scales have 10 fractional bits.
constexpr float kS2dexScaleOne = 1024.0f;

struct BgImage {
    uint32_t flags = 0;
    RawTexMetadata metadata;
    const void* data = nullptr;
};

// The background's image: texels in host memory, or a texture resource
// named by a path text. The record's image address is segmented like any
// address of a list; a null one stays null (the load finds no image data and
// says so). False when the address does not resolve (the resolver's line) or
// the path names nothing that loads.
bool ResolveBgImage(Interpreter& gfx, const F3DuObjBg_t& bg, BgImage& image) {
    // The record lies in the game's memory or in a list resource's: the
    // address follows the rule of where the record is.
    const char* path = static_cast<const char*>(gfx.ResolveData(bg.imagePtr, "S2DEX background image", &bg).data);
    if (path == nullptr && bg.imagePtr != 0) {
        return false;
    }
    image.data = path;
    if (!gfx_check_image_signature(path)) {
        return true;
    }
    auto manager = Vorn::ActiveResourceManager();
    auto texture =
        manager ? std::dynamic_pointer_cast<Texture>(manager->LoadResourceProcess(std::string(path))) : nullptr;
    if (texture == nullptr) {
        if (FirstListFault(kListFaultTextureMissing, path)) {
            SPDLOG_ERROR("S2DEX background: texture {} did not load", path);
        }
        return false;
    }
    image.flags = texture->Flags;
    image.data = texture->ImageData;
    image.metadata = GfxDecode::TextureMetadataOf(texture);
    return true;
}

// A background's tile: clamped both ways, no mask or shift, reading slot 0.
void SetBgTile(RdpState& rdp, uint8_t index, uint8_t palette, uint8_t fmt, uint8_t siz, uint32_t line) {
    RdpTile& tile = rdp.tiles[index];
    tile.palette = palette;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.cms = kBgClamp;
    tile.cmt = kBgClamp;
    tile.masks = 0;
    tile.maskt = 0;
    tile.shifts = 0;
    tile.shiftt = 0;
    tile.line_size_bytes = line;
    tile.tmem = 0;
    tile.tmem_index = 0;
    rdp.textures_changed[0] = rdp.textures_changed[1] = true;
}

void SetBgTileSize(RdpState& rdp, const F3DuObjBg_t& bg) {
    RdpTile& tile = rdp.tiles[kBgRenderTile];
    tile.uls = 0.0f;
    tile.ult = 0.0f;
    tile.lrs = static_cast<float>(bg.imageW);
    tile.lrt = static_cast<float>(bg.imageH);
    rdp.textures_changed[0] = rdp.textures_changed[1] = true;
}

// The last texel of the block: the image's raw width times height, counted
// in sixteenths. Below 16 it is -1, which the 32-bit load takes as no texels.
uint32_t BgBlockLrs(const F3DuObjBg_t& bg) {
    return ((uint32_t{bg.imageH} * uint32_t{bg.imageW}) >> 4) - 1;
}

int16_t BgStartT(const F3DuObjBg_t& bg) {
    return static_cast<int16_t>(uint32_t{bg.imageY} << 3);
}

// The start in S and the step: a flipped background runs from its far edge back.
void BgStartS(const F3DuObjBg_t& bg, int16_t step, int16_t& s, int16_t& dsdx) {
    s = static_cast<int16_t>(uint32_t{bg.imageX} << 3);
    dsdx = step;
    if (bg.imageFlip == 1) {
        s = static_cast<int16_t>(static_cast<uint32_t>(bg.imageW - bg.imageX) << 3);
        dsdx = static_cast<int16_t>(-step);
    }
}

} // namespace

void Interpreter::Gfxs2dexBg1cyc(const F3DuObjBg* record) {
    const F3DuObjBg_t& bg = record->b;
    BgImage image;
    if (!ResolveBgImage(*this, bg, image)) {
        return;
    }
    int16_t s;
    int16_t dsdx;
    BgStartS(bg, kBgStep, s, dsdx);
    GfxDpSetTextureImage(bg.imageFmt, bg.imageSiz, bg.imageW >> 2, nullptr, image.flags, std::move(image.metadata),
                         image.data);
    RdpState& rdp = *mRdp;
    SetBgTile(rdp, kBgLoadTile, 0, bg.imageFmt, bg.imageSiz, 0);
    GfxDpLoadBlock(kBgLoadTile, 0, 0, BgBlockLrs(bg), 0);
    // The size code itself multiplies the row's texels here, not its bytes per texel.
    const int32_t line = (((bg.imageW >> 2) - (bg.imageX >> 2)) * bg.imageSiz + 7) & ~7;
    SetBgTile(rdp, kBgRenderTile, static_cast<uint8_t>(bg.imagePal & 0xFF), bg.imageFmt, bg.imageSiz,
              static_cast<uint32_t>(line));
    SetBgTileSize(rdp, bg);
    // The lower-right corner is the frame's width and height fields as they are.
    GfxDpTextureRectangle(bg.frameX, bg.frameY, bg.frameW, bg.frameH, kBgRenderTile, s, BgStartT(bg), dsdx, kBgStep,
                          false);
}

void Interpreter::Gfxs2dexBgCopy(const F3DuObjBg* record) {
    const F3DuObjBg_t& bg = record->b;
    BgImage image;
    if (!ResolveBgImage(*this, bg, image)) {
        return;
    }
    int16_t s;
    int16_t dsdx;
    BgStartS(bg, kBgCopyStep, s, dsdx);
    // Copy mode moves 16-bit words whatever the image holds.
    GfxDpSetTextureImage(kFmtRgba, kSiz16b, 0, nullptr, image.flags, std::move(image.metadata), image.data);
    RdpState& rdp = *mRdp;
    SetBgTile(rdp, kBgLoadTile, 0, kFmtRgba, kSiz16b, 0);
    GfxDpLoadBlock(kBgLoadTile, 0, 0, BgBlockLrs(bg), 0);
    SetBgTile(rdp, kBgRenderTile, static_cast<uint8_t>(bg.imagePal & 0xFF), bg.imageFmt, kSiz16b,
              static_cast<uint32_t>(bg.imageW >> 4) * 8);
    SetBgTileSize(rdp, bg);
    GfxDpTextureRectangle(bg.frameX, bg.frameY, int32_t{bg.imageW} + bg.frameX - 4, int32_t{bg.imageH} + bg.frameY - 4,
                          kBgRenderTile, s, BgStartT(bg), dsdx, kBgStep, false);
}

void Interpreter::Gfxs2dexRecyCopy(const F3DuObjSprite* record) {
    const F3DuObjSprite_t& sprite = record->s;
    if (sprite.scaleW == 0 || sprite.scaleH == 0) {
        // The size divides by the scale: a sprite scaled to nothing has no rectangle.
        return;
    }
    const float sw = static_cast<float>(sprite.scaleW) / kS2dexScaleOne;
    const float sh = static_cast<float>(sprite.scaleH) / kS2dexScaleOne;
    const int32_t x = sprite.objX >> 2;
    const int32_t y = sprite.objY >> 2;
    const int32_t lrx = TruncateToInt(static_cast<float>(sprite.imageW >> 5) / sw + static_cast<float>(x)) * 4;
    const int32_t lry = TruncateToInt(static_cast<float>(sprite.imageH >> 5) / sh + static_cast<float>(y)) * 4;
    const RdpTile& tile = mRdp->tiles[0];
    const auto uls = static_cast<int16_t>(static_cast<uint32_t>(TruncateToInt(tile.uls)) << 3);
    const auto ult = static_cast<int16_t>(static_cast<uint32_t>(TruncateToInt(tile.ult)) << 3);
    GfxDpTextureRectangle(x * 4, y * 4, lrx, lry, 0, uls, ult, static_cast<int16_t>(TruncateToInt(sw * kS2dexScaleOne)),
                          static_cast<int16_t>(TruncateToInt(sh * kS2dexScaleOne)), false);
}

} // namespace Fast
