#pragma once

#include <cmath>
#include <cstdint>

#include "fast/FloatConvert.h"

// The texel area of a tile, shared by the texture importers and the
// triangles' texture coordinates.
namespace Fast {

// The texture is larger than the tile's area, but by less than 13/8: such a
// texture is cropped to the tile. Products are taken in 64 bits, so absurd
// sizes cannot wrap into a match.
inline bool TextureOversized(uint64_t width, uint64_t height, uint64_t tw, uint64_t th, float hs, float vs) {
    if (!(hs > 0.0f)) {
        hs = 1.0f;
    }
    if (!(vs > 0.0f)) {
        vs = 1.0f;
    }
    const uint64_t tileArea = tw * th;
    if (tileArea == 0) {
        return false;
    }
    const uint64_t w = TruncateToUnsigned(static_cast<float>(width) / hs);
    const uint64_t h = TruncateToUnsigned(static_cast<float>(height) / vs);
    return tileArea < w * h && w * h * 8 < tileArea * 13;
}

// The tile's side in texels from its 10.2 corners, rounded half away from zero.
inline uint64_t TileSideTexels(float ul, float lr) {
    return lr > ul ? static_cast<uint64_t>(std::lroundf((lr - ul + 4) * 0.25f)) : 0;
}

} // namespace Fast
