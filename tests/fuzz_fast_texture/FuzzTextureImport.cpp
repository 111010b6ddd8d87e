// Fills the rasteriser's tile, loaded-texture slots, palettes and texture
// registrations from fuzz bytes, over fuzzed texels in plain memory and in
// texture resources, and runs every importer on them. Whatever sizes the
// state claims, no importer may read past the memory it was given nor write
// past the upload buffer.
//
// Plain memory is trusted for what a load recorded (a game's loads never
// reach past its own image), so each slot of plain memory gets a buffer of
// exactly the bytes its load recorded; a resource texture holds whatever its
// fuzzed size is, with the slot's address anywhere inside it. A short list
// of block, rectangle and palette loads may then fill the slots and palettes
// from an image of its own. Registered
// masks are engine memory of the size their texture implies, replacements
// as large as the resource image they stand for.
//
// Input: a 128-byte state record (see Reader uses below), then texel bytes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "fast/kit/NullWindowBackend.h"
#include "fast/kit/RecordingRenderingAPI.h"
#include "fuzz_harness/FuzzTarget.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/resource/Texture.h"

namespace {

constexpr size_t kStateSize = 128;
// The largest plain-memory or engine buffer made for one input.
constexpr size_t kMaxBuffer = size_t{1} << 20;

struct Harness {
    FastKit::RecordingRenderingAPI api;
    FastKit::NullWindowBackend backend;
    std::shared_ptr<Fast::Interpreter> gfx = std::make_shared<Fast::Interpreter>();

    Harness() {
        spdlog::set_level(spdlog::level::off);
        api.mKeepDraws = false;
        // A 256 x 256 upload buffer (256 KiB) keeps runs fast and its limit easy to reach.
        api.mMaxTextureSize = 256;
        Fast::GfxSetInstance(gfx);
        gfx->Init(&backend, &api, "fuzz", false, 640, 480, 0, 0);
    }
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

// Reads the state record; past its end everything reads as 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t U8() { return mPos < mSize ? mData[mPos++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() << 8 | U8()); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) << 16 | U16(); }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

float Scale(uint8_t pick) {
    const float scales[] = {
        1.0f, 1.0f, 2.0f, 0.5f, 4.0f, 0.25f, 0.0f, -1.0f, 1e-30f, 3e9f, std::numeric_limits<float>::quiet_NaN(), 1.5f};
    return scales[pick % std::size(scales)];
}

// The bytes a load recorded from its address on (the plain-memory contract).
size_t Recorded(const Fast::LoadedTexture& slot) {
    const size_t size = slot.size_bytes, line = slot.line_size_bytes, full = slot.full_image_line_size_bytes;
    if (line == 0 || full <= line || size <= line) {
        return size;
    }
    const size_t before = (size - 1) / line;
    return before * full + (size - before * line);
}

std::vector<uint8_t> Filled(size_t size, const uint8_t* texels, size_t count) {
    std::vector<uint8_t> bytes(size);
    for (size_t k = 0; k < size && count != 0; k++) {
        bytes[k] = texels[k % count];
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness& h = TheHarness();
    Fast::Interpreter& gfx = *h.gfx;
    Fast::RdpState& rdp = *gfx.mRdp;
    Reader in(data, std::min(size, kStateSize));
    const uint8_t* texels = size > kStateSize ? data + kStateSize : nullptr;
    const size_t texelCount = size > kStateSize ? size - kStateSize : 0;

    // Tile 0, the one every import reads.
    Fast::RdpTile& tile = rdp.tiles[0];
    tile = {};
    const uint8_t format = in.U8();
    tile.fmt = format % 8;
    tile.siz = (format >> 3) % 5;
    const uint8_t lineBits = in.U8();
    tile.line_size_bytes = lineBits < 0xF0 ? lineBits * 8u : in.U32();
    tile.uls = in.U16();
    tile.ult = in.U16();
    tile.lrs = in.U16();
    tile.lrt = in.U16();
    const uint8_t modes = in.U8();
    tile.cms = modes & 3;
    tile.cmt = (modes >> 2) & 3;
    tile.tmem_index = (modes >> 4) & 1;
    const uint8_t masks = in.U8();
    tile.masks = masks & 0x80 ? masks : masks & 15;
    tile.maskt = in.U8() & 31;
    tile.palette = in.U8();

    // The two slots: plain memory, a resource texture or nothing.
    std::vector<uint8_t> plain[2];
    std::shared_ptr<Fast::Texture> resources[2];
    for (int s = 0; s < 2; s++) {
        Fast::LoadedTexture& slot = rdp.loaded_textures[s];
        slot = {};
        const uint8_t kind = in.U8();
        slot.size_bytes = in.U32() >> (kind >> 4); // often small
        slot.orig_size_bytes = in.U8() & 1 ? slot.size_bytes : in.U32();
        slot.line_size_bytes = in.U16();
        slot.full_image_line_size_bytes = in.U8() & 1 ? slot.line_size_bytes : in.U16();
        if (in.U8() & 1) {
            slot.full_image_line_size_bytes = slot.size_bytes;
        }
        slot.tex_flags = kind & 3;
        Fast::RawTexMetadata& meta = slot.raw_tex_metadata;
        meta.width = in.U16() & 0x3FF;
        meta.height = in.U16() & 0x3FF;
        meta.h_byte_scale = Scale(in.U8());
        meta.v_pixel_scale = Scale(in.U8());
        meta.type = in.U8() % 10;
        switch ((kind >> 2) & 3) {
        case 0: // nothing loaded
            break;
        case 1:
        case 2: { // plain memory holding exactly what was recorded
            const size_t recorded = Recorded(slot);
            if (recorded == 0 || recorded > kMaxBuffer) {
                break;
            }
            plain[s] = Filled(recorded, texels, texelCount);
            slot.addr = plain[s].data();
            break;
        }
        default: { // somewhere inside a resource texture
            auto texture = std::make_shared<Fast::Texture>();
            const size_t bytes = std::min<size_t>(texelCount, 1 << 16);
            texture->Buffer = std::make_shared<std::vector<char>>(std::max<size_t>(bytes, 1));
            if (bytes != 0) {
                std::memcpy(texture->Buffer->data(), texels, bytes);
            }
            texture->ImageData = reinterpret_cast<uint8_t*>(texture->Buffer->data());
            texture->ImageDataSize = static_cast<uint32_t>(bytes);
            texture->GetInitData()->Path = s == 0 ? "alt/tex/a" : "tex/b";
            resources[s] = texture;
            meta.resource = texture;
            slot.addr = texture->ImageData + std::min<size_t>(slot.line_size_bytes % 64 * 4, bytes);
            break;
        }
        }
    }

    // Palettes: palette memory, or missing.
    const uint8_t palettes = in.U8();
    for (int half = 0; half < 2; half++) {
        const bool present = (palettes >> half) & 1;
        rdp.palettes[half] = present ? rdp.palette_memory + 256 * half : nullptr;
        rdp.palette_sources[half] = rdp.palettes[half];
    }
    for (size_t k = 0; k < sizeof(rdp.palette_memory) && texelCount != 0; k++) {
        rdp.palette_memory[k] = texels[(k * 7) % texelCount];
    }

    // Up to three load commands over an image of their own (plain memory of
    // a fuzzed size, or slot 0's resource texture) into the slots and palettes.
    std::vector<uint8_t> image;
    const uint8_t* addrBefore[2] = {rdp.loaded_textures[0].addr, rdp.loaded_textures[1].addr};
    const uint8_t program = in.U8();
    for (int command = 0; command < (program & 3); command++) {
        const uint8_t op = in.U8();
        const uint8_t imageSiz = (op >> 2) & 3;
        const uint32_t imageWidth = in.U16() & 0x7FF;
        Fast::RawTexMetadata meta;
        const void* addr = nullptr;
        if ((op & 0x10) && resources[0]) {
            meta = rdp.loaded_textures[0].raw_tex_metadata;
            meta.resource = resources[0];
            addr = resources[0]->ImageData;
        } else {
            if (image.empty()) {
                // A palette load copies up to 512 bytes: the game's image holds them.
                image = Filled(size_t{in.U16()} + 512, texels, texelCount);
            }
            meta.h_byte_scale = Scale(op >> 5);
            meta.v_pixel_scale = Scale(op >> 6);
            meta.height = in.U8();
            addr = image.data();
        }
        gfx.GfxDpSetTextureImage(0, imageSiz, imageWidth, nullptr, 0, meta, addr);
        gfx.GfxDpSetTile(tile.fmt, imageSiz, 0, in.U16() & 0x1FF, 7, 0, 0, 0, 0, 0, 0, 0);
        switch (op & 3) {
        case 0:
            gfx.GfxDpLoadBlock(7, 0, 0, in.U8() & 1 ? in.U32() : in.U16(), 0);
            break;
        case 1:
        case 2: {
            const uint32_t uls = in.U16(), ult = in.U16(), lrs = in.U16(), lrt = in.U16();
            gfx.GfxDpLoadTile(7, uls, ult, lrs, lrt);
            break;
        }
        default:
            gfx.GfxDpLoadTlut(7, in.U8());
            break;
        }
    }
    // A game's loads stay inside its own image: a slot whose recorded bytes
    // leave the plain image, or a palette half read straight from less than
    // a half of it, is no state a game can make.
    const auto imageBegin = reinterpret_cast<uintptr_t>(image.data());
    const auto inImage = [&](const uint8_t* p, size_t bytes) {
        const auto at = reinterpret_cast<uintptr_t>(p);
        return at >= imageBegin && at - imageBegin <= image.size() && bytes <= image.size() - (at - imageBegin);
    };
    for (int s = 0; s < 2; s++) {
        Fast::LoadedTexture& slot = rdp.loaded_textures[s];
        const bool loadedFromImage = slot.addr != addrBefore[s] && !slot.raw_tex_metadata.resource;
        if (loadedFromImage && slot.addr != nullptr && !inImage(slot.addr, Recorded(slot))) {
            slot.addr = nullptr;
        }
    }
    for (const uint8_t*& half : rdp.palettes) {
        const auto at = reinterpret_cast<uintptr_t>(half);
        if (!image.empty() && at >= imageBegin && at - imageBegin < image.size() && !inImage(half, 256)) {
            half = nullptr;
        }
    }

    // Registrations: a framebuffer at slot 0's address, a mask and a
    // replacement for the resource of slot 0, sized as the importers may read them.
    const uint8_t registrations = in.U8();
    gfx.mFbTextures.clear();
    gfx.mMaskedTextures.clear();
    if ((registrations & 1) && rdp.loaded_textures[0].addr != nullptr) {
        gfx.mFbTextures[rdp.loaded_textures[0].addr] = 2;
    }
    std::vector<uint8_t> mask, replacement;
    if ((registrations & 2) && resources[0]) {
        mask = Filled(gfx.mUploadBufferSize / 4, texels, texelCount);
        // The replacement stands for the resource's whole image, as every
        // slot holding the resource sees it.
        size_t replaced = resources[0]->ImageDataSize;
        for (const Fast::LoadedTexture& slot : rdp.loaded_textures) {
            if (slot.raw_tex_metadata.resource == resources[0]) {
                replaced = std::max(replaced, size_t{slot.raw_tex_metadata.width} * slot.raw_tex_metadata.height * 4);
            }
        }
        if (replaced <= kMaxBuffer) {
            replacement = Filled(std::max<size_t>(replaced, 1), texels, texelCount);
        }
        gfx.mMaskedTextures["tex/a"] = {registrations & 4 ? mask.data() : nullptr,
                                        replacement.empty() ? nullptr : replacement.data()};
    }

    // Every importer, each on a miss.
    gfx.TextureCacheClear();
    gfx.ImportTexture(0, 0, false);
    gfx.ImportTextureMask(2, 0);
    gfx.ImportTexture(4, 0, true);
    using Importer = void (Fast::Interpreter::*)(int, bool);
    const Importer importers[] = {
        &Fast::Interpreter::ImportTextureRgba16, &Fast::Interpreter::ImportTextureRgba32,
        &Fast::Interpreter::ImportTextureIA4,    &Fast::Interpreter::ImportTextureIA8,
        &Fast::Interpreter::ImportTextureIA16,   &Fast::Interpreter::ImportTextureI4,
        &Fast::Interpreter::ImportTextureI8,     &Fast::Interpreter::ImportTextureCi4,
        &Fast::Interpreter::ImportTextureCi8,    &Fast::Interpreter::ImportTextureImg,
        &Fast::Interpreter::ImportTextureRaw,
    };
    for (const Importer importer : importers) {
        for (const bool replacementImport : {false, true}) {
            (gfx.*importer)(0, replacementImport);
        }
    }
    gfx.TextureCacheClear();
    gfx.mMaskedTextures.clear();
    gfx.mFbTextures.clear();
    for (Fast::LoadedTexture& slot : rdp.loaded_textures) {
        slot = {};
    }
    rdp.texture_image = {};
    return 0;
}

std::vector<std::string> FuzzSeeds() {
    // State records: tile, two slots, palettes, registrations; then texels.
    auto state = [](uint8_t format, uint8_t line, uint16_t lrs, uint16_t lrt, uint8_t kind0, uint32_t size0,
                    uint16_t line0, uint8_t registrations, const std::string& loads = std::string(1, '\0')) {
        std::string s;
        auto u8 = [&](uint32_t v) { s.push_back(static_cast<char>(v)); };
        auto u16 = [&](uint32_t v) {
            u8(v >> 8);
            u8(v);
        };
        auto u32 = [&](uint32_t v) {
            u16(v >> 16);
            u16(v);
        };
        u8(format);
        u8(line);
        u16(0), u16(0), u16(lrs), u16(lrt);
        u8(0x02), u8(0), u8(0), u8(3);
        // slot 0
        u8(kind0), u32(size0), u8(1), u16(line0), u8(1), u8(0), u16(32), u16(32), u8(0), u8(0), u8(1);
        // slot 1: empty
        u8(0), u32(0), u8(1), u16(0), u8(1), u8(0), u16(0), u16(0), u8(0), u8(0), u8(0);
        u8(3);
        s += loads;
        u8(registrations);
        s.resize(kStateSize, '\0');
        for (int k = 0; k < 512; k++) {
            s.push_back(static_cast<char>(k * 37 + 11));
        }
        return s;
    };
    // Load programs: the count, then per command its op byte (load kind |
    // image siz << 2 | resource 0x10 | scale bits), image width, image size
    // (first plain image only), resource height, tile address and load operands.
    const std::string blockLoad("\x01"
                                "\x08\x00\x20\x06\x00\x00\x00\x00\x00\x00\x03\xFF",
                                13);
    const std::string paletteAndTileLoads("\x02"
                                          "\x0B\x00\x01\x04\x00\x00\x01\x00\xFF"
                                          "\x05\x00\x40\x00\x00\x00\x00\x10\x00\x08\x00\x7C\x00\x3C",
                                          24);
    // format byte: fmt | siz << 3
    return {
        state(0 | 2 << 3, 8, 124, 124, 0x00, 0, 0, 0, blockLoad),          // RGBA16 32 x 32 through a block load
        state(2 | 1 << 3, 8, 124, 60, 0x00, 0, 0, 0, paletteAndTileLoads), // CI8 through palette and tile loads
        state(0 | 2 << 3, 8, 124, 124, 0x04, 2048, 64, 0),                 // RGBA16 32 x 32 in plain memory
        state(0 | 3 << 3, 8, 60, 60, 0x04, 1024, 64, 0),                   // RGBA32 16 x 16
        state(2 | 0 << 3, 4, 252, 60, 0x04, 512, 32, 0),                   // CI4
        state(2 | 1 << 3, 8, 124, 60, 0x04, 512, 32, 0),                   // CI8
        state(3 | 0 << 3, 4, 124, 124, 0x04, 512, 16, 0),                  // IA4
        state(4 | 1 << 3, 4, 124, 124, 0x04, 1024, 32, 0),                 // I8
        state(0 | 2 << 3, 8, 124, 124, 0x0C, 4096, 64, 0x07),              // RGBA16 in a resource, masked and replaced
        state(0 | 3 << 3, 8, 124, 124, 0x0D, 4096, 128, 0x06),             // raw resource image
        state(0 | 3 << 3, 8, 124, 124, 0x0E, 4096, 128, 0x01),             // ready image, framebuffer
    };
}
