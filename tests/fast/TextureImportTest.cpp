#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fast/TextureDecode.h"
#include "kit/InterpreterFixture.h"
#include "support/Command.h"
#include "support/LogCapture.h"
#include "vorn/fast/resource/Texture.h"
#include "fast/kit/RdpCodes.h"

using FastKit::InterpreterFixture;

namespace {

using FastKit::kFmtCi;
using FastKit::kFmtI;
using FastKit::kFmtIa;
using FastKit::kFmtRgba;
using FastKit::kFmtYuv;
using FastKit::kSiz16;
using FastKit::kSiz32;
using FastKit::kSiz4;
using FastKit::kSiz8;

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
    }
    return bytes;
}

// Big-endian RGBA5551 texels, each a distinct value from its position.
std::vector<uint8_t> Rgba16Pattern(int width, int height) {
    std::vector<uint8_t> bytes;
    for (int k = 0; k < width * height; k++) {
        const int v = (k * 2 + 1) & 0xFFFF;
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

std::vector<uint8_t> Rgba5551(int v) {
    return {static_cast<uint8_t>((v >> 11) * 255 / 31), static_cast<uint8_t>(((v >> 6) & 31) * 255 / 31),
            static_cast<uint8_t>(((v >> 1) & 31) * 255 / 31), static_cast<uint8_t>(v & 1 ? 255 : 0)};
}

// A texture resource holding its own copy of the bytes.
std::shared_ptr<Fast::Texture> TextureResource(const std::string& path, const std::vector<uint8_t>& bytes,
                                               uint16_t width, uint16_t height, uint32_t type, uint32_t flags) {
    auto init = std::make_shared<Vorn::ResourceInitData>();
    init->Path = path;
    auto texture = std::make_shared<Fast::Texture>(init);
    texture->Buffer = std::make_shared<std::vector<char>>(bytes.begin(), bytes.end());
    texture->ImageData = reinterpret_cast<uint8_t*>(texture->Buffer->data());
    texture->ImageDataSize = static_cast<uint32_t>(bytes.size());
    texture->Width = width;
    texture->Height = height;
    texture->Type = type;
    texture->Flags = flags;
    return texture;
}

} // namespace

class TextureImport : public InterpreterFixture {
protected:
    Fast::RdpState& Rdp() { return *mGfx->mRdp; }
    // An empty cache whose recycled renderer textures show no earlier uploads.
    void ClearCache() {
        mGfx->TextureCacheClear();
        for (auto& [id, record] : mApi.mTextures) {
            record = {};
        }
    }

    // Tile 0 reading slot 0, `lineBytes` per row, a w x h tile at the origin.
    Fast::RdpTile& SetTile(uint8_t fmt, uint8_t siz, uint32_t lineBytes, int w, int h, uint8_t cms = 0,
                           uint8_t cmt = 0) {
        Fast::RdpTile& tile = Rdp().tiles[0];
        tile = {};
        tile.fmt = fmt;
        tile.siz = siz;
        tile.line_size_bytes = lineBytes;
        tile.lrs = static_cast<float>((w - 1) * 4);
        tile.lrt = static_cast<float>((h - 1) * 4);
        tile.cms = cms;
        tile.cmt = cmt;
        return tile;
    }
    // Slot `s` as a load records it.
    Fast::LoadedTexture& Load(int s, const uint8_t* addr, uint32_t size, uint32_t line, uint32_t full) {
        Fast::LoadedTexture& slot = Rdp().loaded_textures[s];
        slot = {};
        slot.addr = addr;
        slot.orig_size_bytes = slot.size_bytes = size;
        slot.line_size_bytes = line;
        slot.full_image_line_size_bytes = full;
        return slot;
    }
    Fast::LoadedTexture& LoadResource(int s, const std::shared_ptr<Fast::Texture>& texture, uint32_t offset,
                                      uint32_t size, uint32_t line, uint32_t full) {
        Fast::LoadedTexture& slot = Load(s, texture->ImageData + offset, size, line, full);
        slot.tex_flags = texture->Flags;
        slot.raw_tex_metadata = {texture->Width,       texture->Height, texture->HByteScale,
                                 texture->VPixelScale, texture,         texture->Type};
        return slot;
    }
    // The oracle's cases, with the slots filled directly or by the loads.
    void CheckOracleCases(bool throughLoads);
    // The renderer texture bound in texture slot i.
    const FastKit::TextureRecord& Bound(int i) {
        const Fast::TextureCacheNode* node = mGfx->mRenderingState.textures[i];
        EXPECT_NE(node, nullptr) << "nothing bound in texture slot " << i;
        static const FastKit::TextureRecord none;
        return node != nullptr ? mApi.mTextures[node->second.texture_id] : none;
    }
};

// Every format, from random texels through block and rectangle loads, odd
// widths, every tile size relation, clamp and mask bits and palette number,
// and fixed patterns holding every texel value: the upload equals, byte for
// byte, what an independent Python decoder makes of the same state.
void TextureImport::CheckOracleCases(bool throughLoads) {
    int exitCode = -1;
    const std::string out =
        CommandOutput("/usr/bin/python3 " QNZ_TEST_SOURCE_DIR "/fast/texture_oracle.py 20 700", &exitCode);
    ASSERT_EQ(exitCode, 0) << out;
    const auto cases = nlohmann::json::parse(out);
    mLog.enabled = false;
    int uploads = 0;
    for (size_t n = 0; n < cases.size(); n++) {
        const auto& c = cases[n];
        const auto& load = c["load"];
        if (throughLoads && load["kind"] == "none") {
            continue;
        }
        const std::string what = "case " + std::to_string(n) + " fmt " + std::to_string(c["fmt"].get<int>()) + " siz " +
                                 std::to_string(c["siz"].get<int>()) + " load " + load.dump();
        // Exactly the bytes the load covers (or the image a rectangle load
        // reads from), so a read past them trips the sanitizer.
        const std::vector<uint8_t> texels = FromHex(throughLoads && load["kind"] == "tile" ? c["image"] : c["texels"]);
        const std::vector<uint8_t> tlut = FromHex(c["tlut"]);
        const auto& t = c["tile"];
        const auto& s = c["slot"];
        ClearCache();
        if (throughLoads) {
            // The loads of a display list: the image, a load tile at word 0, the load.
            Fast::RawTexMetadata meta;
            if (load.contains("hs")) {
                meta.h_byte_scale = load["hs"];
                meta.v_pixel_scale = load["vs"];
                meta.height = load["meta_height"];
            }
            mGfx->GfxDpSetTextureImage(0, load["image_siz"], load["image_width"], nullptr, 0, meta, texels.data());
            mGfx->GfxDpSetTile(c["fmt"], load["image_siz"], 0, 0, 7, 0, 0, 0, 0, 0, 0, 0);
            if (load["kind"] == "block") {
                mGfx->GfxDpLoadBlock(7, 0, 0, load["lrs"], 0);
            } else {
                mGfx->GfxDpLoadTile(7, load["uls"], load["ult"], load["lrs"], load["lrt"]);
            }
            const Fast::LoadedTexture& slot = Rdp().loaded_textures[0];
            ASSERT_EQ(slot.addr, texels.data() + s["offset"].get<size_t>()) << what;
            ASSERT_EQ(slot.orig_size_bytes, s["orig"].get<uint32_t>()) << what;
            ASSERT_EQ(slot.size_bytes, s["size"].get<uint32_t>()) << what;
            ASSERT_EQ(slot.line_size_bytes, s["line"].get<uint32_t>()) << what;
            ASSERT_EQ(slot.full_image_line_size_bytes, s["full"].get<uint32_t>()) << what;
            // A full palette at word 256 fills both halves of palette memory.
            mGfx->GfxDpSetTextureImage(0, 2, 1, nullptr, 0, {}, tlut.data());
            mGfx->GfxDpSetTile(0, 2, 0, 256, 7, 0, 0, 0, 0, 0, 0, 0);
            mGfx->GfxDpLoadTlut(7, 255);
            ASSERT_EQ(std::memcmp(Rdp().palette_memory, tlut.data(), 512), 0) << what;
        } else {
            Fast::LoadedTexture& slot = Load(0, texels.data(), s["size"], s["line"], s["full"]);
            slot.orig_size_bytes = s["orig"];
            if (load.contains("hs")) {
                slot.raw_tex_metadata.h_byte_scale = load["hs"];
                slot.raw_tex_metadata.v_pixel_scale = load["vs"];
            }
            std::memcpy(Rdp().palette_memory, tlut.data(), 512);
            Rdp().palettes[0] = Rdp().palette_sources[0] = Rdp().palette_memory;
            Rdp().palettes[1] = Rdp().palette_sources[1] = Rdp().palette_memory + 256;
        }
        // The render tile as the oracle gives it (set directly: the tile
        // command would turn an unmasked wrapping axis into a clamped one).
        Fast::RdpTile& tile = SetTile(c["fmt"], c["siz"], t["line"], 1, 1, t["cms"], t["cmt"]);
        tile.lrs = t["lrs"];
        tile.lrt = t["lrt"];
        tile.masks = t["masks"];
        tile.maskt = t["maskt"];
        tile.palette = t["palette"];

        mGfx->ImportTexture(0, 0, false);

        const FastKit::TextureRecord& record = Bound(0);
        const auto& expect = c["expect"];
        if (expect["width"].get<int>() * expect["height"].get<int>() == 0) {
            EXPECT_EQ(record.uploads, 0) << what;
            continue;
        }
        uploads++;
        ASSERT_EQ(record.uploads, 1) << what;
        EXPECT_EQ(record.width, expect["width"].get<uint32_t>()) << what;
        EXPECT_EQ(record.height, expect["height"].get<uint32_t>()) << what;
        ASSERT_EQ(record.pixels, FromHex(expect["rgba"])) << what;
    }
    EXPECT_GT(uploads, throughLoads ? 550 : 600);
}

TEST_F(TextureImport, EveryFormatMatchesTheIndependentDecoder) {
    CheckOracleCases(false);
}

// The same cases with the slots and palettes filled by the block, rectangle
// and palette loads themselves, whose records must also match the model.
TEST_F(TextureImport, EveryFormatMatchesTheIndependentDecoderThroughTheLoads) {
    CheckOracleCases(true);
}

// Formats without a converter log their error and upload nothing into the
// texture the cache bound.
TEST_F(TextureImport, UnsupportedFormatsLogAndUploadNothing) {
    struct Case {
        uint8_t fmt, siz;
        const char* message;
    };
    const Case cases[] = {
        {kFmtRgba, kSiz4, "RGBA Texture that isn't 16 or 32 bit. Size = 0"},
        {kFmtRgba, kSiz8, "RGBA Texture that isn't 16 or 32 bit. Size = 1"},
        {kFmtYuv, kSiz16, "YUV Textures not supported"},
        {kFmtIa, kSiz32, "IA Texture that isn't 4, 8, or 16 bit. Size = 3"},
        {kFmtI, kSiz16, "I Texture that isn't 4 or 8 bit. Size = 2"},
        {kFmtI, kSiz32, "I Texture that isn't 4 or 8 bit. Size = 3"},
        {kFmtCi, 4, "CI Texture with unexpected size = 4"},
        {5, kSiz16, "Invalid texture format. Fmt = 5"},
        {7, kSiz4, "Invalid texture format. Fmt = 7"},
    };
    const std::vector<uint8_t> texels(64, 0x5A);
    for (const Case& c : cases) {
        LogCapture log;
        ClearCache();
        SetTile(c.fmt, c.siz, 16, 4, 4);
        Load(0, texels.data(), 64, 16, 16);
        mGfx->ImportTexture(0, 0, false);
        EXPECT_TRUE(log.Contains(std::string("[error] ") + c.message)) << log.Text();
        EXPECT_EQ(Bound(0).uploads, 0) << c.message;
    }
}

// An empty slot falls back to the other one with a warning; with both empty
// nothing is bound. A registered framebuffer address binds the framebuffer
// and never enters the cache.
TEST_F(TextureImport, EmptySlotsAndFramebufferTextures) {
    const std::vector<uint8_t> texels = Rgba16Pattern(4, 4);
    SetTile(kFmtRgba, kSiz16, 8, 4, 4).tmem_index = 1;
    Load(0, texels.data(), 32, 8, 8);
    {
        LogCapture log;
        mGfx->ImportTexture(0, 0, false);
        EXPECT_TRUE(log.Contains("[warning] ImportTexture: tile 0 TMEM slot 1 empty, falling back to slot 0"))
            << log.Text();
        EXPECT_EQ(Bound(0).pixels.size(), 64u);
        EXPECT_EQ(mGfx->mTextureCache.map.begin()->first.texture_addr, texels.data());
    }
    {
        LogCapture log;
        ClearCache();
        Load(0, nullptr, 32, 8, 8);
        mGfx->ImportTexture(0, 0, false);
        EXPECT_TRUE(log.Contains("[warning] ImportTexture: null texture address for tile 0 (both TMEM slots empty)"))
            << log.Text();
        EXPECT_TRUE(mGfx->mTextureCache.map.empty());
    }
    {
        Rdp().tiles[0].tmem_index = 0;
        Load(0, texels.data(), 32, 8, 8);
        const int fb = mGfx->CreateFrameBuffer(8, 8, 320, 240, 0, false);
        mGfx->mFbTextures[texels.data()] = fb;
        Rdp().textures_changed[1] = true;
        mGfx->ImportTexture(1, 0, false);
        EXPECT_EQ(mLog.lines.back(), "SelectTextureFb(" + std::to_string(fb) + ")");
        EXPECT_FALSE(Rdp().textures_changed[1]);
        EXPECT_TRUE(mGfx->mTextureCache.map.empty());
    }
}

// The key names the palette halves the format reads, so a palette change
// makes a new entry; the same state imported again binds without an upload.
TEST_F(TextureImport, CacheKeysCarryThePalettesTheFormatReads) {
    const std::vector<uint8_t> texels(64, 0x12);
    const uint8_t* sources[2] = {texels.data() + 100, texels.data() + 200}; // only compared, never read
    struct Case {
        uint8_t fmt, siz, palette;
        const uint8_t* expect0;
        const uint8_t* expect1;
    };
    const Case cases[] = {
        {kFmtCi, kSiz4, 3, sources[0], nullptr},    {kFmtCi, kSiz4, 9, nullptr, sources[1]},
        {kFmtCi, kSiz8, 0, sources[0], sources[1]}, {kFmtRgba, kSiz16, 0, nullptr, nullptr},
        {kFmtIa, kSiz8, 9, nullptr, nullptr},
    };
    Rdp().palettes[0] = Rdp().palette_memory;
    Rdp().palettes[1] = Rdp().palette_memory + 256;
    Rdp().palette_sources[0] = sources[0];
    Rdp().palette_sources[1] = sources[1];
    for (const Case& c : cases) {
        ClearCache();
        SetTile(c.fmt, c.siz, 8, 8, 8).palette = c.palette;
        Load(0, texels.data(), 64, 8, 8);
        mGfx->ImportTexture(0, 0, false);
        ASSERT_EQ(mGfx->mTextureCache.map.size(), 1u);
        const Fast::TextureCacheKey& key = mGfx->mTextureCache.map.begin()->first;
        EXPECT_EQ(key.palette_addrs[0], c.expect0) << "fmt " << int(c.fmt) << " palette " << int(c.palette);
        EXPECT_EQ(key.palette_addrs[1], c.expect1) << "fmt " << int(c.fmt) << " palette " << int(c.palette);
        EXPECT_EQ(key.size_bytes, 64u);
        EXPECT_EQ(key.palette_index, c.palette);
        mGfx->ImportTexture(0, 0, false);
        EXPECT_EQ(Bound(0).uploads, 1) << "a hit uploads nothing";
    }
    // CI4 palette 9 reads its 16 entries from byte 32 of half 1.
    ClearCache();
    std::memset(Rdp().palette_memory, 0, 512);
    Rdp().palette_memory[256 + 32 + 2 * 1] = 0xF8; // entry 1 of palette 9: red
    Rdp().palette_memory[256 + 32 + 2 * 1 + 1] = 0x01;
    SetTile(kFmtCi, kSiz4, 8, 16, 8).palette = 9;
    Load(0, texels.data(), 64, 8, 8); // every byte 0x12: entries 1 and 2
    mGfx->ImportTexture(0, 0, false);
    EXPECT_EQ(std::vector<uint8_t>(Bound(0).pixels.begin(), Bound(0).pixels.begin() + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));

    LogCapture log;
    Rdp().palettes[1] = nullptr;
    ClearCache();
    mGfx->ImportTexture(0, 0, false);
    EXPECT_TRUE(log.Contains("[warning] CI4: null palette slot 1 for palIdx=9")) << log.Text();
    ClearCache();
    SetTile(kFmtCi, kSiz8, 8, 8, 8);
    mGfx->ImportTexture(0, 0, false);
    EXPECT_TRUE(log.Contains("[warning] CI8: null palette (pal0=")) << log.Text();
    EXPECT_EQ(Bound(0).uploads, 0);
}

// Rows, strides and the crop to the tile: a 64 x 32 block drawn through a
// 32-texel clamped tile reads rows 128 bytes apart whether the load knew the
// image width or took the block as one line; a 32 x 32 texture under a 30 x 30
// tile is cropped without any clamp bit, under a 16 x 16 tile it is not.
TEST_F(TextureImport, RowStrideAndCropToTheTile) {
    struct Case {
        const char* what;
        int texW, texH; // the loaded texture
        uint32_t line;  // the slot's row bytes (the whole block when the image width was 1)
        uint32_t tileLine;
        int tileW, tileH;
        uint8_t cms;
        uint32_t width, height; // uploaded
    };
    const Case cases[] = {
        {"image width 64, clamped on s", 64, 32, 128, 128, 32, 32, 2, 32, 32},
        {"image width 1, clamped on s", 64, 32, 4096, 128, 32, 32, 2, 32, 32},
        {"30 x 30 tile crops", 32, 32, 64, 64, 30, 30, 0, 30, 30},
        {"16 x 16 tile does not", 32, 32, 64, 64, 16, 16, 0, 32, 32},
        {"a 32 x 32 tile is the texture", 32, 32, 64, 64, 32, 32, 3, 32, 32},
    };
    for (const Case& c : cases) {
        ClearCache();
        const std::vector<uint8_t> texels = Rgba16Pattern(c.texW, c.texH);
        const auto size = static_cast<uint32_t>(texels.size());
        SetTile(kFmtRgba, kSiz16, c.tileLine, c.tileW, c.tileH, c.cms);
        Load(0, texels.data(), size, c.line, c.line);
        mGfx->ImportTexture(0, 0, false);
        const FastKit::TextureRecord& record = Bound(0);
        ASSERT_EQ(record.width, c.width) << c.what;
        ASSERT_EQ(record.height, c.height) << c.what;
        // The first texel of output row 1 is texel 0 of source row 1.
        const int source = c.texW * 2 + 1;
        EXPECT_EQ(std::vector<uint8_t>(record.pixels.begin() + c.width * 4, record.pixels.begin() + c.width * 4 + 4),
                  Rgba5551(source))
            << c.what;
    }
}

// The mend of the sizes that commands and resources claim: a resource
// texture read up to its own end (the rows past it empty), and a texture
// larger than the upload buffer refused before a byte is read.
TEST_F(TextureImport, ClaimedSizesNeverReadOrWritePastTheirBuffers) {
    const std::vector<uint8_t> bytes = Rgba16Pattern(32, 2);
    auto texture = TextureResource("tex/short", bytes, 32, 32, 2, 0);
    SetTile(kFmtRgba, kSiz16, 64, 32, 32);
    LoadResource(0, texture, 0, 32 * 32 * 2, 64, 64); // claims 32 rows, holds 2
    {
        LogCapture log;
        mGfx->ImportTexture(0, 0, false);
        const FastKit::TextureRecord& record = Bound(0);
        ASSERT_EQ(record.height, 32u);
        EXPECT_EQ(std::vector<uint8_t>(record.pixels.begin() + 32 * 4, record.pixels.begin() + 32 * 4 + 4),
                  Rgba5551(32 * 2 + 1));
        EXPECT_EQ(std::vector<uint8_t>(record.pixels.begin() + 2 * 32 * 4, record.pixels.end()),
                  std::vector<uint8_t>(30 * 32 * 4, 0));
        EXPECT_TRUE(log.Contains("[warning] ImportTextureRgba16: tile 0 needs 32 rows of texels, its source holds 2"))
            << log.Text();
    }
    {
        // A load tile's offset past the resource's end reads nothing at all.
        ClearCache();
        LoadResource(0, texture, 4096, 64, 64, 64);
        mGfx->ImportTexture(0, 0, false);
        EXPECT_EQ(Bound(0).pixels, std::vector<uint8_t>(32 * 4, 0));
    }
    {
        // 2^28 bytes claimed through a 16-byte image: past the 4 MiB buffer.
        LogCapture log;
        ClearCache();
        const std::vector<uint8_t> small(16, 0xFF);
        SetTile(kFmtI, kSiz8, 0x4000, 0x4000, 0x4000);
        Load(0, small.data(), 0x10000000, 0x4000, 0x4000);
        mGfx->ImportTexture(0, 0, false);
        EXPECT_TRUE(log.Contains("[error] ImportTextureI8: a 16384 x 16384 texture for tile 0 does not fit the upload "
                                 "buffer"))
            << log.Text();
        EXPECT_EQ(Bound(0).uploads, 0);
    }
}

// Resource textures that hold PC images: a ready RGBA8 image, a raw image
// that matches the tile (uploaded as it is), a raw image read through a
// rectangle load (rows copied), a raw image shorter than the load claims, and
// a raw palette image handed to the palette converter.
TEST_F(TextureImport, ResourceImagesUploadWithLittleOrNoConversion) {
    std::vector<uint8_t> rgba(8 * 4 * 4);
    for (size_t k = 0; k < rgba.size(); k++) {
        rgba[k] = static_cast<uint8_t>(k * 3 + 1);
    }
    auto image = TextureResource("tex/img", rgba, 8, 4, 1, Fast::TEX_FLAG_LOAD_AS_IMG);
    auto raw = TextureResource("tex/raw", rgba, 8, 4, 1, Fast::TEX_FLAG_LOAD_AS_RAW);
    auto shortImage = TextureResource("tex/img-short", std::vector<uint8_t>(rgba.begin(), rgba.begin() + 40), 8, 4, 1,
                                      Fast::TEX_FLAG_LOAD_AS_IMG);
    auto subImage = [&](int x0, int y0, int w, int h) {
        std::vector<uint8_t> out;
        for (int y = y0; y < y0 + h; y++) {
            out.insert(out.end(), rgba.begin() + (y * 8 + x0) * 4, rgba.begin() + (y * 8 + x0 + w) * 4);
        }
        return out;
    };
    struct Case {
        const char* what;
        std::shared_ptr<Fast::Texture> texture;
        uint32_t offset, size, line, full, tileLine;
        uint32_t width, height;
        std::vector<uint8_t> pixels;
    };
    const Case cases[] = {
        {"image", image, 0, 128, 32, 32, 16, 8, 4, rgba},
        {"raw matching the tile", raw, 0, 128, 128, 128, 16, 8, 4, rgba},
        {"raw through a rectangle load", raw, (1 * 8 + 2) * 4, 3 * 16, 16, 32, 8, 4, 3, subImage(2, 1, 4, 3)},
        {"raw shorter than claimed", raw, 0, 4096, 4096, 4096, 16, 8, 4, rgba},
        {"image shorter than its size", shortImage, 0, 128, 32, 32, 16, 8, 4,
         [&] {
             std::vector<uint8_t> v(rgba.begin(), rgba.begin() + 40);
             v.resize(128, 0);
             return v;
         }()},
    };
    for (const Case& c : cases) {
        ClearCache();
        SetTile(kFmtRgba, kSiz32, c.tileLine, 8, 4);
        LoadResource(0, c.texture, c.offset, c.size, c.line, c.full);
        mGfx->ImportTexture(0, 0, false);
        const FastKit::TextureRecord& record = Bound(0);
        EXPECT_EQ(record.width, c.width) << c.what;
        EXPECT_EQ(record.height, c.height) << c.what;
        EXPECT_EQ(record.pixels, c.pixels) << c.what;
    }

    LogCapture log;
    auto palette = TextureResource("tex/ci4", std::vector<uint8_t>(32, 0x11), 8, 8, 3, Fast::TEX_FLAG_LOAD_AS_RAW);
    ClearCache();
    Rdp().palettes[0] = Rdp().palettes[1] = nullptr;
    SetTile(kFmtCi, kSiz4, 8, 8, 8);
    LoadResource(0, palette, 0, 32, 4, 4);
    mGfx->ImportTexture(0, 0, false);
    EXPECT_TRUE(log.Contains("[warning] CI4: null palette slot 0 for palIdx=0")) << log.Text();
}

// A masked resource texture: its mask becomes an alpha-only texture keyed by
// the mask's address, and its blended replacement is read in place of the
// texels until it is unregistered.
TEST_F(TextureImport, MasksAndReplacementsOfRegisteredTextures) {
    const std::vector<uint8_t> texels = Rgba16Pattern(4, 2);
    const std::vector<uint8_t> replacement = Rgba16Pattern(4, 4);
    std::vector<uint8_t> mask = {1, 0, 0, 7, 0, 0, 0, 0, 255, 0, 0, 1};
    auto texture = TextureResource("alt/tex/masked", texels, 4, 2, 2, 0);
    mGfx->mMaskedTextures["tex/masked"] = {mask.data(), const_cast<uint8_t*>(replacement.data()) + 8};
    SetTile(kFmtRgba, kSiz16, 8, 4, 2);
    LoadResource(0, texture, 0, 16, 8, 8);

    mGfx->ImportTextureMask(2, 0);
    const FastKit::TextureRecord& maskRecord = Bound(2);
    ASSERT_EQ(maskRecord.width, 4u);
    ASSERT_EQ(maskRecord.height, 2u);
    for (size_t k = 0; k < 8; k++) {
        const std::vector<uint8_t> expected = {0, 0, 0, static_cast<uint8_t>(mask[k] != 0 ? 255 : 0)};
        EXPECT_EQ(std::vector<uint8_t>(maskRecord.pixels.begin() + k * 4, maskRecord.pixels.begin() + k * 4 + 4),
                  expected)
            << "mask texel " << k;
    }
    EXPECT_EQ(mGfx->mRenderingState.textures[2]->first.texture_addr, mask.data());

    mGfx->ImportTexture(4, 0, true);
    EXPECT_EQ(std::vector<uint8_t>(Bound(4).pixels.begin(), Bound(4).pixels.begin() + 4), Rgba5551(4 * 2 + 1))
        << "the replacement's first texel";

    mGfx->mMaskedTextures.clear();
    LogCapture log;
    mGfx->ImportTextureRgba16(0, true);
    EXPECT_TRUE(log.Contains("[error] ImportTextureRgba16: null texture address for tile 0")) << log.Text();
    ClearCache();
    mGfx->ImportTextureMask(3, 0);
    EXPECT_EQ(mGfx->mRenderingState.textures[3], nullptr) << "no mask without a registration";
}

// The 16-bit converters, vector body and scalar row ends alike, over every
// 16-bit value, in rows of 256 texels and of 13 (8 by vector, 5 by the tail).
TEST(TextureDecode, SixteenBitConvertersCoverEveryValue) {
    std::vector<uint8_t> src;
    for (int v = 0; v < 65536; v++) {
        src.push_back(static_cast<uint8_t>(v >> 8));
        src.push_back(static_cast<uint8_t>(v));
    }
    for (const uint32_t width : {256u, 13u}) {
        const uint32_t rows = 65536 / width;
        std::vector<uint8_t> rgba(size_t{width} * rows * 4), ia(rgba.size());
        Fast::DecodeRgba16(src.data(), width * 2, width, rows, rgba.data());
        Fast::DecodeIA16(src.data(), width * 2, width, rows, ia.data());
        for (uint32_t k = 0; k < width * rows; k++) {
            const int v = (src[k * 2] << 8) | src[k * 2 + 1];
            ASSERT_EQ(std::vector<uint8_t>(rgba.begin() + k * 4, rgba.begin() + k * 4 + 4), Rgba5551(v))
                << "RGBA16 value " << v << ", rows of " << width;
            const std::vector<uint8_t> expected = {src[k * 2], src[k * 2], src[k * 2], src[k * 2 + 1]};
            ASSERT_EQ(std::vector<uint8_t>(ia.begin() + k * 4, ia.begin() + k * 4 + 4), expected)
                << "IA16 value " << v << ", rows of " << width;
        }
    }
}
