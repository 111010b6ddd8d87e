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

} // namespace Fast
