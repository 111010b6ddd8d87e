#pragma once

#include <cstdint>

#include "vorn/resource/File.h"
#include "vorn/resource/stream/BinaryReader.h"

namespace Fast {

// Bytes of the file after the reader's position. Sizes and counts read from a
// file are checked against it before anything is allocated or copied.
inline uint64_t BytesLeft(const Vorn::File& file, Vorn::BinaryReader& reader) {
    const uint64_t size = file.Buffer != nullptr ? file.Buffer->size() : 0;
    const uint64_t position = reader.GetBaseAddress();
    return position < size ? size - position : 0;
}

} // namespace Fast
