#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"

namespace Vorn::Math {

// seed ^ ((seed >> 2) + value + (seed << 6) + 0x517CC1B727220A95), modulo 2^64.
QNZ_API uint64_t HashCombine(uint64_t seed, uint64_t value);

// min when value is below it, then max when that is above max: a NaN value
// comes back as NaN, and min above max gives max.
QNZ_API float clamp(float value, float min, float max);

// True when the text, read as a stream, holds exactly one number of type T
// with nothing but white space around it (a value out of range is false).
template <typename T> QNZ_API bool IsNumber(const std::string& text);

extern template QNZ_API bool IsNumber<int>(const std::string& text);
extern template QNZ_API bool IsNumber<float>(const std::string& text);

} // namespace Vorn::Math
