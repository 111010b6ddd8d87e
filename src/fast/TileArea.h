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
    if (!(lr > ul)) {
        return 0;
    }
    const float side = (lr - ul + 4) * 0.25f;
    // lroundf's result without its library call: the fraction a whole part
    // leaves is exact below 2^62.
    if (side < 0x1p62f) {
        const auto whole = static_cast<int64_t>(side);
        return static_cast<uint64_t>(whole + (side - static_cast<float>(whole) >= 0.5f ? 1 : 0));
    }
    return static_cast<uint64_t>(std::lroundf(side));
}

} // namespace Fast
