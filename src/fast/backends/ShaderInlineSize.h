#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fast/backends/ShaderOperationCost.h"

// What a generated shader costs its compiler once every call is inlined. The
// GLSL and HLSL compilers inline each call to a function of the shader's own,
// so a text of a few hundred bytes whose functions each call the one below
// twice grows to 2^depth copies: far under the bound on shader text, yet
// minutes of compile time and gigabytes before the first frame. Macros that
// each use the one below twice grow the same way in the preprocessor. A loop
// runs its body once a pass at every pixel: it weighs as its body unrolled
// by its count (ShaderLoops).
namespace Fast::ShaderInlineSize {

// The size of a shader's text with its macros expanded and each call to one
// of its own functions replaced by that function's body, the bodies' own
// calls replaced too, in bytes of tokens (comments, white space and
// directives not counted), each loop's body counted once a pass (at least
// once), nested loops multiplying. Calls from a function to itself, directly
// or through others, count nothing: the compilers refuse recursion on their
// own. A loop no constant counts weighs its body once. The count saturates
// at SIZE_MAX.
struct Measure {
    size_t bytes = 0;
    // The same with each loop's body counted once: what the calls and macros
    // make without the loops' passes.
    size_t onceBytes = 0;
    // The called function whose inlined body is the largest, or empty when
    // no call reaches one of the shader's functions.
    std::string costliest;
    // The tokens' bytes with the macros expanded, before any inlining. Both
    // counts add a byte for each macro use: the preprocessor's work.
    size_t expandedBytes = 0;
    // The macro used in the text whose expansion is the largest; or the one
    // whose expansion passed the expander's own bounds (1 MiB made while
    // expanding, 2^16 expansions, 256 nested), which saturates both counts.
    std::string costliestMacro;
    // The loop of more than one pass whose unrolled body (its calls inlined,
    // the loops it holds unrolled) weighs the most: its line in the text,
    // from 1, and its passes; 0 and 0 when there is none.
    size_t costliestLoopLine = 0;
    uint64_t costliestLoopPasses = 0;
    // The first loop whose passes no constant counts (ShaderLoops::Find):
    // why, its line in the text (0 when a macro's "##" made its keyword)
    // and that line's text, trimmed; null when every loop is counted.
    const char* uncountedLoop = nullptr;
    // The line (from 1) of the first "#if" or "#elif" whose condition
    // computes (arithmetic, shifts, large or non-decimal numbers, itself or
    // in the macros it names), which preprocessors of different widths read
    // apart; 0 when there is none.
    size_t computedConditionLine = 0;
    size_t uncountedLoopLine = 0;
    std::string uncountedLoopText;
    // The operations the text runs once through, as `bytes` counts its
    // bytes: each site of `Of`'s `operations` (ShaderOperationCost) once for
    // each pass of the loops around it, calls inlined. Saturates at
    // UINT64_MAX.
    uint64_t operations = 0;
};
// `operations`, when given, are the text's operations glslang found, by
// where it read them: each counts on the token at or before its place. With
// `entry`, the measure's `operations` are those one run of that function
// makes, the file scope's with them: a function it never calls runs at no
// vertex and no pixel. Without it, or when the text defines no function of
// that name, every function's body counts once beside its calls.
Measure Of(std::string_view text, std::span<const ShaderOperationCost::Site> operations = {},
           std::string_view entry = {});

// Why the shader's inlined text is too large for a compiler to take in
// seconds (a line naming the costliest call, or the costliest loop when the
// loops' passes make the excess, the size and the bound), or empty when it
// is within `limit` bytes. With `countedLoopsOnly`, also why a loop whose
// passes no constant counts may not run (a line naming it and its line).
std::string Check(std::string_view text, size_t limit, bool countedLoopsOnly = false);

} // namespace Fast::ShaderInlineSize
