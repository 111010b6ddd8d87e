#pragma once

#include <cstdint>

#include "vorn/fast/F3DGfx.h"

// Codes that several of the interpreter's tests write into their commands, in
// one place so that the tests of one program can share a compiled batch.
namespace FastKit {

inline constexpr UcodeHandlers kEx2 = ucode_f3dex2;

// Texture image formats and texel sizes (gbi.h G_IM_FMT_*, G_IM_SIZ_*).
inline constexpr uint32_t kFmtRgba = 0, kFmtYuv = 1, kFmtCi = 2, kFmtIa = 3, kFmtI = 4;
inline constexpr uint32_t kSiz4 = 0, kSiz8 = 1, kSiz16 = 2, kSiz32 = 3;

// Cycle types of the high other-mode word (G_CYC_COPY, G_CYC_FILL).
inline constexpr uint32_t kCycleCopy = 2u << 20, kCycleFill = 3u << 20;

// The interpreter's vertex slots of a rectangle's upper left and lower right corners.
inline constexpr uint8_t kUpperLeft = 64, kLowerRight = 66;

} // namespace FastKit
