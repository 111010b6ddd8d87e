#include "vorn/fast/Interpreter.h"

#include <algorithm>
#include <cstring>

#include "fast/FloatConvert.h"
#include "fast/TexelFormat.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/Resource.h"

namespace Fast {

namespace {

// Half of palette memory: 128 RGBA5551 entries.
constexpr size_t kPaletteHalfBytes = 256;
// Texture-memory word where palette memory starts.
constexpr uint32_t kPaletteTmemWord = 256;

uint32_t Saturate(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

bool IsScaled(const RawTexMetadata& metadata) {
    return metadata.h_byte_scale != 1.0f || metadata.v_pixel_scale != 1.0f;
}

// Bytes that `texels` texels of the size class take; anything past 16-bit counts as 32-bit.
uint64_t TexelBytes(uint64_t texels, uint8_t siz) {
    switch (siz) {
    case kSiz4b:
        return texels >> 1;
    case kSiz8b:
        return texels;
    case kSiz16b:
        return texels * 2;
    default:
        return texels * 4;
    }
}

// Bytes of one image row: a half texel of a 4-bit row rounds up.
uint64_t ImageRowBytes(uint32_t width, uint8_t siz) {
    return siz == kSiz4b ? (uint64_t{width} + 1) >> 1 : TexelBytes(width, siz);
}

// The shift from texels to bytes in a rectangle load: 4-bit and 8-bit images
// both count a byte per texel there.
uint32_t LoadTileShift(uint8_t siz) {
    return siz == kSiz4b || siz == kSiz8b ? 0 : siz == kSiz16b ? 1 : 2;
}

// `base` moved on by `offset` bytes; a null image stays null so that the
// importers report it instead of reading a small address.
const uint8_t* Advance(const uint8_t* base, uint64_t offset) {
    if (base == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(base) + offset);
}

// Copies `count` palette bytes, of which the source holds `available`; the
// bytes it lacks become zero. A null source leaves palette memory as it was.
void CopyPaletteBytes(uint8_t* dest, const uint8_t* source, size_t count, size_t available) {
    if (source == nullptr) {
        return;
    }
    const size_t present = std::min(count, available);
    std::memcpy(dest, source, present);
    std::memset(dest + present, 0, count - present);
}

size_t Remaining(size_t available, size_t skipped) {
    return available > skipped ? available - skipped : 0;
}

// What the block and rectangle loads record in a slot besides their sizes.
void RecordLoad(Interpreter& gfx, uint8_t slot, const uint8_t* addr) {
    RdpState& rdp = *gfx.mRdp;
    const TextureImage& image = rdp.texture_image;
    LoadedTexture& loaded = rdp.loaded_textures[slot];
    loaded.addr = addr;
    loaded.tex_flags = image.tex_flags;
    // Holds the resource, so its texels stay valid while the slot names them.
    loaded.raw_tex_metadata = image.raw_tex_metadata;
    loaded.masked = false;
    loaded.blended = false;
    const auto& resource = image.raw_tex_metadata.resource;
    if (resource != nullptr && resource->GetInitData() != nullptr) {
        auto entry = gfx.mMaskedTextures.find(Interpreter::GetBaseTexturePath(resource->GetInitData()->Path));
        if (entry != gfx.mMaskedTextures.end()) {
            loaded.masked = true;
            loaded.blended = entry->second.replacement != nullptr;
        }
    }
    rdp.textures_changed[slot] = true;
}

} // namespace

size_t Interpreter::TextureSourceBytes(const RawTexMetadata& metadata, const void* addr) {
    const auto* texture = dynamic_cast<const Texture*>(metadata.resource.get());
    if (texture == nullptr) {
        return SIZE_MAX;
    }
    const uintptr_t begin = reinterpret_cast<uintptr_t>(texture->ImageData);
    const uintptr_t end = begin + texture->ImageDataSize;
    const uintptr_t at = reinterpret_cast<uintptr_t>(addr);
    if (texture->ImageData == nullptr || at < begin || at >= end) {
        return 0;
    }
    return end - at;
}

void Interpreter::GfxDpSetTextureImage(uint32_t /*format*/, uint32_t size, uint32_t width, const char* /*path*/,
                                       uint32_t texFlags, RawTexMetadata rawTexMetadata, const void* addr) {
    TextureImage& image = mRdp->texture_image;
    image.addr = static_cast<const uint8_t*>(addr);
    image.siz = static_cast<uint8_t>(size);
    image.width = width;
    image.tex_flags = texFlags;
    image.raw_tex_metadata = std::move(rawTexMetadata);
}

void Interpreter::GfxDpSetTile(uint8_t fmt, uint32_t siz, uint32_t line, uint32_t tmem, uint8_t tile, uint32_t palette,
                               uint32_t cmt, uint32_t maskt, uint32_t shiftt, uint32_t cms, uint32_t masks,
                               uint32_t shifts) {
    if (tile >= kTileCount) {
        return;
    }
    constexpr uint32_t kClamp = 2;
    RdpTile& t = mRdp->tiles[tile];
    // An axis that would wrap without a mask to wrap at is clamped.
    t.cms = static_cast<uint8_t>(cms == 0 && masks == 0 ? kClamp : cms);
    t.cmt = static_cast<uint8_t>(cmt == 0 && maskt == 0 ? kClamp : cmt);
    t.fmt = fmt;
    t.siz = static_cast<uint8_t>(siz);
    t.masks = static_cast<uint8_t>(masks);
    t.maskt = static_cast<uint8_t>(maskt);
    t.shifts = static_cast<uint8_t>(shifts);
    t.shiftt = static_cast<uint8_t>(shiftt);
    t.palette = static_cast<uint8_t>(palette);
    t.line_size_bytes = line * 8;
    t.tmem = static_cast<uint16_t>(tmem);
    t.tmem_index = t.tmem != 0 ? 1 : 0;
    mRdp->textures_changed[0] = true;
    mRdp->textures_changed[1] = true;
}

void Interpreter::GfxDpSetTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (tile >= kTileCount) {
        return;
    }
    RdpTile& t = mRdp->tiles[tile];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    mRdp->textures_changed[0] = true;
    mRdp->textures_changed[1] = true;
}

void Interpreter::GfxDpLoadBlock(uint8_t tile, uint32_t /*uls*/, uint32_t /*ult*/, uint32_t lrs, uint32_t /*dxt*/) {
    if (tile >= kTileCount) {
        return;
    }
    const TextureImage& image = mRdp->texture_image;
    const RawTexMetadata& metadata = image.raw_tex_metadata;
    const bool scaled = IsScaled(metadata);

    // The texel count is 32 bits wide, as the field it comes from: an lrs of
    // 0xFFFFFFFF (an S2DEX background under 16 texels) loads nothing.
    const uint32_t texels = lrs + 1;
    const uint32_t orig = Saturate(TexelBytes(texels, image.siz));
    uint32_t size = orig;
    if (scaled) {
        const uint32_t wide = TruncateToUnsigned(static_cast<float>(orig) * metadata.h_byte_scale);
        size = TruncateToUnsigned(static_cast<float>(wide) * metadata.v_pixel_scale);
    }

    // A block is one run of texels; it has rows only where the image's rows
    // (or, for a rescaled resource, its height) divide it evenly.
    uint32_t line = size;
    if (image.width > 1) {
        if (scaled && metadata.height != 0 && size % metadata.height == 0) {
            line = size / metadata.height;
        } else {
            const uint64_t row = ImageRowBytes(image.width, image.siz);
            if (row != 0 && row < size && size % row == 0) {
                line = static_cast<uint32_t>(row);
            }
        }
    }

    const uint8_t slot = mRdp->tiles[tile].tmem_index;
    LoadedTexture& loaded = mRdp->loaded_textures[slot];
    loaded.orig_size_bytes = orig;
    loaded.size_bytes = size;
    loaded.line_size_bytes = line;
    loaded.full_image_line_size_bytes = line;
    RecordLoad(*this, slot, image.addr);
}

void Interpreter::GfxDpLoadTile(uint8_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    if (tile >= kTileCount) {
        return;
    }
    const TextureImage& image = mRdp->texture_image;
    const RawTexMetadata& metadata = image.raw_tex_metadata;
    const uint32_t k = LoadTileShift(image.siz);

    // A rectangle whose lower right lies above or left of its upper left
    // loads nothing, rather than a size wrapped around 32 bits.
    const bool empty = lrs < uls || lrt < ult;
    const uint64_t line = empty ? 0 : ((uint64_t{(lrs - uls) >> 2} + 1) << k);
    const uint64_t rows = empty ? 0 : uint64_t{(lrt - ult) >> 2} + 1;
    const uint64_t full = uint64_t{image.width} << k;
    const uint64_t size = line * rows;
    // Kept to 32 bits, as the game's own arithmetic keeps it.
    uint32_t offset = static_cast<uint32_t>(full * (ult >> 2) + (uint64_t{uls >> 2} << k));

    uint32_t loadedSize = Saturate(size);
    uint32_t loadedFull = Saturate(full);
    uint32_t loadedLine = Saturate(line);
    if (IsScaled(metadata)) {
        const float h = metadata.h_byte_scale;
        const float v = metadata.v_pixel_scale;
        const float column = static_cast<float>(static_cast<uint32_t>(uint64_t{uls >> 2} << k));
        offset = TruncateToUnsigned((static_cast<float>(ult >> 2) * v * static_cast<float>(loadedFull) + column) * h);
        loadedSize = TruncateToUnsigned(v * h * static_cast<float>(loadedSize));
        loadedFull = TruncateToUnsigned(static_cast<float>(loadedFull) * h);
        loadedLine = TruncateToUnsigned(static_cast<float>(loadedLine) * h);
    }

    RdpTile& t = mRdp->tiles[tile];
    const uint8_t slot = t.tmem_index;
    LoadedTexture& loaded = mRdp->loaded_textures[slot];
    loaded.orig_size_bytes = Saturate(size);
    loaded.size_bytes = loadedSize;
    loaded.full_image_line_size_bytes = loadedFull;
    loaded.line_size_bytes = loadedLine;
    RecordLoad(*this, slot, Advance(image.addr, offset));

    t.uls = static_cast<float>(uls);
    t.ult = static_cast<float>(ult);
    t.lrs = static_cast<float>(lrs);
    t.lrt = static_cast<float>(lrt);
}

void Interpreter::GfxDpLoadTlut(uint8_t tile, uint32_t highIndex) {
    if (tile >= kTileCount) {
        return;
    }
    RdpState& rdp = *mRdp;
    const uint8_t* source = rdp.texture_image.addr;
    const uint32_t tmem = rdp.tiles[tile].tmem;
    // Plain memory has no known end; a texture resource's palette may be
    // shorter than the command claims, and only its own bytes are read.
    const size_t available = TextureSourceBytes(rdp.texture_image.raw_tex_metadata, source);
    uint8_t* const half0 = rdp.palette_memory;
    uint8_t* const half1 = rdp.palette_memory + kPaletteHalfBytes;

    if (tmem < kPaletteTmemWord) {
        // Below palette memory the second half reads the image itself, unless
        // the resource holds less than a half: then it reads a copy.
        rdp.palette_sources[1] = source;
        rdp.palettes[1] = source;
        if (source != nullptr && available < kPaletteHalfBytes) {
            CopyPaletteBytes(half1, source, kPaletteHalfBytes, available);
            rdp.palettes[1] = half1;
        }
        return;
    }

    const uint32_t position = tmem * 2 - kPaletteTmemWord * 2;
    const uint64_t count = uint64_t{highIndex} * 2 + 2;
    if (highIndex == 255 && position == 0) {
        CopyPaletteBytes(half0, source, kPaletteHalfBytes, available);
        CopyPaletteBytes(half1, Advance(source, kPaletteHalfBytes), kPaletteHalfBytes,
                         Remaining(available, kPaletteHalfBytes));
        rdp.palettes[0] = half0;
        rdp.palettes[1] = half1;
        rdp.palette_sources[0] = source;
        rdp.palette_sources[1] = Advance(source, kPaletteHalfBytes);
        return;
    }
    if (position < kPaletteHalfBytes) {
        CopyPaletteBytes(half0 + position, source, std::min<uint64_t>(count, kPaletteHalfBytes - position), available);
        rdp.palettes[0] = half0;
        rdp.palette_sources[0] = source;
        return;
    }
    const uint32_t inHalf1 = position - kPaletteHalfBytes;
    // Past word 511 (a tile set directly, not from a command) is no palette memory.
    if (inHalf1 >= kPaletteHalfBytes) {
        return;
    }
    CopyPaletteBytes(half1 + inHalf1, source, std::min<uint64_t>(count, kPaletteHalfBytes - inHalf1), available);
    rdp.palettes[1] = half1;
    rdp.palette_sources[1] = source;
}

void Interpreter::GfxDpSetOtherMode(uint32_t h, uint32_t l) {
    mRdp->other_mode_h = h;
    mRdp->other_mode_l = l;
}

void Interpreter::GfxDpSetCombineMode(uint32_t rgb0, uint32_t alpha0, uint32_t rgb1, uint32_t alpha1) {
    const uint64_t cycle0 = rgb0 | static_cast<uint32_t>(alpha0 << 16);
    const uint64_t cycle1 = rgb1 | (uint64_t{alpha1} << 16);
    mRdp->combine_mode = cycle0 | (cycle1 << 28);
}

void Interpreter::GfxDpSetEnvColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    mRdp->env_color = {r, g, b, a};
}

void Interpreter::GfxDpSetPrimColor(uint8_t /*m*/, uint8_t l, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    mRdp->prim_lod_fraction = l;
    mRdp->prim_color = {r, g, b, a};
}

void Interpreter::GfxDpSetFogColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    mRdp->fog_color = {r, g, b, a};
}

void Interpreter::GfxDpSetBlendColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    mRdp->blend_color = {r, g, b, a};
}

void Interpreter::GfxDpSetGrayscaleColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    mRdp->grayscale_color = {r, g, b, a};
}

void Interpreter::GfxDpSetFillColor(uint32_t packed) {
    const auto scale5 = [](uint32_t v) { return static_cast<uint8_t>((v & 31) * 255 / 31); };
    mRdp->fill_color = {scale5(packed >> 11), scale5(packed >> 6), scale5(packed >> 1),
                        static_cast<uint8_t>(packed & 1 ? 255 : 0)};
}

void Interpreter::GfxDpSetScissor(uint32_t /*mode*/, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    // A corner past the other one gives an empty scissor, not a wrapped one.
    const auto extent = [](uint32_t low, uint32_t high) {
        return high > low ? TruncateToUnsigned(static_cast<float>(high - low) * 0.25f) : 0u;
    };
    XYWidthHeight& scissor = mRdp->scissor;
    scissor.x = static_cast<int16_t>(TruncateToInt(static_cast<float>(ulx) * 0.25f));
    scissor.y = static_cast<int16_t>(TruncateToInt(static_cast<float>(lry) * 0.25f));
    scissor.width = extent(ulx, lrx);
    scissor.height = extent(uly, lry);
    AdjustVIewportOrScissor(&scissor);
    mRdp->viewport_or_scissor_changed = true;
}

void Interpreter::GfxDpSetZImage(void* zBufAddress) {
    mRdp->z_buf_address = zBufAddress;
}

void Interpreter::GfxDpSetColorImage(uint32_t /*format*/, uint32_t /*size*/, uint32_t /*width*/, void* address) {
    mRdp->color_image_address = address;
}

} // namespace Fast
