#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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
// component of 32 bits; one of 64 bits (doubles, 64-bit integers) is two.
// BM_StraightLineVertices and BM_StraightLinePixels of bench/RendererWork.cpp
// (llvmpipe, one thread), in a counted loop: a product of two 4x4 matrices
// (128 operations) ~1.2 ns a vertex and ~1.6 ns a pixel, of doubles the
// same; a sine of one component 570 to 680 ps, straight or nested; an
// unsigned integer's quotient ~1.8 ns; a texture read ~2 ns. The weight of an
// operation (kWorkPerProgramOperation) is 24 ps.
inline constexpr uint64_t kTranscendental = 32; // a sine, power, root... of one component
inline constexpr uint64_t kDivision = 4;        // a float's quotient or remainder, a component
// An integer's quotient or remainder, a component: no vector unit divides
// integers, so the compiler divides each lane alone.
inline constexpr uint64_t kIntegerDivision = 96;
inline constexpr uint64_t kTextureRead = 96; // one sample of a texture
// A component of a struct or an array copied (a load and a store: no
// register holds them whole), and a component compared (two loads, the
// comparison, and its share of the answer). Kind 14 of
// BM_StraightLinePixels, two structs of 256 floats compared and swapped in a
// loop: 4 to 4.8 us a pixel for 93 passes (240,000 operations so counted,
// 17 to 20 ps each), 18 us for 372 passes.
inline constexpr uint64_t kAggregateCopy = 2;
inline constexpr uint64_t kComparison = 4;

// An operation of the text and its work: where glslang read it (line from
// 1, column as glslang counts) and how many operations it runs each time.
struct Site {
    size_t line = 0;
    size_t column = 0;
    uint64_t operations = 0;
};

// The operations of a shader that glslang parses, in the text's order,
// uncalled functions too (the driver compiles them), at the lines and
// columns of the text itself: "#line" directives, which would move them
// (out of the loops around them, say), are read as blank lines. None when
// glslang does not parse it.
std::optional<std::vector<Site>> Of(std::string_view text, Source source);

// The operations one run of the text's `entry` function makes: each site
// once for each pass of the loops around it, calls inlined
// (ShaderInlineSize); functions it never calls count nothing. GLSL's entry
// is "main"; an HLSL text holds "VSMain" and "PSMain". Saturates at
// UINT64_MAX, which is also the count of a text glslang does not parse:
// what cannot be counted weighs all there is.
uint64_t Run(std::string_view text, Source source, std::string_view entry = "main");

} // namespace Fast::ShaderOperationCost
