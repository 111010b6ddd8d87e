#pragma once

#include <cstdint>

namespace Fast {

// The rasteriser's texel formats (a tile's `fmt`) and texel sizes (`siz`).
inline constexpr uint8_t kFmtRgba = 0, kFmtYuv = 1, kFmtCi = 2, kFmtIa = 3, kFmtI = 4;
inline constexpr uint8_t kSiz4b = 0, kSiz8b = 1, kSiz16b = 2, kSiz32b = 3;

} // namespace Fast
