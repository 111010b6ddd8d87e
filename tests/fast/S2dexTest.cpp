/*
 * Runs background and sprite commands through the interpreter and checks the tile and texture
 * state they leave, the corners and texture coordinates they draw, and the pixels uploaded for the
 * draw. The fixture owns one background record and its texels; a test edits the record, runs a
 * command that points to it, then reads the state back. Positions are set in quarter pixels and
 * compared after normalising, x / 640 - 1 and 1 - y / 480, while texture coordinates count 32
 * units to a texel. Skipped commands are shown by a draw count that stays put.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "TriangleFixture.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/ResourceManager.h"
#include "fast/kit/RdpCodes.h"
#include "support/LogCapture.h"

// S2DEX backgrounds and sprites through their commands: the texture image,
// tiles and load they set up, the rectangle they draw and the texels it uploads.
using namespace FastKit::Cc;
using FastKit::TriangleFixture;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

namespace {

using FastKit::kCycleCopy;
using FastKit::kLowerRight;
using FastKit::kUpperLeft;
// Aligned so that the pointer's low bit is clear: the segmented addresses built in this file have
// that bit set, and a path address must not look like one.
alignas(8) const char kBgPath[] = "__KVA__s2dex/bg";
alignas(8) const char kMissingPath[] = "__KVA__s2dex/none";

class S2dex : public TriangleFixture {
protected:
    void SetUp() override {
        TriangleFixture::SetUp();
        ServeLists({{"s2dex/list", {Gbi::SPEndDisplayList(ucode_s2dex)}}});
        Fast::gfx_set_target_ucode(ucode_s2dex);
        SetCombine1(ZERO, ZERO, ZERO, TEXEL0, A_ZERO, A_ZERO, A_ZERO, A_TEXEL0);
        // 64 x 32 RGBA16 texels, each its own value.
        mTexels.resize(64 * 32);
        // 2048 texels reach 4095 at most, so no value wraps or repeats, and the low bit, which is
        // alpha in RGBA16, is set in each.
        for (size_t i = 0; i < mTexels.size(); i++) {
            mTexels[i] = static_cast<uint16_t>(i * 2 + 1);
        }
        // Zeroing first leaves the image offset, flip and palette at 0, so a test sets only what
        // it varies.
        mBg = {};
        // Sizes and frame fields carry two fraction bits: 64 texels are stored as 256.
        mBg.b.imageW = 64 << 2;
        mBg.b.imageH = 32 << 2;
        mBg.b.frameX = 40 << 2;
        mBg.b.frameW = 200 << 2;
        mBg.b.frameY = 8 << 2;
        mBg.b.frameH = 40 << 2;
        // The record holds the raw address of the vector's storage, so mTexels must not be resized
        // after this.
        mBg.b.imagePtr = reinterpret_cast<uintptr_t>(mTexels.data());
        mBg.b.imageFmt = 0;
        mBg.b.imageSiz = 2;
    }
    Fast::RdpState& Rdp() { return *mGfx->mRdp; }
    const Fast::LoadedVertex& RectVertex(int i) { return mGfx->mRsp->loaded_vertices[i]; }
    void Run(const F3DGfx& command) { Execute({command}); }
    // Follows the last draw's first texture id to the recorded upload. It needs at least one draw,
    // and a later draw can change which texture it returns, so copy what must outlive the next
    // command.
    const FastKit::TextureRecord& Uploaded() {
        const auto& draw = Drawn().back();
        return mApi.mTextures.at(draw.textures[0]);
    }

    std::vector<uint16_t> mTexels;
    Fast::F3DuObjBg mBg;
};

} // namespace

TEST_F(S2dex, OneCycleBackgroundLoadsTheImageAndDrawsToTheFrameFields) {
    Run(Gbi::SPBgRect1Cyc(&mBg));
    const Fast::RdpState& rdp = Rdp();
    EXPECT_EQ(rdp.texture_image.addr, reinterpret_cast<const uint8_t*>(mTexels.data()));
    EXPECT_EQ(rdp.texture_image.width, 64u);
    EXPECT_EQ(rdp.tiles[7].siz, 2);
    EXPECT_EQ(rdp.tiles[7].cms, 2);
    // (128 x 256) >> 4 sixteen-bit texels: the whole image.
    EXPECT_EQ(rdp.loaded_textures[0].orig_size_bytes, 64u * 32 * 2);
    EXPECT_EQ(rdp.tiles[0].line_size_bytes, 128u);
    EXPECT_EQ(rdp.tiles[0].lrs, 256.0f);
    EXPECT_EQ(rdp.tiles[0].lrt, 128.0f);
    // Frame x 40 and width 200 give a lower-right x of 200 pixels, not 240.
    EXPECT_NEAR(RectVertex(kUpperLeft).x, 160 / 640.f - 1, 1e-6);
    EXPECT_NEAR(RectVertex(kLowerRight).x, 800 / 640.f - 1, 1e-6);
    EXPECT_NEAR(RectVertex(kLowerRight).y, 1 - 160 / 480.f, 1e-6);
    EXPECT_FLOAT_EQ(RectVertex(kUpperLeft).u, 0);
    // The frame's width, not the image's, sets the span: 800 - 160 quarter pixels are 160 pixels,
    // so u runs to 5120, past the image's 64 texels.
    EXPECT_FLOAT_EQ(RectVertex(kLowerRight).u, 160 * 32) << "one texel per pixel over 160 pixels";
    const auto& texture = Uploaded();
    EXPECT_EQ(texture.width, 64u);
    EXPECT_EQ(texture.height, 32u);
    EXPECT_EQ(texture.pixels.size(), 64u * 32 * 4);

    // Flipped: from the far edge back.
    mBg.b.imageFlip = 1;
    mBg.b.imageX = 8 << 2;
    Run(Gbi::SPBgRect1Cyc(&mBg));
    // The start is the image width less the offset, 256 - 32 = 224 quarter texels, times 8 for u
    // units: 1792, or texel 56. Stepping back 160 texels ends at -3328.
    EXPECT_FLOAT_EQ(RectVertex(kUpperLeft).u, (256 - 32) << 3);
    EXPECT_FLOAT_EQ(RectVertex(kLowerRight).u, ((256 - 32) << 3) - 160 * 32);
}

TEST_F(S2dex, CopyBackgroundMovesSixteenBitWords) {
    SetOtherMode(kCycleCopy, 0);
    mBg.b.imageFmt = 4; // an I image
    mBg.b.imageSiz = 1;
    mBg.b.imagePal = 0x0305;
    Run(Gbi::SPBgRectCopy(&mBg));
    const Fast::RdpState& rdp = Rdp();
    EXPECT_EQ(rdp.texture_image.siz, 2);
    EXPECT_EQ(rdp.texture_image.width, 0u);
    EXPECT_EQ(rdp.tiles[7].fmt, 0);
    EXPECT_EQ(rdp.tiles[7].siz, 2);
    EXPECT_EQ(rdp.tiles[0].fmt, 4) << "the render tile keeps the record's format";
    EXPECT_EQ(rdp.tiles[0].siz, 2);
    // Only the 5 of 0x0305 reaches the tile; the upper byte is dropped.
    EXPECT_EQ(rdp.tiles[0].palette, 5);
    EXPECT_EQ(rdp.tiles[0].line_size_bytes, (256u >> 4) * 8);
    // Lower-right = image size + frame origin - 4, grown by the copy pixel.
    EXPECT_NEAR(RectVertex(kLowerRight).x, (256 + 160) / 640.f - 1, 1e-6);
    EXPECT_NEAR(RectVertex(kLowerRight).y, 1 - (128 + 32) / 480.f, 1e-6);
    EXPECT_FLOAT_EQ(RectVertex(kLowerRight).u, 64 * 32) << "4096 >> 2: one texel per pixel";

    mBg.b.imageFlip = 1;
    Run(Gbi::SPBgRectCopy(&mBg));
    // With imageX at 0 the flipped copy starts at the far edge, 2048, and 64 texels back ends at
    // 0.
    EXPECT_FLOAT_EQ(RectVertex(kUpperLeft).u, 256 << 3);
    EXPECT_FLOAT_EQ(RectVertex(kLowerRight).u, (256 << 3) - 64 * 32) << "a step of -4096 in copy mode";

    // Inside a marker the copy background is passed.
    const size_t draws = Drawn().size();
    mGfx->mMarkerOn = true;
    Run(Gbi::SPBgRectCopy(&mBg));
    EXPECT_EQ(Drawn().size(), draws);
    Run(Gbi::SPBgRect1Cyc(&mBg));
    EXPECT_EQ(Drawn().size(), draws + 1) << "the one-cycle background draws inside a marker too";
}

TEST_F(S2dex, BackgroundNamedByPathDrawsTheTextureResource) {
    auto texture = std::make_shared<Fast::Texture>(std::make_shared<Vorn::ResourceInitData>());
    texture->Type = 2;
    texture->Width = 64;
    texture->Height = 32;
    texture->HByteScale = 2.0f;
    texture->VPixelScale = 2.0f;
    // The buffer holds 128 x 64 texels, twice the declared 64 x 32 both ways, to match the two
    // scales. Equal bytes make each texel 0x2121 in either byte order.
    texture->Buffer = std::make_shared<std::vector<char>>(128 * 64 * 2, '\x21');
    texture->ImageData = reinterpret_cast<uint8_t*>(texture->Buffer->data());
    texture->ImageDataSize = static_cast<uint32_t>(texture->Buffer->size());
    // Cached under the name in kBgPath without its prefix, which is how the command finds it.
    Vorn::ActiveResourceManager()->CacheExternalResource("s2dex/bg", texture);

    mBg.b.imagePtr = reinterpret_cast<uintptr_t>(kBgPath);
    Run(Gbi::SPBgRect1Cyc(&mBg));
    const Fast::LoadedTexture& slot = Rdp().loaded_textures[0];
    EXPECT_EQ(slot.addr, texture->ImageData);
    EXPECT_EQ(slot.raw_tex_metadata.resource, texture);
    EXPECT_EQ(slot.raw_tex_metadata.h_byte_scale, 2.0f);
    EXPECT_EQ(slot.raw_tex_metadata.type, 2u);
    EXPECT_EQ(slot.size_bytes, 4u * 64 * 32 * 2) << "the scaled size of the block";
    // 0x2121 texels: alpha bit set, blue 16 of 31.
    ASSERT_GE(Uploaded().pixels.size(), 4u);
    EXPECT_EQ(Uploaded().pixels[3], 255);
    // Integer division gives 131 and repeating the top bits gives 132, so a difference of one is
    // allowed.
    EXPECT_NEAR(Uploaded().pixels[2], 16 * 255 / 31, 1);
}

// The record's image address is a display-list address like any other: a
// segmented one reads through the segment table, and one that does not
// resolve (an unset segment, past the table, an odd base) skips the command
// with the resolver's line, for both background commands.
TEST_F(S2dex, BackgroundImageAddressesGoThroughTheSegmentTable) {
    Run(Gbi::SPBgRect1Cyc(&mBg));
    // A copy, not a reference, because Uploaded() follows the latest draw.
    const std::vector<uint8_t> fromHostAddress = Uploaded().pixels;
    const size_t draws = Drawn().size();

    mGfx->mSegmentPointers[5] = reinterpret_cast<uintptr_t>(mTexels.data());
    // The segment number sits from bit 24 up and the low bit marks the address as segmented. That
    // bit is not part of the offset: 0x5000001 must read from the very start of segment 5.
    mBg.b.imagePtr = (uint64_t{5} << 24) | 1;
    Run(Gbi::SPBgRect1Cyc(&mBg));
    ASSERT_EQ(Drawn().size(), draws + 1);
    EXPECT_EQ(Uploaded().pixels, fromHostAddress) << "segment 5 holds the same texels";

    mGfx->mSegmentPointers[7] = reinterpret_cast<uintptr_t>(mTexels.data()) + 1;
    LogCapture log;
    for (const uint64_t segment : {uint64_t{6}, uint64_t{0x1F}, uint64_t{7}}) { // unset, past the table, odd base
        SCOPED_TRACE(segment);
        mBg.b.imagePtr = (segment << 24) | 1;
        Run(Gbi::SPBgRect1Cyc(&mBg));
        Run(Gbi::SPBgRectCopy(&mBg));
        EXPECT_EQ(Drawn().size(), draws + 1);
    }
    EXPECT_TRUE(log.Contains("S2DEX background image: address 0x6000001 resolves to the odd address")) << log.Text();
}

TEST_F(S2dex, BackgroundWhosePathDoesNotLoadDrawsNothing) {
    // A good draw first gives the state a known image to compare with after the failed commands.
    Run(Gbi::SPBgRect1Cyc(&mBg));
    const size_t draws = Drawn().size();
    const Fast::TextureImage image = Rdp().texture_image;
    mBg.b.imagePtr = reinterpret_cast<uintptr_t>(kMissingPath);
    Run(Gbi::SPBgRect1Cyc(&mBg));
    Run(Gbi::SPBgRectCopy(&mBg));
    EXPECT_EQ(Drawn().size(), draws);
    EXPECT_EQ(Rdp().texture_image.addr, image.addr) << "the rasteriser state is left as it was";
}

TEST_F(S2dex, SpriteIsAScaledRectangleOfTileZero) {
    Fast::F3DuObjSprite sprite = {};
    sprite.s.objX = 20 << 2;
    // Three pixels above the screen's top, so the upper edge normalises to 1 + 12 / 480: a
    // negative position is kept, not clamped.
    sprite.s.objY = -(3 << 2);
    sprite.s.imageW = 32 << 5;
    sprite.s.imageH = 16 << 5;
    // Tile 0 starts at texel (2, 1), and the sprite's texture coordinates must start there too: 2
    // * 4 * 8 = 64 and 1 * 4 * 8 = 32.
    Run(Gbi::DPSetTileSize(0, 2 << 2, 1 << 2, 40 << 2, 40 << 2));
    // A scale of 1024 is one to one, and the image size is divided by the scale. In the second row
    // 2048 halves the width, 20 + 32 / 2 = 36, and 512 doubles the height, -3 + 16 * 2 = 29.
    struct Row {
        uint16_t scaleW, scaleH;
        float lrx, lry; // pixels
        float uls, ult, dsdx, dtdy;
    } rows[] = {
        {1024, 1024, 52, 13, 2 * 4 * 8, 1 * 4 * 8, 1024, 1024},
        // Twice as large: half the image per pixel.
        {2048, 512, 36, 29, 2 * 4 * 8, 1 * 4 * 8, 2048, 512},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scaleW);
        sprite.s.scaleW = row.scaleW;
        sprite.s.scaleH = row.scaleH;
        Run(Gbi::SPObjRectangle(&sprite));
        EXPECT_NEAR(RectVertex(kUpperLeft).x, 80 / 640.f - 1, 1e-6);
        EXPECT_NEAR(RectVertex(kUpperLeft).y, 1 + 12 / 480.f, 1e-6);
        EXPECT_NEAR(RectVertex(kLowerRight).x, row.lrx * 4 / 640.f - 1, 1e-6);
        EXPECT_NEAR(RectVertex(kLowerRight).y, 1 - row.lry * 4 / 480.f, 1e-6);
        EXPECT_FLOAT_EQ(RectVertex(kUpperLeft).u, row.uls);
        EXPECT_FLOAT_EQ(RectVertex(kUpperLeft).v, row.ult);
        const float width = (row.lrx - 20) * 4;
        // The width is in quarter pixels and a step of 1024 is 32 units per pixel, hence the
        // division by 128. Both rows cover the full 32 texels: 1024 * 128 / 128 and 2048 * 64 /
        // 128 each add 1024, ending at 1088.
        EXPECT_FLOAT_EQ(RectVertex(kLowerRight).u, row.uls + static_cast<int>(row.dsdx * width) / 128);
    }

    // A scale of zero: no rectangle at all.
    const size_t draws = Drawn().size();
    // One scale is zero at a time, so each must stop the draw by itself.
    for (auto scales : {std::pair<uint16_t, uint16_t>{0, 1024}, {1024, 0}}) {
        sprite.s.scaleW = scales.first;
        sprite.s.scaleH = scales.second;
        Run(Gbi::SPObjRectangle(&sprite));
        mGfx->Gfxs2dexRecyCopy(&sprite);
    }
    EXPECT_EQ(Drawn().size(), draws);
    // Inside a marker the command is passed.
    sprite.s.scaleW = sprite.s.scaleH = 1024;
    mGfx->mMarkerOn = true;
    Run(Gbi::SPObjRectangle(&sprite));
    EXPECT_EQ(Drawn().size(), draws);
}
