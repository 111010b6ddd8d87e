#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vorn/fast/GfxTypes.h"

namespace Vorn {
class IResource;
}

// The rasteriser side of the graphics chip as the interpreter keeps it.
namespace Fast {

// Size, scales, owner and type of a texture image.
struct RawTexMetadata {
    uint16_t width = 0;
    uint16_t height = 0;
    // Other than 1.0 when the resource holds an image larger or smaller than
    // the game's own: every byte count and row length from the game's
    // coordinates is scaled by them.
    float h_byte_scale = 1.0f;
    float v_pixel_scale = 1.0f;
    // The resource the image came from, empty for plain memory.
    std::shared_ptr<Vorn::IResource> resource;
    uint32_t type = 0; // the Fast::Texture type code
};

// tex_flags bits of a texture image from a resource.
constexpr uint32_t TEX_FLAG_LOAD_AS_RAW = 1 << 0; // raw PC texture data
constexpr uint32_t TEX_FLAG_LOAD_AS_IMG = 1 << 1; // ready RGBA8 image

struct TextureImage {
    const uint8_t* addr = nullptr;
    uint8_t siz = 0; // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit texels
    uint32_t width = 0;
    uint32_t tex_flags = 0;
    RawTexMetadata raw_tex_metadata;
};

// One texture-memory slot.
struct LoadedTexture {
    const uint8_t* addr = nullptr;
    uint32_t orig_size_bytes = 0; // in the game's units
    uint32_t size_bytes = 0;      // after the resource scales
    uint32_t full_image_line_size_bytes = 0;
    uint32_t line_size_bytes = 0;
    uint32_t tex_flags = 0;
    RawTexMetadata raw_tex_metadata; // holds a reference to the resource
    bool masked = false;
    bool blended = false;
};

// One tile descriptor.
struct RdpTile {
    uint8_t fmt = 0; // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint8_t siz = 0;
    uint8_t cms = 0, cmt = 0;     // bit 0 mirror, bit 1 clamp
    uint8_t masks = 0, maskt = 0; // log2 of the wrap size, 0 none
    uint8_t shifts = 0, shiftt = 0;
    float uls = 0, ult = 0, lrs = 0, lrt = 0; // 10.2 fixed point held as floats
    uint16_t tmem = 0;                        // texture-memory word address
    uint32_t line_size_bytes = 0;
    uint8_t palette = 0;
    uint8_t tmem_index = 0; // which loaded-texture slot the tile reads
};

struct RGBA {
    uint8_t r, g, b, a;
};
struct RGB {
    uint8_t r, g, b;
};

constexpr int kTileCount = 8;

// Rasteriser state; made by the interpreter's constructor.
struct RdpState {
    // Palette halves as the CI importers read them: into palette_memory or
    // straight into a source image.
    const uint8_t* palettes[2] = {};
    const uint8_t* palette_sources[2] = {}; // part of the texture cache key
    // Texture-memory words 256 to 511: 128 big-endian RGBA5551 entries per half.
    uint8_t palette_memory[512] = {};
    TextureImage texture_image;
    LoadedTexture loaded_textures[2];
    RdpTile tiles[kTileCount];

    // ---- Compared by the triangle set-up cache, byte for byte: the fields
    // from textures_changed up to (not including) viewport, the range
    // kTriangleModesBegin to kTriangleModesEnd below. A triangle drawn with
    // these bytes unchanged reuses the program, the renderer state and the
    // vertex layout of the last one. A field a triangle reads goes INSIDE
    // this range (the tiles and loaded textures above are compared on their
    // own); one placed outside it would not be checked, and triangles would
    // keep drawing with its old value. The assertions below the struct keep
    // the range whole.
    bool textures_changed[2] = {};
    uint8_t first_tile_index = 0;
    uint32_t other_mode_l = 0;
    uint32_t other_mode_h = 0;
    uint64_t combine_mode = 0;
    bool grayscale = false;
    uint8_t prim_lod_fraction = 0;
    uint16_t prim_depth_z = 0;
    RGBA env_color = {}, prim_color = {}, fog_color = {}, blend_color = {}, fill_color = {}, grayscale_color = {};
    RGB key_center = {}, key_scale = {};
    int16_t convert_k[6] = {};
    // ---- End of the range the triangle set-up cache compares.

    XYWidthHeight viewport = {}, scissor = {};
    bool viewport_or_scissor_changed = false;
    void* z_buf_address = nullptr;
    void* color_image_address = nullptr;
};

// The bytes of RdpState the triangle set-up cache compares (see the marks in
// the struct).
constexpr size_t kTriangleModesBegin = offsetof(RdpState, textures_changed);
constexpr size_t kTriangleModesEnd = offsetof(RdpState, viewport);
constexpr size_t kTriangleModesBytes = kTriangleModesEnd - kTriangleModesBegin;

// Whether a field lies wholly inside the compared range.
constexpr bool InTriangleModes(size_t offset, size_t size) {
    return offset >= kTriangleModesBegin && offset + size <= kTriangleModesEnd;
}
// The range is whole: it starts right after the tiles, and every field
// between its two marks lies inside it. A field moved past viewport, or
// ahead of textures_changed, fails here rather than escaping the comparison.
static_assert(kTriangleModesBegin == offsetof(RdpState, tiles) + sizeof(RdpState::tiles));
#define QNZ_IN_TRIANGLE_MODES(field)                                                                                   \
    static_assert(InTriangleModes(offsetof(RdpState, field), sizeof(RdpState::field)),                                 \
                  #field " lies outside the range the triangle set-up cache compares")
QNZ_IN_TRIANGLE_MODES(textures_changed);
QNZ_IN_TRIANGLE_MODES(first_tile_index);
QNZ_IN_TRIANGLE_MODES(other_mode_l);
QNZ_IN_TRIANGLE_MODES(other_mode_h);
QNZ_IN_TRIANGLE_MODES(combine_mode);
QNZ_IN_TRIANGLE_MODES(grayscale);
QNZ_IN_TRIANGLE_MODES(prim_lod_fraction);
QNZ_IN_TRIANGLE_MODES(prim_depth_z);
QNZ_IN_TRIANGLE_MODES(env_color);
QNZ_IN_TRIANGLE_MODES(prim_color);
QNZ_IN_TRIANGLE_MODES(fog_color);
QNZ_IN_TRIANGLE_MODES(blend_color);
QNZ_IN_TRIANGLE_MODES(fill_color);
QNZ_IN_TRIANGLE_MODES(grayscale_color);
QNZ_IN_TRIANGLE_MODES(key_center);
QNZ_IN_TRIANGLE_MODES(key_scale);
QNZ_IN_TRIANGLE_MODES(convert_k);
#undef QNZ_IN_TRIANGLE_MODES
// Nothing but padding follows the last field before the range ends.
static_assert(kTriangleModesEnd - (offsetof(RdpState, convert_k) + sizeof(RdpState::convert_k)) <
              alignof(XYWidthHeight));

} // namespace Fast
