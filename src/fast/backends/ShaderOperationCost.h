#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fast/backends/ShaderArraySize.h"

// What a generated shader's operations cost to run, where its text says too
// little. A pushed program's vertices and pixels weigh its text a byte at a
// time, measured on the densest lines of sines and powers; a product of two
// 4x4 matrices is 112 multiplies and adds in the two bytes "m*", and
// `sin(sin(sin(` or `inverse(` pack more work into their bytes than any line
// that weight was measured on. A loop of such products over a million
// vertices held a frame three times as long as its text weighs.
namespace Fast::ShaderOperationCost {

using ShaderArraySize::Source;

// Work in operations: one operation is a multiply or an add of one
// component of 32 bits; one of 64 bits (doubles, 64-bit integers) is two. BM_StraightLineVertices of bench/RendererWork.cpp (llvmpipe,
// one thread): a product of two 4x4 matrices (128 operations) in a loop
// ~1.2 ns a vertex, of two of doubles the same; a sine of one component 570
// to 680 ps, some 70 operations' time: the weight of an operation
// (kWorkPerProgramOperation) is 16 ps, so a sine weighs 48 of them.
inline constexpr uint64_t kTranscendental = 48; // a sine, power, root... of one component
inline constexpr uint64_t kDivision = 4;        // a quotient or remainder of one component
// An integer's quotient or remainder: no vector unit divides integers, so
// the compiler divides each lane alone, ~1.8 ns a component of a vertex.
inline constexpr uint64_t kIntegerDivision = 128;
inline constexpr uint64_t kTextureRead = 64;    // one sample of a texture

// An operation of the text and its work: where glslang read it (line from
// 1, column as glslang counts) and how many operations it runs each time.
struct Site {
    size_t line = 0;
    size_t column = 0;
    uint64_t operations = 0;
};

// The operations of a shader that glslang parses, in the text's order,
// uncalled functions too (the driver compiles them); none when it does not
// parse (the checks refuse such a text).
std::vector<Site> Of(std::string_view text, Source source);

// The operations the text runs once through: each site once for each pass
// of the loops around it, calls inlined (ShaderInlineSize). Saturates at
// UINT64_MAX.
uint64_t Run(std::string_view text, Source source);

} // namespace Fast::ShaderOperationCost
