#pragma once

#include <array>
#include <cstdint>

#include "vorn/fast/GfxCommands.h"

namespace Fast {

// One slot of an opcode table. A slot without a command has a null name and
// the unknown-command handler, so dispatch never meets a hole.
struct GfxOpcodeEntry {
    const char* name;
    GfxHandler handler;
};
using GfxOpcodeTable = std::array<GfxOpcodeEntry, 256>;

// The table dispatch reads under a microcode: the extended commands, then the
// rasteriser commands, then the microcode's own, merged once at start-up.
// Numbers above 5 get the extended and rasteriser commands and the two
// end-of-list commands.
const GfxOpcodeTable& GfxDispatchTable(uint32_t ucode);

} // namespace Fast
