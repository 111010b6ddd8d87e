#pragma once

#include <cstdint>

namespace Vorn {

// Byte order of the values a reader or writer moves. Any value but Little
// counts as Big: every 2-, 4- and 8-byte value is then byte-reversed.
enum class Endianness : int32_t {
    Little = 0,
    Big = 1,
};

enum class SeekOffsetType : int32_t {
    Start = 0,
    Current = 1,
    End = 2,
};

} // namespace Vorn
