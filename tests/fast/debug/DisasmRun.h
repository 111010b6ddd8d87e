#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fast/debug/DlDisasm.h"
#include "vorn/fast/F3DGfx.h"

// Runs the disassembler with the F3DEX2 target over commands as the
// debugger window hands them over: the low 32 bits of each command's two
// words form one 8-byte packet.
namespace DisasmTest {

struct Run {
    std::string text;
    int result;
};

// The packets of `list` as big-endian bytes (byte order 0).
std::vector<uint8_t> BigEndianPackets(const std::vector<Fast::F3DGfx>& list);

// Sets the state back to its start, switches on `options`, and runs once
// over `bytes` with a zero-filled output of `outputSize` bytes.
Run Disassemble(const std::vector<uint8_t>& bytes, std::initializer_list<int> options = {}, size_t outputSize = 4096);
Run Disassemble(const std::vector<Fast::F3DGfx>& list, std::initializer_list<int> options = {});

} // namespace DisasmTest
