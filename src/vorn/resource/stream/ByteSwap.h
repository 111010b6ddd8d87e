#pragma once

#include <algorithm>
#include <cstring>

#include "vorn/resource/stream/Endianness.h"

namespace Vorn::Detail {

inline bool NeedsSwap(Endianness endianness) {
    return endianness != Endianness::Little;
}

// Reverses the bytes of any 2-, 4- or 8-byte value (floats included).
template <typename T> T ByteSwap(T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

} // namespace Vorn::Detail
