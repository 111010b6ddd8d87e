/*
 * Calls the interpreter's RDP methods directly, without encoded commands, and checks the state
 * they record. The usual order is image, tile, load: a load combines the current texture image
 * with the texture-memory address of its tile and fills one of two slots, slot 0 for address 0 and
 * slot 1 for other addresses. Block, rectangle and palette loads are covered for plain memory and
 * for resources stored at another scale. The last tests check colours, modes, the combiner and the
 * scissor.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "kit/InterpreterFixture.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceInitData.h"
#include "fast/kit/RdpCodes.h"

using FastKit::InterpreterFixture;

namespace {

using FastKit::kFmtCi;
using FastKit::kFmtRgba;
using FastKit::kSiz16;
using FastKit::kSiz32;
using FastKit::kSiz4;
using FastKit::kSiz8;

// A texture resource whose image is `bytes` bytes counting up from 0.
std::shared_ptr<Fast::Texture> MakeTexture(const std::string& path, size_t bytes, uint16_t width, uint16_t height,
                                           float hScale = 1.0f, float vScale = 1.0f) {
    auto initData = std::make_shared<Vorn::ResourceInitData>();
    initData->Path = path;
    auto texture = std::make_shared<Fast::Texture>(initData);
    texture->Buffer = std::make_shared<std::vector<char>>(bytes);
    // The count wraps after 255, so the contents repeat every 256 bytes. Width and height are not
    // checked against the byte count, which lets tests pass a height such as 0 or 3 on purpose.
    std::iota(texture->Buffer->begin(), texture->Buffer->end(), 0);
    texture->ImageData = reinterpret_cast<uint8_t*>(texture->Buffer->data());
    texture->ImageDataSize = static_cast<uint32_t>(bytes);
    texture->Width = width;
    texture->Height = height;
    texture->HByteScale = hScale;
    texture->VPixelScale = vScale;
    texture->Type = static_cast<uint32_t>(Fast::TextureType::RGBA16bpp);
    texture->Flags = Fast::TEX_FLAG_LOAD_AS_RAW;
    return texture;
}

// Bundles the texture's size, scales and type with a shared pointer to it, so a copy of the
// metadata also keeps the image bytes alive.
Fast::RawTexMetadata MetadataOf(const std::shared_ptr<Fast::Texture>& texture) {
    return {texture->Width, texture->Height, texture->HByteScale, texture->VPixelScale, texture, texture->Type};
}

class RdpLoadsTest : public InterpreterFixture {
protected:
    Fast::RdpState& Rdp() { return *mGfx->mRdp; }

    // A plain-memory image of the size class and width in texels.
    void SetImage(uint32_t siz, uint32_t width, const void* addr) {
        // Empty metadata and zero flags mean that no resource stands behind the address, so no
        // scale applies and no end of the image is known.
        mGfx->GfxDpSetTextureImage(kFmtRgba, siz, width, nullptr, 0, {}, addr);
    }
    void SetImage(const std::shared_ptr<Fast::Texture>& texture, uint32_t siz, uint32_t width) {
        // The game's width is passed beside the resource's own size; rescaled textures need both,
        // and the two may differ.
        mGfx->GfxDpSetTextureImage(kFmtRgba, siz, width, nullptr, texture->Flags, MetadataOf(texture),
                                   texture->ImageData);
    }
    // Tile 7 at texture-memory word `tmem` (the load tile of the SDK's macros).
    void SetLoadTile(uint32_t siz, uint32_t tmem, uint8_t tile = 7) {
        // Line, palette, wrap modes and masks are zero because the loads tested here take just the
        // slot or palette position from the tile.
        mGfx->GfxDpSetTile(kFmtRgba, siz, 0, tmem, tile, 0, 0, 0, 0, 0, 0, 0);
    }
    // Calls raise these flags, so a test clears them right before the call whose effect it checks.
    void ClearChanged() { Rdp().textures_changed[0] = Rdp().textures_changed[1] = false; }

    alignas(8) std::array<uint8_t, 64 * 1024> mMemory{};
};

// Each case gives both axes the same mode and mask, but the shifts differ (2 for T, 1 for S), so
// exchanged axes are still noticed. A new descriptor marks both texture slots as changed,
// whichever slot its address picks.
TEST_F(RdpLoadsTest, TileDescriptorsClampUnmaskedWrappingAxesAndPickTheirSlot) {
    struct Case {
        uint32_t mode, mask;
        uint8_t stored;
    };
    // Bit 0 mirrors, bit 1 clamps; only wrapping (0) without a mask turns into a clamp.
    const Case cases[] = {{0, 0, 2}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {0, 5, 0}, {1, 4, 1}};
    for (const Case& c : cases) {
        ClearChanged();
        mGfx->GfxDpSetTile(kFmtCi, kSiz8, 4, 256, 3, 9, c.mode, c.mask, 2, c.mode, c.mask, 1);
        const Fast::RdpTile& tile = Rdp().tiles[3];
        EXPECT_EQ(tile.cms, c.stored) << "cms " << c.mode << " masks " << c.mask;
        EXPECT_EQ(tile.cmt, c.stored) << "cmt " << c.mode << " maskt " << c.mask;
        EXPECT_EQ(tile.masks, c.mask);
        EXPECT_EQ(tile.maskt, c.mask);
        EXPECT_TRUE(Rdp().textures_changed[0] && Rdp().textures_changed[1]);
    }
    // The fields below are those of the last case. A line of 4 words is 4 x 8 = 32 bytes, and
    // address 256 picks slot 1.
    const Fast::RdpTile& tile = Rdp().tiles[3];
    EXPECT_EQ(tile.fmt, kFmtCi);
    EXPECT_EQ(tile.siz, kSiz8);
    EXPECT_EQ(tile.line_size_bytes, 32u);
    EXPECT_EQ(tile.palette, 9);
    EXPECT_EQ(tile.shifts, 1);
    EXPECT_EQ(tile.shiftt, 2);
    EXPECT_EQ(tile.tmem, 256);
    EXPECT_EQ(tile.tmem_index, 1);

    // The same tile moved to address 0 must switch back to slot 0.
    mGfx->GfxDpSetTile(kFmtCi, kSiz8, 4, 0, 3, 9, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Rdp().tiles[3].tmem_index, 0);

    // Tile numbers past the eight tiles change nothing.
    const Fast::RdpState before = Rdp();
    // The flags are cleared after the snapshot so that they report just the calls below. Tile
    // numbers index an array of eight, so 8 is the first one that must be refused; 255 is the
    // largest a byte can hold.
    ClearChanged();
    mGfx->GfxDpSetTile(kFmtCi, kSiz8, 4, 256, 8, 9, 0, 0, 0, 0, 0, 0);
    mGfx->GfxDpSetTileSize(200, 1, 2, 3, 4);
    mGfx->GfxDpLoadBlock(8, 0, 0, 15, 0);
    mGfx->GfxDpLoadTile(9, 0, 0, 4, 4);
    mGfx->GfxDpLoadTlut(255, 15);
    EXPECT_EQ(std::memcmp(Rdp().tiles, before.tiles, sizeof(before.tiles)), 0);
    EXPECT_EQ(std::memcmp(Rdp().palette_memory, before.palette_memory, sizeof(before.palette_memory)), 0);
    EXPECT_FALSE(Rdp().textures_changed[0] || Rdp().textures_changed[1]);
}

TEST_F(RdpLoadsTest, TileSizesAreKeptAsFloats) {
    ClearChanged();
    // The corners are in quarter texels and are stored without division, so 4095 stays 4095 and
    // not 1023.75.
    mGfx->GfxDpSetTileSize(5, 1, 2, 4095, 4094);
    const Fast::RdpTile& tile = Rdp().tiles[5];
    EXPECT_EQ(tile.uls, 1.0f);
    EXPECT_EQ(tile.ult, 2.0f);
    EXPECT_EQ(tile.lrs, 4095.0f);
    EXPECT_EQ(tile.lrt, 4094.0f);
    EXPECT_TRUE(Rdp().textures_changed[0] && Rdp().textures_changed[1]);
}

TEST_F(RdpLoadsTest, LoadsGoToTheSlotOfTheirTilesTextureMemoryAddress) {
    SetLoadTile(kSiz16, 0, 6);
    SetLoadTile(kSiz16, 256, 7);
    SetImage(kSiz16, 32, mMemory.data());
    // The last index is inclusive: 15 means 16 texels, which at 2 bytes each gives the 32 bytes
    // expected below, and 31 gives 64.
    mGfx->GfxDpLoadBlock(6, 0, 0, 15, 0);
    SetImage(kSiz16, 32, mMemory.data() + 64);
    mGfx->GfxDpLoadBlock(7, 0, 0, 31, 0);
    EXPECT_EQ(Rdp().loaded_textures[0].addr, mMemory.data());
    EXPECT_EQ(Rdp().loaded_textures[0].size_bytes, 32u);
    EXPECT_EQ(Rdp().loaded_textures[1].addr, mMemory.data() + 64);
    EXPECT_EQ(Rdp().loaded_textures[1].size_bytes, 64u);

    // Two different non-zero addresses share slot 1: the later load wins.
    SetLoadTile(kSiz16, 128, 5);
    SetImage(kSiz16, 32, mMemory.data() + 1024);
    // Eight texels, 16 bytes, replace the whole record in slot 1. Slot 0 keeps the first image
    // because address 128 is not zero.
    mGfx->GfxDpLoadBlock(5, 0, 0, 7, 0);
    EXPECT_EQ(Rdp().loaded_textures[1].addr, mMemory.data() + 1024);
    EXPECT_EQ(Rdp().loaded_textures[1].size_bytes, 16u);
    EXPECT_EQ(Rdp().loaded_textures[0].addr, mMemory.data());
}

TEST_F(RdpLoadsTest, BlockLoadsRecordBytesAndRowsOfTheImage) {
    struct Case {
        uint32_t siz, width, lrs;
        uint32_t size, line;
    };
    // The size is (lrs + 1) texels in bytes. The row length is kept only when it divides that
    // size: 4096 leaves a remainder of 4 after rows of 66 bytes, so the block counts as one line.
    // Width 1 is special, since its 2-byte rows would divide 4096 and yet the result is one line.
    const Case cases[] = {
        {kSiz16, 32, 2047, 4096, 64},   // 64-byte rows divide the block
        {kSiz16, 33, 2047, 4096, 4096}, // 66-byte rows do not: one line
        {kSiz16, 1, 2047, 4096, 4096},  // width 1: one line
        {kSiz16, 0, 2047, 4096, 4096},  // width 0 likewise
        {kSiz16, 64, 31, 64, 64},       // a row longer than the block
        {kSiz4, 64, 255, 128, 32},      // two 4-bit texels a byte
        {kSiz4, 33, 255, 128, 128},     // 17-byte rows (the odd texel rounds up)
        {kSiz4, 31, 255, 128, 16},      // 16-byte rows
        {kSiz4, 64, 0, 0, 0},           // a single 4-bit texel is no whole byte
        {kSiz8, 16, 255, 256, 16},      {kSiz32, 8, 63, 256, 32},
    };
    SetLoadTile(kSiz16, 0);
    for (const Case& c : cases) {
        ClearChanged();
        // The image starts 16 bytes into the memory, so a recorded address that fell back to the
        // start of the array would be noticed.
        SetImage(c.siz, c.width, mMemory.data() + 16);
        mGfx->GfxDpLoadBlock(7, 0, 0, c.lrs, 0);
        const Fast::LoadedTexture& slot = Rdp().loaded_textures[0];
        const std::string what =
            "siz " + std::to_string(c.siz) + " width " + std::to_string(c.width) + " lrs " + std::to_string(c.lrs);
        // Without a resource there is nothing to scale, so the original and the scaled size agree.
        EXPECT_EQ(slot.orig_size_bytes, c.size) << what;
        EXPECT_EQ(slot.size_bytes, c.size) << what;
        EXPECT_EQ(slot.line_size_bytes, c.line) << what;
        EXPECT_EQ(slot.full_image_line_size_bytes, c.line) << what;
        EXPECT_EQ(slot.addr, mMemory.data() + 16) << what;
        EXPECT_TRUE(Rdp().textures_changed[0]) << what;
        EXPECT_FALSE(Rdp().textures_changed[1]) << what;
    }
    // The tile's own rectangle is left alone.
    EXPECT_EQ(Rdp().tiles[7].lrs, 0.0f);
}

TEST_F(RdpLoadsTest, BlockLoadsOfRescaledResourcesScaleBytesAndTakeRowsFromTheResourceHeight) {
    struct Case {
        float h, v;
        uint16_t height;
        uint32_t imageWidth;
        uint32_t size, line;
    };
    // A 32 x 32 16-bit texture (lrs 1023: 2048 bytes in the game's units).
    const Case cases[] = {
        {2.0f, 2.0f, 64, 32, 8192, 128}, // rows from the resource's own height
        {2.0f, 2.0f, 0, 32, 8192, 64},   // no height: the game image's rows
        {2.0f, 2.0f, 3, 33, 8192, 8192}, // neither divides: one line
        {1.5f, 1.5f, 48, 32, 4608, 96},  {1.0f, 4.0f, 128, 32, 8192, 64}, {0.5f, 0.5f, 16, 32, 512, 32},
    };
    SetLoadTile(kSiz16, 0);
    for (const Case& c : cases) {
        // The buffer has a fixed size and does not follow the scales, because the checks concern
        // the recorded numbers and not the texels.
        auto texture = MakeTexture("textures/scaled", 8192, 64, c.height, c.h, c.v);
        SetImage(texture, kSiz16, c.imageWidth);
        mGfx->GfxDpLoadBlock(7, 0, 0, 1023, 0);
        const Fast::LoadedTexture& slot = Rdp().loaded_textures[0];
        const std::string what =
            "scales " + std::to_string(c.h) + " x " + std::to_string(c.v) + " height " + std::to_string(c.height);
        // The size in the game's units is kept beside the scaled one and does not depend on the
        // case.
        EXPECT_EQ(slot.orig_size_bytes, 2048u) << what;
        EXPECT_EQ(slot.size_bytes, c.size) << what;
        EXPECT_EQ(slot.line_size_bytes, c.line) << what;
        EXPECT_EQ(slot.full_image_line_size_bytes, c.line) << what;
        EXPECT_EQ(slot.addr, texture->ImageData) << what;
        EXPECT_EQ(slot.tex_flags, Fast::TEX_FLAG_LOAD_AS_RAW) << what;
        EXPECT_EQ(slot.raw_tex_metadata.resource, texture) << what;
        EXPECT_EQ(slot.raw_tex_metadata.h_byte_scale, c.h) << what;
        EXPECT_EQ(slot.raw_tex_metadata.height, c.height) << what;
    }
}

TEST_F(RdpLoadsTest, TileLoadsRecordTheRectangleRowsAndItsPlaceInTheImage) {
    struct Case {
        uint32_t siz, width, uls, ult, lrs, lrt;
        uint32_t line, full, size, offset;
    };
    // Coordinates in 10.2 fixed point: texel columns 8 to 23, rows 4 to 11 of the image.
    const Case cases[] = {
        {kSiz16, 64, 8 * 4, 4 * 4, 23 * 4, 11 * 4, 32, 128, 256, 4 * 128 + 8 * 2},
        {kSiz32, 64, 8 * 4, 4 * 4, 23 * 4, 11 * 4, 64, 256, 512, 4 * 256 + 8 * 4},
        {kSiz8, 64, 8 * 4, 4 * 4, 23 * 4, 11 * 4, 16, 64, 128, 4 * 64 + 8},
        // 4-bit images are loaded as 8-bit ones (a byte per texel here).
        {kSiz4, 64, 8 * 4, 4 * 4, 23 * 4, 11 * 4, 16, 64, 128, 4 * 64 + 8},
        // The corners are subtracted before the fractions are dropped: 59 and 30 quarters.
        {kSiz16, 64, 8 * 4 + 3, 4 * 4 + 1, 23 * 4 + 2, 11 * 4 + 3, 30, 128, 240, 4 * 128 + 8 * 2},
        {kSiz16, 32, 0, 0, 31 * 4, 31 * 4, 64, 64, 2048, 0},
        // A corner past the other loads nothing instead of a wrapped size.
        {kSiz16, 64, 23 * 4, 4 * 4, 8 * 4, 11 * 4, 0, 128, 0, 4 * 128 + 23 * 2},
        {kSiz16, 64, 8 * 4, 11 * 4, 23 * 4, 4 * 4, 0, 128, 0, 11 * 128 + 8 * 2},
    };
    // Address 256 sends these loads to slot 1, so the flag of slot 0 must stay clear.
    SetLoadTile(kSiz16, 256);
    for (const Case& c : cases) {
        ClearChanged();
        SetImage(c.siz, c.width, mMemory.data());
        mGfx->GfxDpLoadTile(7, c.uls, c.ult, c.lrs, c.lrt);
        const Fast::LoadedTexture& slot = Rdp().loaded_textures[1];
        const std::string what = "siz " + std::to_string(c.siz) + " (" + std::to_string(c.uls) + ", " +
                                 std::to_string(c.ult) + ")-(" + std::to_string(c.lrs) + ", " + std::to_string(c.lrt) +
                                 ")";
        // A reversed corner on either axis clears both the line and the size, but the full row and
        // the address are still recorded from the upper left corner.
        EXPECT_EQ(slot.line_size_bytes, c.line) << what;
        EXPECT_EQ(slot.full_image_line_size_bytes, c.full) << what;
        EXPECT_EQ(slot.orig_size_bytes, c.size) << what;
        EXPECT_EQ(slot.size_bytes, c.size) << what;
        EXPECT_EQ(slot.addr, mMemory.data() + c.offset) << what;
        EXPECT_TRUE(Rdp().textures_changed[1]) << what;
        EXPECT_FALSE(Rdp().textures_changed[0]) << what;
        const Fast::RdpTile& tile = Rdp().tiles[7];
        // Unlike a block load, a rectangle load also overwrites the tile's own corners, in quarter
        // texels and even when it loads nothing.
        EXPECT_EQ(tile.uls, static_cast<float>(c.uls)) << what;
        EXPECT_EQ(tile.ult, static_cast<float>(c.ult)) << what;
        EXPECT_EQ(tile.lrs, static_cast<float>(c.lrs)) << what;
        EXPECT_EQ(tile.lrt, static_cast<float>(c.lrt)) << what;
    }

    // A null image stays null whatever the offset, so that the importers report it.
    SetImage(kSiz16, 64, nullptr);
    // The offset for this rectangle would be 4 x 128 + 16 = 528, and adding it to null would give
    // an address that no longer looks missing.
    mGfx->GfxDpLoadTile(7, 8 * 4, 4 * 4, 23 * 4, 11 * 4);
    EXPECT_EQ(Rdp().loaded_textures[1].addr, nullptr);
}

TEST_F(RdpLoadsTest, TileLoadsOfRescaledResourcesScaleOffsetBytesAndRows) {
    // The game sees a 64 x 64 16-bit image; the resource holds it at twice the size.
    auto texture = MakeTexture("textures/big", 128 * 128 * 2, 128, 128, 2.0f, 2.0f);
    SetImage(texture, kSiz16, 64);
    SetLoadTile(kSiz16, 0);
    mGfx->GfxDpLoadTile(7, 8 * 4, 4 * 4, 23 * 4, 11 * 4);
    const Fast::LoadedTexture& slot = Rdp().loaded_textures[0];
    // In the game's units the rectangle is 8 rows of 32 bytes. Each scale doubles one axis, so the
    // size grows fourfold and the row lengths twofold.
    EXPECT_EQ(slot.orig_size_bytes, 256u);
    EXPECT_EQ(slot.size_bytes, 1024u);
    EXPECT_EQ(slot.full_image_line_size_bytes, 256u);
    EXPECT_EQ(slot.line_size_bytes, 64u);
    // Row 4 of the game's image is row 8 of the resource's; column 8 is byte 32 of that row.
    EXPECT_EQ(slot.addr, texture->ImageData + 8 * 256 + 32);

    // Uneven scales truncate each product.
    auto odd = MakeTexture("textures/odd", 100 * 100 * 2, 100, 100, 1.5f, 1.25f);
    SetImage(odd, kSiz16, 64);
    // Columns 3 to 12 are 10 texels and rows 5 to 9 are 5 rows. slot is a reference, so the checks
    // below see this second load.
    mGfx->GfxDpLoadTile(7, 3 * 4, 5 * 4, 12 * 4, 9 * 4);
    // line 20, full 128, size 100, offset 5 x 128 + 6
    EXPECT_EQ(slot.orig_size_bytes, 100u);
    // 1.25 x 1.5 x 100 = 187.5, cut to 187.
    EXPECT_EQ(slot.size_bytes, static_cast<uint32_t>(1.25f * 1.5f * 100.0f));
    // The full row comes from the game's width, 64 x 2 x 1.5 = 192, and not from the resource's
    // own width of 100 texels.
    EXPECT_EQ(slot.full_image_line_size_bytes, 192u);
    EXPECT_EQ(slot.line_size_bytes, 30u);
    // The row offset takes both scales and the column offset the horizontal one: (800 + 6) x 1.5 =
    // 1209 bytes.
    EXPECT_EQ(slot.addr, odd->ImageData + static_cast<uint32_t>((5.0f * 1.25f * 128.0f + 6.0f) * 1.5f));
}

TEST_F(RdpLoadsTest, LoadsHoldTheTextureResourceUntilTheSlotIsLoadedAgain) {
    auto texture = MakeTexture("textures/held", 64, 4, 4);
    // A weak pointer observes the texture without keeping it alive, so expiry shows that the last
    // owner has let go.
    const std::weak_ptr<Fast::Texture> watch = texture;
    SetImage(texture, kSiz16, 4);
    SetLoadTile(kSiz16, 0);
    mGfx->GfxDpLoadBlock(7, 0, 0, 15, 0);
    texture.reset();
    // The current image holds a reference of its own. Replacing it before the check leaves the
    // loaded slot as the owner that still keeps the texture.
    SetImage(kSiz16, 4, mMemory.data());
    ASSERT_FALSE(watch.expired());
    // Loading the same slot again from plain memory overwrites its metadata and with it the last
    // reference.
    mGfx->GfxDpLoadBlock(7, 0, 0, 15, 0);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Rdp().loaded_textures[0].raw_tex_metadata.resource, nullptr);
}

TEST_F(RdpLoadsTest, LoadsLookTheirResourceUpAmongTheMaskedTextures) {
    uint8_t mask[16] = {};
    uint8_t replacement[64] = {};
    mGfx->mMaskedTextures["textures/masked"] = {mask, nullptr};
    // An entry alone makes a texture masked; a replacement image beside the mask makes it blended
    // as well.
    mGfx->mMaskedTextures["textures/blended"] = {mask, replacement};
    struct Case {
        std::string path;
        bool masked, blended;
    };
    // The alternate-asset prefix is not part of the registered name.
    const Case cases[] = {{"textures/masked", true, false}, {"alt/textures/masked", true, false},
                          {"textures/blended", true, true}, {"alt/textures/blended", true, true},
                          {"textures/plain", false, false}, {"Textures/masked", false, false}};
    SetLoadTile(kSiz16, 0);
    for (const Case& c : cases) {
        SetImage(MakeTexture(c.path, 32, 4, 4), kSiz16, 4);
        mGfx->GfxDpLoadBlock(7, 0, 0, 15, 0);
        EXPECT_EQ(Rdp().loaded_textures[0].masked, c.masked) << c.path;
        EXPECT_EQ(Rdp().loaded_textures[0].blended, c.blended) << c.path;
        // The rectangle load fills the same slot again and has to repeat the lookup with the same
        // result. Corner 12 is texel 3, so it covers the whole 4 x 4 image.
        mGfx->GfxDpLoadTile(7, 0, 0, 12, 12);
        EXPECT_EQ(Rdp().loaded_textures[0].masked, c.masked) << c.path;
        EXPECT_EQ(Rdp().loaded_textures[0].blended, c.blended) << c.path;
    }
    // Plain memory has no name to look up.
    SetImage(kSiz16, 4, mMemory.data());
    mGfx->GfxDpLoadBlock(7, 0, 0, 15, 0);
    EXPECT_FALSE(Rdp().loaded_textures[0].masked);
    EXPECT_FALSE(Rdp().loaded_textures[0].blended);
}

// Adds a recognisable palette source and marked palette memory, so that a test can tell exactly
// which bytes a load wrote. SetUp leaves the source as the current image; a test then needs just a
// tile address and the load.
class PaletteLoadsTest : public RdpLoadsTest {
protected:
    void SetUp() override {
        RdpLoadsTest::SetUp();
        for (size_t i = 0; i < mSource.size(); i++) {
            // Since 7 is odd, 256 consecutive bytes are all different, and a copy shifted by a few
            // bytes cannot match. The pattern repeats after 256 bytes, so the halves are told
            // apart by palette_sources.
            mSource[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        SetImage(kSiz16, 1, mSource.data());
        ResetPalettes();
    }
    void ResetPalettes() {
        // 0xEE marks bytes that no load has written, and the null pointers below show which half a
        // load selected.
        std::memset(Rdp().palette_memory, 0xEE, sizeof(Rdp().palette_memory));
        Rdp().palettes[0] = Rdp().palettes[1] = nullptr;
        Rdp().palette_sources[0] = Rdp().palette_sources[1] = nullptr;
    }
    // The palette memory bytes [from, to) equal the source from `sourceAt` on.
    void ExpectCopied(size_t from, size_t to, size_t sourceAt) {
        for (size_t i = from; i < to; i++) {
            ASSERT_EQ(Rdp().palette_memory[i], mSource[sourceAt + i - from]) << "byte " << i;
        }
    }
    void ExpectUntouched(size_t from, size_t to) {
        for (size_t i = from; i < to; i++) {
            ASSERT_EQ(Rdp().palette_memory[i], 0xEE) << "byte " << i;
        }
    }
    alignas(8) std::array<uint8_t, 1024> mSource{};
};

TEST_F(PaletteLoadsTest, AFullPaletteAtWord256FillsBothHalves) {
    SetLoadTile(kSiz16, 256);
    ClearChanged();
    // Word 256 is the start of palette memory, and 256 entries of 2 bytes fill its 512 bytes. One
    // call therefore sets both halves, the second with a source 256 bytes further on.
    mGfx->GfxDpLoadTlut(7, 255);
    ExpectCopied(0, 512, 0);
    EXPECT_EQ(Rdp().palettes[0], Rdp().palette_memory);
    EXPECT_EQ(Rdp().palettes[1], Rdp().palette_memory + 256);
    EXPECT_EQ(Rdp().palette_sources[0], mSource.data());
    EXPECT_EQ(Rdp().palette_sources[1], mSource.data() + 256);
    // A palette load does not mark the textures as changed, although the entries are new.
    EXPECT_FALSE(Rdp().textures_changed[0] || Rdp().textures_changed[1]);
}

TEST_F(PaletteLoadsTest, PartialPalettesLandAtTheirTileAddressWithinOneHalf) {
    struct Case {
        uint32_t tmem, highIndex;
        size_t at, bytes;
        int half;
    };
    // The first byte is (tmem - 256) x 2, so 320 gives 128 and 448 gives 384; from byte 256 on it
    // is half 1. The length is (high index + 1) x 2, cut at the end of the half: 128 entries from
    // byte 128 would need 256 bytes, but 128 are left.
    const Case cases[] = {
        {320, 15, 128, 32, 0},                          // 16 entries at word 256 + 16 x 4
        {256, 15, 0, 32, 0},                            // the first 16 entries
        {256, 127, 0, 256, 0},                          // half 0 whole
        {256, 511, 0, 256, 0},                          // more than a half stops at its end
        {320, 127, 128, 128, 0}, {384, 15, 256, 32, 1}, // the first entries of half 1
        {448, 15, 384, 32, 1},                          // palette 12 of a 4-bit image
        {496, 255, 480, 32, 1},                         // stops at the end of palette memory
        {511, 0, 510, 2, 1},
    };
    for (const Case& c : cases) {
        ResetPalettes();
        SetLoadTile(kSiz16, c.tmem);
        mGfx->GfxDpLoadTlut(7, c.highIndex);
        const std::string what = "tmem " + std::to_string(c.tmem) + " high " + std::to_string(c.highIndex);
        SCOPED_TRACE(what);
        // Together the three checks cover the 512 bytes: marked before the copy, equal to the
        // source within it and marked after it.
        ExpectUntouched(0, c.at);
        ExpectCopied(c.at, c.at + c.bytes, 0);
        ExpectUntouched(c.at + c.bytes, 512);
        // The palette pointer names the start of the half and not the first byte written, so
        // palette indexes keep counting from there. The other half must stay unset.
        EXPECT_EQ(Rdp().palettes[c.half], Rdp().palette_memory + 256 * c.half);
        EXPECT_EQ(Rdp().palette_sources[c.half], mSource.data());
        EXPECT_EQ(Rdp().palettes[1 - c.half], nullptr);
    }
}

TEST_F(PaletteLoadsTest, BelowPaletteMemoryHalfOneReadsTheImageItself) {
    SetLoadTile(kSiz16, 0);
    mGfx->GfxDpLoadTlut(7, 255);
    // The pointer goes straight to the image and palette memory keeps its marks, so the image
    // bytes must stay alive while this palette is in use.
    EXPECT_EQ(Rdp().palettes[1], mSource.data());
    EXPECT_EQ(Rdp().palette_sources[1], mSource.data());
    EXPECT_EQ(Rdp().palettes[0], nullptr);
    ExpectUntouched(0, 512);

    // Past the last palette word (only a tile set directly can say so): nothing.
    Fast::RdpState before = Rdp();
    SetLoadTile(kSiz16, 600);
    mGfx->GfxDpLoadTlut(7, 15);
    ExpectUntouched(0, 512);
    EXPECT_EQ(Rdp().palettes[1], before.palettes[1]);
}

TEST_F(PaletteLoadsTest, ResourcePalettesShorterThanTheLoadAreReadOnlyToTheirEnd) {
    // A 16-entry palette resource loaded as a full 256-entry one.
    auto palette = MakeTexture("textures/pal16", 32, 16, 1);
    SetImage(palette, kSiz16, 16);
    SetLoadTile(kSiz16, 256);
    mGfx->GfxDpLoadTlut(7, 255);
    for (size_t i = 0; i < 512; i++) {
        // The load asks for 512 bytes and the resource has 32. The rest must be zero, not the 0xEE
        // marks, so the padding is really written.
        ASSERT_EQ(Rdp().palette_memory[i], i < 32 ? palette->ImageData[i] : 0) << "byte " << i;
    }
    EXPECT_EQ(Rdp().palette_sources[0], palette->ImageData);

    // Half 1 straight from a short resource reads a zero-padded copy instead.
    SetLoadTile(kSiz16, 0);
    mGfx->GfxDpLoadTlut(7, 255);
    // Reading in place would run past the 32 bytes, so the second half of palette memory serves as
    // the padded copy. The source still names the resource's own image.
    EXPECT_EQ(Rdp().palettes[1], Rdp().palette_memory + 256);
    EXPECT_EQ(Rdp().palette_sources[1], palette->ImageData);
    for (size_t i = 0; i < 256; i++) {
        ASSERT_EQ(Rdp().palette_memory[256 + i], i < 32 ? palette->ImageData[i] : 0) << "byte " << i;
    }

    // A resource that holds a whole half is read in place.
    auto whole = MakeTexture("textures/pal128", 256, 128, 1);
    SetImage(whole, kSiz16, 128);
    mGfx->GfxDpLoadTlut(7, 255);
    EXPECT_EQ(Rdp().palettes[1], whole->ImageData);
}

TEST_F(RdpLoadsTest, TextureSourceBytesCountsToTheEndOfTheResourceImage) {
    auto texture = MakeTexture("textures/bounds", 100, 10, 5);
    const Fast::RawTexMetadata metadata = MetadataOf(texture);
    // The result is the distance from the address to the end of the image: 100 at the start and 1
    // at the last byte. From the end onward it is 0 instead of a wrapped number, and so it is for
    // an address outside the image.
    EXPECT_EQ(Fast::Interpreter::TextureSourceBytes(metadata, texture->ImageData), 100u);
    EXPECT_EQ(Fast::Interpreter::TextureSourceBytes(metadata, texture->ImageData + 99), 1u);
    EXPECT_EQ(Fast::Interpreter::TextureSourceBytes(metadata, texture->ImageData + 100), 0u);
    EXPECT_EQ(Fast::Interpreter::TextureSourceBytes(metadata, texture->ImageData + 4096), 0u);
    EXPECT_EQ(Fast::Interpreter::TextureSourceBytes(metadata, mMemory.data()), 0u);
    // Without a resource the length is unknown, and SIZE_MAX stands for no limit.
    EXPECT_EQ(Fast::Interpreter::TextureSourceBytes({}, mMemory.data()), SIZE_MAX);
}

TEST_F(RdpLoadsTest, ColoursModesAndImages) {
    mGfx->GfxDpSetEnvColor(1, 2, 3, 4);
    mGfx->GfxDpSetPrimColor(9, 10, 11, 12, 13, 14);
    mGfx->GfxDpSetFogColor(21, 22, 23, 24);
    mGfx->GfxDpSetBlendColor(31, 32, 33, 34);
    mGfx->GfxDpSetGrayscaleColor(41, 42, 43, 44);
    mGfx->GfxDpSetOtherMode(0xABCDEF, 0x12345678);
    int depth = 0, colour = 0;
    mGfx->GfxDpSetZImage(&depth);
    mGfx->GfxDpSetColorImage(0, 2, 320, &colour);
    const auto bytes = [](const Fast::RGBA& c) { return std::vector<int>{c.r, c.g, c.b, c.a}; };
    EXPECT_EQ(bytes(Rdp().env_color), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(bytes(Rdp().prim_color), (std::vector<int>{11, 12, 13, 14}));
    // The second argument is the fraction; the first, 9, is a different number so that mixing them
    // up fails.
    EXPECT_EQ(Rdp().prim_lod_fraction, 10);
    EXPECT_EQ(bytes(Rdp().fog_color), (std::vector<int>{21, 22, 23, 24}));
    EXPECT_EQ(bytes(Rdp().blend_color), (std::vector<int>{31, 32, 33, 34}));
    EXPECT_EQ(bytes(Rdp().grayscale_color), (std::vector<int>{41, 42, 43, 44}));
    EXPECT_EQ(Rdp().other_mode_h, 0xABCDEFu);
    EXPECT_EQ(Rdp().other_mode_l, 0x12345678u);
    EXPECT_EQ(Rdp().z_buf_address, &depth);
    EXPECT_EQ(Rdp().color_image_address, &colour);
}

TEST_F(RdpLoadsTest, FillColourExpandsRgba5551) {
    struct Case {
        uint32_t packed;
        uint8_t r, g, b, a;
    };
    // Five bits scale as value x 255 / 31, cut to a whole number: 16 gives 131 and 1 gives 8.
    // Repeating the top bits instead would give 132 for 16. Alpha is the lowest bit and becomes 0
    // or 255.
    const Case cases[] = {
        {0xFFFF, 255, 255, 255, 255}, {0xF801, 255, 0, 0, 255}, {0x07C0, 0, 255, 0, 0},   {0x003E, 0, 0, 255, 0},
        {0x8421, 131, 131, 131, 255}, {0x0842, 8, 8, 8, 0},     {0xFFFF0000, 0, 0, 0, 0}, // only the low 16 bits count
    };
    for (const Case& c : cases) {
        mGfx->GfxDpSetFillColor(c.packed);
        const Fast::RGBA& fill = Rdp().fill_color;
        EXPECT_EQ((std::vector<int>{fill.r, fill.g, fill.b, fill.a}), (std::vector<int>{c.r, c.g, c.b, c.a}))
            << std::hex << c.packed;
    }
}

TEST_F(RdpLoadsTest, CombineModePacksBothCyclesIntoTheirBits) {
    // Every input at its widest value shows that no field spills into another.
    mGfx->GfxDpSetCombineMode(15 + 16 * 15 + 256 * 31 + 8192 * 7, 7 + 8 * 7 + 64 * 7 + 512 * 7, 0, 0);
    EXPECT_EQ(Rdp().combine_mode, 0x0FFFFFFFull);
    // The same values as the second cycle must land in bits 28 to 55 and leave the first cycle at
    // zero.
    mGfx->GfxDpSetCombineMode(0, 0, 15 + 16 * 15 + 256 * 31 + 8192 * 7, 7 + 8 * 7 + 64 * 7 + 512 * 7);
    EXPECT_EQ(Rdp().combine_mode, 0x00FFFFFFF0000000ull);
}

TEST_F(RdpLoadsTest, ScissorIsConvertedToRenderTargetPixels) {
    // 10.2 corners (10, 20)-(110, 70) on a 320 x 240 game drawn at 640 x 480,
    // y counted from the bottom of the window.
    mGfx->StartFrame();
    // Cleared after StartFrame, so that a raised flag can come just from the scissor call.
    Rdp().viewport_or_scissor_changed = false;
    mGfx->GfxDpSetScissor(0, 10 * 4, 20 * 4, 110 * 4, 70 * 4);
    const Fast::XYWidthHeight& scissor = Rdp().scissor;
    EXPECT_EQ(scissor.x, 20);
    EXPECT_EQ(scissor.y, 340);
    EXPECT_EQ(scissor.width, 200u);
    EXPECT_EQ(scissor.height, 100u);
    EXPECT_TRUE(Rdp().viewport_or_scissor_changed);

    // Quarter pixels are dropped after the products.
    mGfx->GfxDpSetScissor(0, 3, 5, 19, 18);
    EXPECT_EQ(scissor.width, 8u);  // 16 quarters: 4 native pixels
    EXPECT_EQ(scissor.height, 6u); // 13 quarters: 3.25, cut to 3 native pixels
    // Corners the wrong way round give an empty scissor.
    mGfx->GfxDpSetScissor(0, 110 * 4, 70 * 4, 10 * 4, 20 * 4);
    EXPECT_EQ(scissor.width, 0u);
    EXPECT_EQ(scissor.height, 0u);
}

} // namespace
