/*
 * Turns the texels a tile refers to into RGBA8 images and uploads them through the texture cache.
 * ImportTexture settles the source address, handles framebuffers and cache hits, then picks an
 * importer by load flags or by format and size. The format importers share one path: find the
 * source, work out its layout, check it against the upload buffer, decode the readable rows and
 * clear the rest. Image and raw resources take their size from resource metadata where they can.
 * The importers share one upload buffer, so its contents last only until the next import.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include <spdlog/spdlog.h>

#include "fast/FloatConvert.h"
#include "fast/TexelFormat.h"
#include "fast/TextureDecode.h"
#include "fast/TileArea.h"
#include "vorn/fast/GfxRenderingAPI.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/resource/Resource.h"
#include "vorn/fast/FrameLimits.h"

namespace Fast {

namespace {

// The key of one of this file's lines: where it is written and what it
// names, so that two different lines never stand for each other.
uint64_t ImportLineKey(uint64_t line, uint64_t a = 0, uint64_t b = 0) {
    // The line number starts at bit 48. The multiplier spreads a small a over the whole word, so
    // swapping a and b gives another key: (1, 2) and (2, 1) differ.
    return (line << 48) ^ (a * 0x9E37'79B9'7F4A'7C15ULL) ^ b;
}

// Fast::Texture type codes of the palette images a raw resource may hold.
constexpr uint32_t kTypePalette4bpp = 3, kTypePalette8bpp = 4;
// Upper bound for the slot argument of ImportTexture and ImportTextureMask, checked before the
// slot is used.
constexpr int kBoundTextureSlots = 6;

// The texel encodings ImportTexels can read. A new one needs a row in Info and a decoder case in
// ImportTexels.
enum class Texels { Rgba16, Rgba32, IA4, IA8, IA16, I4, I8, Ci4, Ci8 };

struct TexelsInfo {
    const char* importer; // its name starts its log lines
    uint8_t siz;
    bool clamped; // cropped to the tile by clamp, mask and oversize
};

constexpr TexelsInfo Info(Texels texels) {
    switch (texels) {
    case Texels::Rgba16:
        return {"ImportTextureRgba16", kSiz16b, true};
    case Texels::Rgba32:
        return {"ImportTextureRgba32", kSiz32b, true};
    case Texels::IA4:
        return {"ImportTextureIA4", kSiz4b, false};
    case Texels::IA8:
        return {"ImportTextureIA8", kSiz8b, false};
    case Texels::IA16:
        return {"ImportTextureIA16", kSiz16b, false};
    case Texels::I4:
        return {"ImportTextureI4", kSiz4b, false};
    case Texels::I8:
        return {"ImportTextureI8", kSiz8b, false};
    case Texels::Ci4:
        return {"ImportTextureCi4", kSiz4b, true};
    case Texels::Ci8:
        return {"ImportTextureCi8", kSiz8b, true};
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when an enumerator lacks a case.
    return {"", 0, false};
}

// Texels in `line` bytes of the given texel size.
uint64_t TexelsInLine(uint64_t line, uint8_t siz) {
    // 64 bytes hold 128 texels of 4 bits, 64 of 8, 32 of 16 and 16 of 32. Bytes that do not fill a
    // whole texel are dropped.
    switch (siz) {
    case kSiz4b:
        return line * 2;
    case kSiz8b:
        return line;
    case kSiz16b:
        return line / 2;
    default:
        return line / 4;
    }
}

// The registered mask and replacement of a slot's resource texture, or null.
const MaskedTextureEntry* MaskedEntryOf(Interpreter& gfx, const LoadedTexture& loaded) {
    const auto& resource = loaded.raw_tex_metadata.resource;
    if (!resource) {
        return nullptr;
    }
    const auto initData = resource->GetInitData();
    if (!initData) {
        return nullptr;
    }
    // Entries are registered under the base path, so the resource's own path is reduced to that
    // form before the search.
    const auto found = gfx.mMaskedTextures.find(Interpreter::GetBaseTexturePath(initData->Path));
    return found == gfx.mMaskedTextures.end() ? nullptr : &found->second;
}

// What the importers read for a slot: the registered replacement of its
// resource texture when importing the replacement (null once unregistered),
// otherwise the loaded texels.
const uint8_t* SourceAddress(Interpreter& gfx, int slot, bool importReplacement) {
    const LoadedTexture& loaded = gfx.mRdp->loaded_textures[slot];
    if (importReplacement && loaded.raw_tex_metadata.resource) {
        const MaskedTextureEntry* entry = MaskedEntryOf(gfx, loaded);
        return entry != nullptr ? entry->replacement : nullptr;
    }
    return loaded.addr;
}

// The slot a tile's texture comes from: its own, or the other one when its
// own has no address (-1 when neither has one).
int SettleSlot(Interpreter& gfx, int tile, bool importReplacement) {
    const int own = gfx.mRdp->tiles[tile].tmem_index;
    if (SourceAddress(gfx, own, importReplacement) != nullptr) {
        return own;
    }
    // The exclusive or swaps 0 and 1, the two slot numbers. Only the other slot's loaded address
    // is tested here; its replacement may still be null, which FindSource checks afterwards.
    const int other = own ^ 1;
    return gfx.mRdp->loaded_textures[other].addr != nullptr ? other : -1;
}

// The bytes a load recorded from its address on: one contiguous block, or
// rows of line_size_bytes every full_image_line_size_bytes until size_bytes.
size_t RecordedBytes(const LoadedTexture& loaded) {
    const size_t size = loaded.size_bytes;
    const size_t line = loaded.line_size_bytes;
    const size_t full = loaded.full_image_line_size_bytes;
    // Without a row length, with rows back to back, or with one row at most, the recorded size is
    // already the extent. This also keeps zero out of the division below.
    if (line == 0 || full <= line || size <= line) {
        return size;
    }
    const size_t rowsBefore = (size - 1) / line;
    return rowsBefore * full + (size - rowsBefore * line);
}

// How many bytes from `addr` on an importer may read: up to the end of the
// resource data the texels lie in, else what the load recorded. A
// replacement loaded from a resource holds its own image size, which may be
// smaller than the texture it replaces; engine memory stands for the
// resource's whole image: as many bytes as the resource holds, or its RGBA8
// pixels, whichever is more.
size_t ReadableBytes(Interpreter& gfx, const LoadedTexture& loaded, const uint8_t* addr, bool importReplacement) {
    const RawTexMetadata& meta = loaded.raw_tex_metadata;
    if (importReplacement && meta.resource) {
        const MaskedTextureEntry* entry = MaskedEntryOf(gfx, loaded);
        if (entry != nullptr && entry->replacement_size != 0) {
            return entry->replacement_size;
        }
        // A 32 x 32 texture whose resource holds 2048 bytes gives 4096 here, the size of its RGBA8
        // pixels.
        return std::max(meta.resource->GetPointerSize(), static_cast<size_t>(meta.width) * meta.height * 4);
    }
    if (!meta.resource) {
        return RecordedBytes(loaded);
    }
    // Compared as integers, because the address may lie outside the resource and pointers into
    // different objects have no defined order.
    const auto begin = reinterpret_cast<uintptr_t>(meta.resource->GetRawPointer());
    const size_t size = meta.resource->GetPointerSize();
    const auto at = reinterpret_cast<uintptr_t>(addr);
    // The subtraction is reached only when at is not below begin, so it cannot wrap. A result of 0
    // makes the format importers upload an image that is wholly transparent.
    if (begin == 0 || at < begin || at - begin >= size) {
        return 0;
    }
    return size - (at - begin);
}

// The slot, address and readable extent of a tile's texels, or null address
// after the importer's error line.
struct Source {
    const LoadedTexture* loaded = nullptr;
    const uint8_t* addr = nullptr;
    size_t readable = 0;
};

// Callers must test addr and not loaded: loaded can be set while the slot's replacement is null.
Source FindSource(Interpreter& gfx, int tile, bool importReplacement, const char* importer) {
    Source source;
    const int slot = SettleSlot(gfx, tile, importReplacement);
    if (slot >= 0) {
        source.loaded = &gfx.mRdp->loaded_textures[slot];
        source.addr = SourceAddress(gfx, slot, importReplacement);
    }
    if (source.addr == nullptr) {
        if (Fast::FirstListFault(kListFaultTextureAddress, ImportLineKey(__LINE__, ListFaultKey(importer), tile))) {
            SPDLOG_ERROR("{}: null texture address for tile {}", importer, tile);
        }
        return source;
    }
    source.readable = ReadableBytes(gfx, *source.loaded, source.addr, importReplacement);
    return source;
}

// Width and height count texels and stride counts source bytes from one row to the next. The sides
// are 64 bits wide so that ImportTexels can check them before narrowing.
struct Layout {
    uint64_t width = 0;
    uint64_t height = 0;
    size_t stride = 0;
};

Layout TexelLayout(const LoadedTexture& loaded, const RdpTile& tile, Texels texels) {
    const TexelsInfo info = Info(texels);
    const uint32_t size = loaded.size_bytes;
    const uint32_t full = loaded.full_image_line_size_bytes;
    uint64_t line = loaded.line_size_bytes;
    // When the row is as long as the whole load, or has no length, the load does not tell where
    // rows end and the tile's line decides. The tile's line counts half the bytes of a 32-bit row,
    // hence the doubling.
    if ((line == size && full == size) || line == 0) {
        line = texels == Texels::Rgba32 ? uint64_t{tile.line_size_bytes} * 2 : tile.line_size_bytes;
    }
    const RawTexMetadata& meta = loaded.raw_tex_metadata;
    // Palette rows grow with the resource's horizontal scale: 32 bytes at 2.0 become 64. A scale
    // of exactly 1 skips the trip through float, which would round large values.
    if ((texels == Texels::Ci4 || texels == Texels::Ci8) && meta.h_byte_scale != 1.0f) {
        line = TruncateToUnsigned(static_cast<float>(line) * meta.h_byte_scale);
    }

    Layout layout;
    layout.width = TexelsInLine(line, info.siz);
    // A load of 2048 bytes in rows of 64 has 32 rows; an unfinished last row is dropped. A zero
    // line gives height 0, which ImportTexels uploads as an empty image.
    layout.height = line != 0 ? size / line : 0;
    // When the full row equals the load size there is no wider image around the texels, so the
    // rows follow each other directly.
    layout.stride = full == size ? line : full;
    if (!info.clamped) {
        return layout;
    }

    const uint64_t tw = TileSideTexels(tile.uls, tile.lrs);
    const uint64_t th = TileSideTexels(tile.ult, tile.lrt);
    // Judged on the loaded size, before the wrap sizes below can shrink it.
    const bool oversized = TextureOversized(layout.width, layout.height, tw, th, meta.h_byte_scale, meta.v_pixel_scale);
    // Wrap sizes past 2^63 can match no texture.
    if (tile.masks != 0 && tile.masks < 64) {
        const uint64_t m = uint64_t{1} << tile.masks;
        // With masks 5 the wrap size is 32: a tile 20 texels wide over a 64-texel row crops the
        // row to 32. A wrap size smaller than the tile changes nothing, since the tile would lose
        // texels it covers.
        if (m >= tw && m < layout.width) {
            layout.width = m;
        }
    }
    if (tile.maskt != 0 && tile.maskt < 64) {
        const uint64_t m = uint64_t{1} << tile.maskt;
        if (m >= th && m < layout.height) {
            layout.height = m;
        }
    }
    // Bit 2 is the clamp mode. Cropping to the tile puts the texture's edge where the tile's edge
    // is, so the sampler repeats the right texel. In the example above, clamping takes the width
    // from 32 to 20. A tile side of 0 leaves the size alone.
    if ((oversized || (tile.cms & 2) != 0) && tw != 0 && tw < layout.width) {
        layout.width = tw;
    }
    if ((oversized || (tile.cmt & 2) != 0) && th != 0 && th < layout.height) {
        layout.height = th;
    }
    return layout;
}

// Whole rows of `rowBytes` that lie inside `readable` bytes, `stride` apart.
uint64_t RowsInside(size_t readable, size_t rowBytes, size_t stride, uint64_t rows) {
    if (rows == 0 || rowBytes > readable) {
        return 0;
    }
    // With no stride each row reads the same bytes, so one row that fits means they all do.
    if (stride == 0) {
        return rows;
    }
    // The last row needs its own bytes but not a full stride. With 1000 readable bytes, rows of 64
    // and a stride of 128, 936 / 128 + 1 gives 8 rows.
    return std::min<uint64_t>(rows, (readable - rowBytes) / stride + 1);
}

// Converts the texels of the tile's slot into the upload buffer and uploads
// them. Rows past what may be read stay transparent black.
void ImportTexels(Interpreter& gfx, int tile, bool importReplacement, Texels texels) {
    // The source, the palette and the size are checked before the upload buffer is touched. A
    // failed check uploads nothing.
    const TexelsInfo info = Info(texels);
    const Source source = FindSource(gfx, tile, importReplacement, info.importer);
    if (source.addr == nullptr) {
        return;
    }
    const RdpTile& rdpTile = gfx.mRdp->tiles[tile];
    const uint8_t* const* palettes = gfx.mRdp->palettes;
    const uint8_t* palette = nullptr;
    if (texels == Texels::Ci4) {
        // Palettes 0 to 7 lie in the first half and 8 to 15 in the second, each with 16 colours of
        // 2 bytes. Palette 10 is therefore half 1 at offset 2 * 32 = 64.
        const unsigned half = rdpTile.palette >> 3;
        if (half > 1 || palettes[half] == nullptr) {
            if (Fast::FirstListFault(kListFaultTextureAddress, ImportLineKey(__LINE__, half, rdpTile.palette))) {
                SPDLOG_WARN("CI4: null palette slot {} for palIdx={}", half, rdpTile.palette);
            }
            return;
        }
        palette = palettes[half] + (rdpTile.palette & 7) * 32;
    } else if (texels == Texels::Ci8 && (palettes[0] == nullptr || palettes[1] == nullptr)) {
        // An 8-bit index reaches colours in both halves, so both must be present whatever the
        // tile's palette number is.
        if (Fast::FirstListFault(kListFaultTextureAddress, ImportLineKey(__LINE__))) {
            SPDLOG_WARN("CI8: null palette (pal0={}, pal1={})", static_cast<const void*>(palettes[0]),
                        static_cast<const void*>(palettes[1]));
        }
        return;
    }

    const Layout layout = TexelLayout(*source.loaded, rdpTile, texels);
    const uint64_t texelCount = layout.width * layout.height;
    // Dividing the product back by the height reveals a 64-bit overflow, and the test for height 0
    // keeps that division valid. The buffer holds 4 bytes for each texel.
    if (layout.height != 0 && (layout.width > UINT32_MAX || layout.height > UINT32_MAX ||
                               texelCount / layout.height != layout.width || texelCount > gfx.mUploadBufferSize / 4)) {
        if (Fast::FirstListFault(kListFaultTextureSize, ImportLineKey(__LINE__, ListFaultKey(info.importer),
                                                                      layout.width ^ (layout.height << 32) ^ tile))) {
            SPDLOG_ERROR("{}: a {} x {} texture for tile {} does not fit the upload buffer", info.importer,
                         layout.width, layout.height, tile);
        }
        return;
    }
    const auto width = static_cast<uint32_t>(layout.width);
    const auto height = static_cast<uint32_t>(layout.height);
    if (width == 0 || height == 0) {
        // Nothing to convert, however many empty rows the sizes claim.
        gfx.UploadCachedTexture(gfx.mUploadBuffer, width, height);
        return;
    }
    // The result never exceeds layout.height, which was checked above to fit 32 bits. It can be 0,
    // and then the whole image is cleared below.
    const auto rows = static_cast<uint32_t>(
        RowsInside(source.readable, TexelRowBytes(info.siz, width), layout.stride, layout.height));
    if (rows < height) {
        if (Fast::FirstListFault(kListFaultTextureSize, ImportLineKey(__LINE__, ListFaultKey(info.importer),
                                                                      tile ^ (uint64_t{height} << 8)))) {
            SPDLOG_WARN("{}: tile {} needs {} rows of texels, its source holds {}; the rest stays empty", info.importer,
                        tile, height, rows);
        }
    }

    uint8_t* out = gfx.mUploadBuffer;
    const uint8_t* src = source.addr;
    const size_t stride = layout.stride;
    // The decoders are given only the rows that can be read in full. The clearing below relies on
    // their output being packed, width * 4 bytes a row.
    switch (texels) {
    case Texels::Rgba16:
        DecodeRgba16(src, stride, width, rows, out);
        break;
    case Texels::Rgba32:
        DecodeRgba32(src, stride, width, rows, out);
        break;
    case Texels::IA4:
        DecodeIA4(src, stride, width, rows, out);
        break;
    case Texels::IA8:
        DecodeIA8(src, stride, width, rows, out);
        break;
    case Texels::IA16:
        DecodeIA16(src, stride, width, rows, out);
        break;
    case Texels::I4:
        DecodeI4(src, stride, width, rows, out);
        break;
    case Texels::I8:
        DecodeI8(src, stride, width, rows, out);
        break;
    case Texels::Ci4:
        DecodeCi4(src, stride, width, rows, palette, out);
        break;
    case Texels::Ci8:
        DecodeCi8(src, stride, width, rows, palettes[0], palettes[1], out);
        break;
    }
    // The buffer still holds an earlier import, so the missing rows have to be cleared. For a 32 x
    // 32 image with 20 rows, 1536 bytes are cleared from offset 2560.
    if (rows < height) {
        std::memset(out + size_t{width} * rows * 4, 0, size_t{width} * (height - rows) * 4);
    }
    gfx.UploadCachedTexture(out, width, height);
}

// Uploads a width x height RGBA8 image whose first `available` bytes lie at
// `src`: straight from there when it holds them all, else copied into the
// upload buffer with the rest transparent black.
void UploadImage(Interpreter& gfx, const char* importer, int tile, const uint8_t* src, size_t available, uint32_t width,
                 uint32_t height) {
    const size_t bytes = size_t{width} * height * 4;
    if (available >= bytes) {
        gfx.UploadCachedTexture(src, width, height);
        return;
    }
    // Only an image that must be completed needs the upload buffer. One that is complete at its
    // source may be larger than the buffer.
    if (bytes > gfx.mUploadBufferSize) {
        if (Fast::FirstListFault(kListFaultTextureSize, ImportLineKey(__LINE__, ListFaultKey(importer),
                                                                      width ^ (uint64_t{height} << 32) ^ tile))) {
            SPDLOG_ERROR("{}: a {} x {} image for tile {} does not fit the upload buffer", importer, width, height,
                         tile);
        }
        return;
    }
    if (Fast::FirstListFault(kListFaultTextureSize, ImportLineKey(__LINE__, ListFaultKey(importer),
                                                                  width ^ (uint64_t{height} << 32) ^ tile))) {
        SPDLOG_WARN("{}: the {} x {} image for tile {} holds only {} bytes; the rest stays empty", importer, width,
                    height, tile, available);
    }
    // At this point available is less than bytes, and bytes fits the buffer, so neither the copy
    // nor the clearing runs past its end.
    std::memcpy(gfx.mUploadBuffer, src, available);
    std::memset(gfx.mUploadBuffer + available, 0, bytes - available);
    gfx.UploadCachedTexture(gfx.mUploadBuffer, width, height);
}

} // namespace

// Binds tile t's texture to slot i, importing it when the cache has none. With importReplacement
// set, the registered replacement of the resource is read in place of the loaded texels.
void Interpreter::ImportTexture(int i, int t, bool importReplacement) {
    if (t < 0 || t >= kTileCount || i < 0 || i >= kBoundTextureSlots) {
        if (Fast::FirstListFault(kListFaultTextureAddress, ImportLineKey(__LINE__, i, t))) {
            SPDLOG_ERROR("ImportTexture: no texture slot {} or tile {}", i, t);
        }
        return;
    }
    const RdpTile& tile = mRdp->tiles[t];
    int slot = tile.tmem_index;
    const uint8_t* addr = SourceAddress(*this, slot, importReplacement);

    // Asked before the cache, because a framebuffer is known by its address alone. Replacement
    // addresses are not looked up here.
    if (addr != nullptr && !importReplacement) {
        if (const auto fb = mFbTextures.find(addr); fb != mFbTextures.end()) {
            // Framebuffer textures never enter the cache.
            Flush();
            mRenderingApi->SelectTextureFb(fb->second);
            // Only slots 0 and 1 get their changed flag cleared here; a framebuffer bound to a
            // higher slot leaves both flags as they are.
            if (i < 2) {
                mRdp->textures_changed[i] = false;
            }
            return;
        }
    }
    if (addr == nullptr) {
        const int other = slot ^ 1;
        addr = mRdp->loaded_textures[other].addr;
        if (addr == nullptr) {
            if (Fast::FirstListFault(kListFaultTextureAddress, ImportLineKey(__LINE__, t))) {
                SPDLOG_WARN("ImportTexture: null texture address for tile {} (both TMEM slots empty)", t);
            }
            return;
        }
        if (Fast::FirstListFault(kListFaultTextureAddress, ImportLineKey(__LINE__, t, slot))) {
            SPDLOG_WARN("ImportTexture: tile {} TMEM slot {} empty, falling back to slot {}", t, slot, other);
        }
        slot = other;
    }
    const LoadedTexture& loaded = mRdp->loaded_textures[slot];

    // Zeroed first, so palette addresses that do not apply stay null and equal textures give equal
    // keys.
    TextureCacheKey key{};
    key.texture_addr = addr;
    key.fmt = tile.fmt;
    key.siz = tile.siz;
    key.palette_index = tile.palette;
    key.size_bytes = loaded.orig_size_bytes;
    // Only the palette halves the texels can use enter the key. A 4-bit tile with palette 3
    // depends on half 0, so loading a new half 1 does not cost it its cached texture.
    if (tile.fmt == kFmtCi) {
        if (tile.siz != kSiz4b) {
            key.palette_addrs[0] = mRdp->palette_sources[0];
            key.palette_addrs[1] = mRdp->palette_sources[1];
        } else if (tile.palette < 8) {
            key.palette_addrs[0] = mRdp->palette_sources[0];
        } else if (tile.palette < 16) {
            key.palette_addrs[1] = mRdp->palette_sources[1];
        }
    }
    if (TextureCacheLookup(i, key)) {
        return;
    }
    // There are no texels to convert. The lookup has already made an entry, so later lookups with
    // this key hit it and do not come this far.
    if (tile.line_size_bytes == 0 || loaded.size_bytes == 0) {
        return;
    }

    // The load flags come before the tile's format, since the resource's own data decides how it
    // is read. When both flags are set, the image flag wins.
    if ((loaded.tex_flags & TEX_FLAG_LOAD_AS_IMG) != 0) {
        ImportTextureImg(t, importReplacement);
        return;
    }
    if ((loaded.tex_flags & TEX_FLAG_LOAD_AS_RAW) != 0) {
        ImportTextureRaw(t, importReplacement);
        return;
    }
    const unsigned siz = tile.siz;
    switch (tile.fmt) {
    case kFmtRgba:
        if (siz == kSiz16b) {
            ImportTextureRgba16(t, importReplacement);
        } else if (siz == kSiz32b) {
            ImportTextureRgba32(t, importReplacement);
        } else {
            if (Fast::FirstListFault(kListFaultTextureFormat, ImportLineKey(__LINE__, siz))) {
                SPDLOG_ERROR("RGBA Texture that isn't 16 or 32 bit. Size = {}", siz);
            }
        }
        break;
    case kFmtYuv:
        if (Fast::FirstListFault(kListFaultTextureFormat, ImportLineKey(__LINE__))) {
            SPDLOG_ERROR("YUV Textures not supported");
        }
        break;
    case kFmtCi:
        switch (siz) {
        case kSiz4b:
            ImportTextureCi4(t, importReplacement);
            break;
        case kSiz8b:
            ImportTextureCi8(t, importReplacement);
            break;
        // Texels of 16 and 32 bits carry their colour themselves, so they are read as RGBA without
        // a palette.
        case kSiz16b:
            ImportTextureRgba16(t, importReplacement);
            break;
        case kSiz32b:
            ImportTextureRgba32(t, importReplacement);
            break;
        default:
            if (Fast::FirstListFault(kListFaultTextureFormat, ImportLineKey(__LINE__, siz))) {
                SPDLOG_ERROR("CI Texture with unexpected size = {}", siz);
            }
            break;
        }
        break;
    case kFmtIa:
        if (siz == kSiz4b) {
            ImportTextureIA4(t, importReplacement);
        } else if (siz == kSiz8b) {
            ImportTextureIA8(t, importReplacement);
        } else if (siz == kSiz16b) {
            ImportTextureIA16(t, importReplacement);
        } else {
            if (Fast::FirstListFault(kListFaultTextureFormat, ImportLineKey(__LINE__, siz))) {
                SPDLOG_ERROR("IA Texture that isn't 4, 8, or 16 bit. Size = {}", siz);
            }
        }
        break;
    case kFmtI:
        if (siz == kSiz4b) {
            ImportTextureI4(t, importReplacement);
        } else if (siz == kSiz8b) {
            ImportTextureI8(t, importReplacement);
        } else {
            if (Fast::FirstListFault(kListFaultTextureFormat, ImportLineKey(__LINE__, siz))) {
                SPDLOG_ERROR("I Texture that isn't 4 or 8 bit. Size = {}", siz);
            }
        }
        break;
    default:
        if (Fast::FirstListFault(kListFaultTextureFormat, ImportLineKey(__LINE__, tile.fmt))) {
            SPDLOG_ERROR("Invalid texture format. Fmt = {}", static_cast<unsigned>(tile.fmt));
        }
        break;
    }
}

void Interpreter::ImportTextureRgba16(int tile, bool importReplacement) {
    ImportTexels(*this, tile, importReplacement, Texels::Rgba16);
}

void Interpreter::ImportTextureRgba32(int tile, bool importReplacement) {
    ImportTexels(*this, tile, importReplacement, Texels::Rgba32);
}

void Interpreter::ImportTextureIA4(int tile, bool importReplacement) {
    ImportTexels(*this, tile, importReplacement, Texels::IA4);
}

void Interpreter::ImportTextureIA8(int tile, bool importReplacement) {
    ImportTexels(*this, tile, importReplacement, Texels::IA8);
}

void Interpreter::ImportTextureIA16(int tile, bool importReplacement) {
    ImportTexels(*this, tile, importReplacement, Texels::IA16);
}

void Interpreter::ImportTextureI4(int tile, bool importReplacement) {
    ImportTexels(*this, tile, importReplacement, Texels::I4);
}

void Interpreter::ImportTextureI8(int tile, bool importReplacement) {
    ImportTexels(*this, tile, importReplacement, Texels::I8);
}

void Interpreter::ImportTextureCi4(int tile, bool importReplacement) {
    ImportTexels(*this, tile, importReplacement, Texels::Ci4);
}

void Interpreter::ImportTextureCi8(int tile, bool importReplacement) {
    ImportTexels(*this, tile, importReplacement, Texels::Ci8);
}

void Interpreter::ImportTextureImg(int tile, bool importReplacement) {
    const Source source = FindSource(*this, tile, importReplacement, "ImportTextureImg");
    if (source.addr == nullptr) {
        return;
    }
    // The size comes from the resource and not from the tile, and the data is taken as RGBA8.
    // UploadImage fills up a source that is too short.
    const RawTexMetadata& meta = source.loaded->raw_tex_metadata;
    UploadImage(*this, "ImportTextureImg", tile, source.addr, source.readable, meta.width, meta.height);
}

// Tries the cheapest way first: palette images go to their decoders, a whole RGBA8 image is
// uploaded from where it lies, and anything else is gathered into the upload buffer before its
// size is worked out.
void Interpreter::ImportTextureRaw(int tile, bool importReplacement) {
    const Source source = FindSource(*this, tile, importReplacement, "ImportTextureRaw");
    if (source.addr == nullptr) {
        return;
    }
    const LoadedTexture& loaded = *source.loaded;
    const RawTexMetadata& meta = loaded.raw_tex_metadata;
    // These resources hold palette indices, so they need a palette lookup even though they were
    // loaded as raw.
    if (meta.type == kTypePalette4bpp) {
        ImportTextureCi4(tile, importReplacement);
        return;
    }
    if (meta.type == kTypePalette8bpp) {
        ImportTextureCi8(tile, importReplacement);
        return;
    }

    const RdpTile& rdpTile = mRdp->tiles[tile];
    // The row and row count the load would have at its original size, then scaled to the resource.
    // A 64-byte line and 2048 original bytes, with scales 4 and 2, give a line of 256 bytes and 64
    // rows, which matches a 64 x 64 RGBA8 image.
    const uint64_t expected = uint64_t{rdpTile.line_size_bytes} * (rdpTile.siz == kSiz32b ? 2 : 1);
    const uint32_t scaledLine = TruncateToUnsigned(static_cast<float>(expected) * meta.h_byte_scale);
    const uint32_t scaledRows =
        expected != 0 ? TruncateToUnsigned(static_cast<float>(loaded.orig_size_bytes / expected) * meta.v_pixel_scale)
                      : 0;
    const size_t imageBytes = size_t{meta.width} * meta.height * 4;
    // All three must hold: a load of only part of the image, or a source that ends early, has to
    // go through the buffer.
    if (scaledLine == uint32_t{meta.width} * 4 && scaledRows == meta.height && source.readable >= imageBytes) {
        UploadCachedTexture(source.addr, meta.width, meta.height);
        return;
    }

    // The image data ends at the resource's end (the texels' own address
    // may lie inside it).
    const size_t dataSize = source.readable;
    size_t total = loaded.size_bytes;
    size_t row = loaded.line_size_bytes;
    size_t stride = loaded.full_image_line_size_bytes;
    // When the load claims more than the source holds, its row structure is dropped and all
    // readable bytes are taken as one row.
    const bool cut = loaded.size_bytes > dataSize;
    if (cut) {
        total = row = stride = dataSize;
    }
    // With rows of 0 bytes the copy loop below would never advance and would not end.
    if (row == 0 && total != 0) {
        if (Fast::FirstListFault(kListFaultTextureSize, ImportLineKey(__LINE__, tile))) {
            SPDLOG_ERROR("ImportTextureRaw: tile {} has rows of 0 bytes", tile);
        }
        return;
    }
    // The number of bytes that will be defined in the buffer after the copies. For a cut load that
    // includes the cleared tail.
    const size_t filled = cut ? loaded.size_bytes : total;
    if (filled > mUploadBufferSize) {
        if (Fast::FirstListFault(kListFaultTextureSize, ImportLineKey(__LINE__, filled, tile))) {
            SPDLOG_ERROR("ImportTextureRaw: {} bytes for tile {} do not fit the upload buffer", filled, tile);
        }
        return;
    }
    size_t written = 0;
    // This sets written to total, so the row loop below does not run.
    if (stride == row) {
        // Rows back to back: one copy.
        const size_t inside = std::min(total, dataSize);
        std::memcpy(mUploadBuffer, source.addr, inside);
        std::memset(mUploadBuffer + inside, 0, total - inside);
        written = total;
    }
    // Gathers rows that lie apart into packed ones. With total 96, row 32 and stride 128, the
    // source offsets 0, 128 and 256 go to 0, 32 and 64. Parts of a row past the end of the data
    // become zeros.
    for (size_t offset = 0; written < total; offset += stride) {
        const size_t count = std::min(row, total - written);
        const size_t inside = offset < dataSize ? std::min(count, dataSize - offset) : 0;
        if (inside != 0) {
            std::memcpy(mUploadBuffer + written, source.addr + offset, inside);
        }
        std::memset(mUploadBuffer + written + inside, 0, count - inside);
        written += count;
    }
    if (cut) {
        // Clears from the end of the copied data to the size the load claimed.
        std::memset(mUploadBuffer + dataSize, 0, loaded.size_bytes - dataSize);
    }

    uint64_t width = row / 4;
    uint64_t height = row != 0 ? total / row : 0;
    // A block load looks like a single long row: 4096 bytes give 1024 x 1. If the scaled line is
    // 128 bytes, the true shape is taken from the metadata when the byte count matches the whole
    // image, here 32 x 32, and otherwise from the scaled line and rows.
    if (width > static_cast<uint64_t>(std::max(mRenderingApi->GetMaxTextureSize(), 0)) ||
        (height <= 1 && scaledLine != 0 && scaledLine < row)) {
        if (total == imageBytes) {
            width = meta.width;
            height = meta.height;
        } else {
            width = scaledLine / 4;
            height = scaledRows;
        }
    }
    const uint64_t bytes = width * height * 4;
    // Checked again because the shape may have just been replaced by one that needs more bytes
    // than were gathered.
    if (bytes > mUploadBufferSize) {
        if (Fast::FirstListFault(kListFaultTextureSize,
                                 ImportLineKey(__LINE__, width ^ (uint64_t{height} << 32), tile))) {
            SPDLOG_ERROR("ImportTextureRaw: a {} x {} texture for tile {} does not fit the upload buffer", width,
                         height, tile);
        }
        return;
    }
    // Without this, a shape larger than the gathered data would show pixels of an earlier import.
    if (bytes > filled) {
        std::memset(mUploadBuffer + filled, 0, bytes - filled);
    }
    UploadCachedTexture(mUploadBuffer, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// Binds the registered mask of the tile's resource texture to slot i as an image with black colour
// and the mask in alpha. Without a registered mask it returns and leaves the slot as it was.
void Interpreter::ImportTextureMask(int i, int t) {
    if (t < 0 || t >= kTileCount || i < 0 || i >= kBoundTextureSlots) {
        if (Fast::FirstListFault(kListFaultTextureAddress, ImportLineKey(__LINE__, i, t))) {
            SPDLOG_ERROR("ImportTextureMask: no texture slot {} or tile {}", i, t);
        }
        return;
    }
    const RdpTile& tile = mRdp->tiles[t];
    const LoadedTexture& loaded = mRdp->loaded_textures[tile.tmem_index];
    const MaskedTextureEntry* entry = MaskedEntryOf(*this, loaded);
    if (entry == nullptr || entry->mask == nullptr) {
        return;
    }
    // The mask's address alone identifies it, so tiles that differ in format or palette share one
    // cached mask.
    TextureCacheKey key{};
    key.texture_addr = entry->mask;
    if (TextureCacheLookup(i, key)) {
        return;
    }
    const uint32_t line = tile.line_size_bytes;
    if (line == 0) {
        return;
    }
    // The mask has the texture's original size, without the resource's scales. An 8-bit tile with
    // a 32-byte line and 1024 original bytes gives 32 x 32.
    const uint64_t height = loaded.orig_size_bytes / line;
    const uint64_t width = TexelsInLine(line, tile.siz);
    const uint64_t texels = width * height;
    if (texels > mUploadBufferSize / 4) {
        if (Fast::FirstListFault(kListFaultTextureSize, ImportLineKey(__LINE__, width ^ (uint64_t{height} << 32), t))) {
            SPDLOG_ERROR("ImportTextureMask: a {} x {} mask for tile {} does not fit the upload buffer", width, height,
                         t);
        }
        return;
    }
    const uint8_t* mask = entry->mask;
    // The mask must hold one byte for each texel, whatever the tile's texel size is. Any nonzero
    // byte becomes full alpha, so there are no steps in between.
    for (uint64_t k = 0; k < texels; k++) {
        const uint8_t texel[4] = {0, 0, 0, static_cast<uint8_t>(mask[k] != 0 ? 255 : 0)};
        std::memcpy(mUploadBuffer + k * 4, texel, 4);
    }
    UploadCachedTexture(mUploadBuffer, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

} // namespace Fast
