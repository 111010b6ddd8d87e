#pragma once

#include <cstdint>

// The one reader of operand fields in command words, for every reader of
// display lists: the interpreter's handlers, the geometry decoders, the
// debugger's list walk and the disassembler. It needs nothing but the word,
// so the disassembler still builds on its own.
namespace Fast::GfxDecode {

// Bits `low` to `high` (inclusive) of a command word; a field is at most 32
// bits wide.
constexpr uint32_t Field(uint64_t word, int low, int high) {
    return static_cast<uint32_t>((word >> low) & ((uint64_t{1} << (high - low + 1)) - 1));
}

} // namespace Fast::GfxDecode
