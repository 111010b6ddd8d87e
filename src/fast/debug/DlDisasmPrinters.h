#pragma once

#include <cstdint>

#include "fast/debug/DlDisasm.h"

// The printers of the disassembler's argument types, and the tables of
// render modes and combine modes they name values by.
namespace Fast {

// The printers of the type codes 0 to 95, by type code.
const DlDisasmArgPrinter* dl_disasm_arg_printers();

// The F3DEX2 command name of a command number, or null.
const char* dl_disasm_command_name(uint32_t command);

// The geometry-mode flags by name, " | " between them; nothing for 0.
void dl_disasm_print_geometry_mode(uint32_t mode);
// The fields of the high other-mode word that `mask` or `word` touch, by
// name, then the word's bits outside every field.
void dl_disasm_print_othermode_hi(uint32_t word, uint32_t mask);
// The low other-mode word: alpha compare, depth source, render-mode flags
// and the two blender cycles (by render-mode name where one matches), each
// part only when `mask` asks for it or the word holds it.
void dl_disasm_print_othermode_lo(uint32_t word, uint32_t mask);

struct DlDisasmRenderMode {
    uint32_t value;
    const char* name;
};
// G_RM_ names: 45 pairs of a cycle-1 mode and its cycle-2 variant (entries
// 0 to 89), then five modes tried only when no pair matches.
constexpr int kDlDisasmRenderModeCount = 95;
constexpr int kDlDisasmRenderModePairs = 90;
extern const DlDisasmRenderMode kDlDisasmRenderModes[kDlDisasmRenderModeCount];

// One colour-combiner cycle: colour a, b, c, d (31 for zero) and alpha a, b,
// c, d (7 for zero).
struct DlDisasmCombineMode {
    uint8_t inputs[8];
    const char* name;
};
constexpr int kDlDisasmCombineModeCount = 57;
extern const DlDisasmCombineMode kDlDisasmCombineModes[kDlDisasmCombineModeCount];
// The index of the first combine mode with these eight inputs (colour inputs
// already folded to 31 where they mean zero), or -1.
int dl_disasm_find_combine_mode(const uint8_t inputs[8]);

} // namespace Fast
