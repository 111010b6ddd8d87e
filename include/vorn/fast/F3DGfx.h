#pragma once

#include <cstdint>

// One display-list command and the microcode that decodes it: the types an
// engine hands to the window every frame.
namespace Fast {

// One 16-byte graphics command. The opcode is bits 24-31 of `w0`; bits 0-23
// of `w0` and all of `w1` are operands. `w1` holds a 32-bit value, a host
// pointer, a pointer to a NUL-terminated text, or a segmented address (an odd
// value: segment in bits 24 and up, offset in bits 1-23). Commands of the
// two-command forms take their second half (a 64-bit path hash, a pointer
// pair) from the command that follows.
struct F3DGfx {
    uint64_t w0;
    uint64_t w1;
};
static_assert(sizeof(F3DGfx) == 16, "display lists are arrays of 16-byte commands");

} // namespace Fast

// The engines' name for a command.
using Gfx = Fast::F3DGfx;

// The microcode whose opcode table decodes the commands that are neither
// extended nor rasteriser commands. The `_alt` values behave exactly like the
// value before them. Any other number (a load-microcode command may carry
// one) leaves only the extended and rasteriser commands and the two
// end-of-list commands working.
enum UcodeHandlers : uint32_t {
    ucode_f3d = 0,
    ucode_f3d_alt = 1,
    ucode_f3dex = 2,
    ucode_f3dex_alt = 3,
    ucode_f3dex2 = 4,
    ucode_s2dex = 5,
    ucode_max = 6,
};
