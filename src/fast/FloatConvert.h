#pragma once

#include <cstdint>

namespace Fast {

// A float cut to an integer toward zero. Values past int32 saturate and NaN
// (from an engine's replacement matrix) gives 0, where a plain cast would be undefined.
inline int32_t TruncateToInt(float value) {
    if (!(value > -2147483648.0f)) {
        return value != value ? 0 : INT32_MIN;
    }
    return value >= 2147483648.0f ? INT32_MAX : static_cast<int32_t>(value);
}

// A float cut to an unsigned 32-bit integer toward zero: negative values and
// NaN give 0, values past the range saturate.
inline uint32_t TruncateToUnsigned(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 4294967296.0f ? UINT32_MAX : static_cast<uint32_t>(value);
}

} // namespace Fast
