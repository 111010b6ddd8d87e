#include "fast/GfxHandlers.h"

#include <cmath>

#include "fast/GfxTextureImage.h"
#include "vorn/fast/Interpreter.h"

// The extended rasteriser commands of the PC ports: wide block loads, tile
// sizes interpolated between frames, and the extra geometry mode.
namespace Fast {

namespace {

uint8_t TileField(const F3DGfx& cmd) {
    return static_cast<uint8_t>(GfxDecode::Field(cmd.w1, 24, 26));
}

} // namespace

bool gfx_load_block_wide_handler_rdp(F3DGfx** cmd) {
    const F3DGfx& first = **cmd;
    const F3DGfx& second = *++*cmd;
    GfxCurrent()->GfxDpLoadBlock(static_cast<uint8_t>(GfxDecode::Field(first.w0, 0, 2)),
                                 GfxDecode::Field(second.w0, 16, 31), GfxDecode::Field(second.w0, 0, 15),
                                 GfxDecode::Field(first.w1, 0, 31), GfxDecode::Field(second.w1, 0, 11));
    return false;
}

bool gfx_set_tile_size_interp_handler_rdp(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    F3DGfx* first = *cmd;
    *cmd += 2;
    if (gfx->mInterpolationIndex != gfx->mInterpolationIndexTarget) {
        return false;
    }
    F3DGfx* sizeCmd = first;
    gfx_set_tile_size_handler_rdp(&sizeCmd);
    RdpTile& tile = gfx->mRdp->tiles[TileField(*first)];
    tile.uls = GfxDecode::FloatBits(first[1].w0);
    tile.ult = GfxDecode::FloatBits(first[1].w1);
    tile.lrs = GfxDecode::FloatBits(first[2].w0);
    tile.lrt = GfxDecode::FloatBits(first[2].w1);
    return false;
}

bool gfx_set_interpolation_index_target(F3DGfx** cmd) {
    GfxCurrent()->mInterpolationIndexTarget = GfxDecode::Field((*cmd)->w1, 0, 31);
    return false;
}

bool gfx_set_tile_size_lerp_handler_rdp(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const F3DGfx* first = *cmd;
    *cmd += 4;
    float f[8];
    for (int i = 0; i < 4; i++) {
        f[2 * i] = GfxDecode::FloatBits(first[1 + i].w0);
        f[2 * i + 1] = GfxDecode::FloatBits(first[1 + i].w1);
    }
    const float t = gfx->mTileSizeLerpWeight;
    RdpTile& tile = gfx->mRdp->tiles[TileField(*first)];
    // std::lerp gives each end exactly at weights 0 and 1, where a + (b - a) x t
    // can miss b by a rounding step.
    tile.uls = std::lerp(f[0], f[4], t);
    tile.ult = std::lerp(f[1], f[5], t);
    tile.lrs = std::lerp(f[2], f[6], t);
    tile.lrt = std::lerp(f[3], f[7], t);
    gfx->mRdp->textures_changed[0] = true;
    gfx->mRdp->textures_changed[1] = true;
    return false;
}

bool gfx_extra_geometry_mode_handler_custom(F3DGfx** cmd) {
    // The first word keeps the bits it has set; the second sets bits.
    const uint32_t keep = GfxDecode::Field((*cmd)->w0, 0, 23);
    GfxCurrent()->GfxSpExtraGeometryMode(~keep, GfxDecode::Field((*cmd)->w1, 0, 31));
    return false;
}

} // namespace Fast
