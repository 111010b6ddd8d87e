#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a generated shader costs its compiler once every call is inlined. The
// GLSL and HLSL compilers inline each call to a function of the shader's own,
// so a text of a few hundred bytes whose functions each call the one below
// twice grows to 2^depth copies: far under the bound on shader text, yet
// minutes of compile time and gigabytes before the first frame. Macros that
// each use the one below twice grow the same way in the preprocessor.
namespace Fast::ShaderInlineSize {

// The size of a shader's text with its macros expanded and each call to one
// of its own functions replaced by that function's body, the bodies' own
// calls replaced too, in bytes of tokens (comments, white space and
// directives not counted). Calls from a function to itself, directly or
// through others, count nothing: the compilers refuse recursion on their
// own. The count saturates at SIZE_MAX.
struct Measure {
    size_t bytes = 0;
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
};
Measure Of(std::string_view text);

// Why the shader's inlined text is too large for a compiler to take in
// seconds (a line naming the costliest call, the size and the bound), or
// empty when it is within `limit` bytes.
std::string Check(std::string_view text, size_t limit);

} // namespace Fast::ShaderInlineSize
