#pragma once

#include <cstdint>

namespace Platform {

// Copies `width` pixels of blue, green, red, pad bytes into blue, green, red
// bytes. BgrxRowToBgr takes a byte shuffle where the processor has one; both
// write exactly 3 × width bytes and read exactly 4 × width.
void BgrxRowToBgr(const uint8_t* in, uint8_t* out, int width);
void BgrxRowToBgrScalar(const uint8_t* in, uint8_t* out, int width);

} // namespace Platform
