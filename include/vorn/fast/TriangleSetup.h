#pragma once

#include <cstddef>
#include <cstdint>

#include "vorn/fast/RdpState.h"
#include "vorn/fast/TextureCache.h"

namespace Fast {

struct ShaderProgram;

// One texture as a triangle's coordinates address it: the texels a
// coordinate of 1.0 spans, the tile's own texels, the wrap modes its sampler
// gets and the axes the shader clamps instead.
struct TextureArea {
    float width = 0, height = 0;
    float tw = 0, th = 0;
    uint8_t cms = 0, cmt = 0;
    bool clampS = false, clampT = false;
};

// One texture's sizing as a triangle last computed it, with the tile and the
// load it was computed from: consecutive triangles mostly repeat it.
struct TextureAreaMemo {
    bool valid = false;
    bool sampled = false;
    RdpTile tile;
    uint32_t origSizeBytes = 0, sizeBytes = 0, fullImageLineSizeBytes = 0, lineSizeBytes = 0;
    float hByteScale = 0, vPixelScale = 0;
    TextureArea area;
};

// Texture coordinates of one vertex for one texture, written at `offset` of
// the vertex record.
struct CoordinateRule {
    uint32_t offset = 0;
    float shiftS = 1, shiftT = 1; // the tile's shift as a factor
    float uls = 0, ult = 0;       // its origin in texels
    float halfTexel = 0;          // bilinear filtering samples texel centres
    float width = 1, height = 1;
    // Both sides powers of two: dividing by them is multiplying by their
    // exact reciprocals, to the last bit.
    bool exactReciprocal = false;
    float invWidth = 1, invHeight = 1;
};

// Floats of the longest vertex record: position, two textures with both
// axes clamped, fog, grayscale and seven inputs with alpha.
constexpr size_t kMaxVertexFloats = 4 + 2 * 4 + 4 + 4 + 7 * 4;

// What a triangle made of the state (its program, the renderer state it set
// and the layout of its vertex records, constants in place) with the state it
// read: the triangles of a list mostly share it, and a triangle that finds
// the state unchanged only writes its vertices.
struct TriangleSetup {
    bool valid = false;

    // The state it was made from, as it stood once the renderer was set:
    // the modes, colours and tile choice of the rasteriser state
    // (kTriangleModesBegin, RdpState.h) as bytes.
    std::byte modes[kTriangleModesBytes];
    RdpTile tiles[2];
    uint8_t tileIndex[2] = {};
    struct Slot {
        uint32_t sizes[4]; // orig_size_bytes to line_size_bytes
        float hByteScale, vPixelScale;
        bool masked, blended;
    } slots[2] = {};
    uint64_t customShader = 0;
    bool isRect = false;
    ShaderProgram* program = nullptr;
    bool alphaBlend = false;
    TextureCacheNode* bound[2] = {};
    bool samplerLinear[2] = {};
    uint8_t samplerCms[2] = {}, samplerCmt[2] = {};

    // The vertex record.
    uint32_t floatsPerVertex = 0;
    float record[kMaxVertexFloats] = {};
    uint32_t coordCount = 0;
    CoordinateRule coords[2];
    // Where the vertex's colour (three floats) and alpha go.
    uint32_t colorCount = 0, alphaCount = 0;
    uint32_t colorOffsets[7] = {};
    uint32_t alphaOffsets[8] = {};
};

} // namespace Fast
