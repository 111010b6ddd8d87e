#pragma once

#include <array>
#include <cstdint>

#include "vorn/fast/GfxCommands.h"

namespace Fast {

// What a command's w1 holds, as its handler reads it.
enum class GfxOperand : uint8_t {
    // A number (a colour, mode bits, vertex indices, an id, a key compared
    // and never read through) or nothing: any value is valid.
    Value,
    // Data the handler reads or writes: a host pointer or a segmented
    // address, always through Interpreter::ResolveAddress.
    Address,
    // An address in the branch form (w0 bit 16) only; the call form reads none.
    BranchAddress,
    // A NUL-terminated name (a resource path, a source file name), which may
    // start at any byte: its handler checks it as a name.
    Text,
};

// One slot of an opcode table. A slot without a command has a null name and
// the unknown-command handler, so dispatch never meets a hole.
struct GfxOpcodeEntry {
    const char* name;
    GfxHandler handler;
    GfxOperand operand;
};
using GfxOpcodeTable = std::array<GfxOpcodeEntry, 256>;

// The table dispatch reads under a microcode: the extended commands, then the
// rasteriser commands, then the microcode's own, merged once at start-up.
// Numbers above 5 get the extended and rasteriser commands and the two
// end-of-list commands.
const GfxOpcodeTable& GfxDispatchTable(uint32_t ucode);

} // namespace Fast
