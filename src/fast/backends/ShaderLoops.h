#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fast/backends/ShaderToken.h"

// The loops of a generated shader, and how many passes each makes. Every
// pass of a loop runs its body again at each pixel, and llvmpipe stops a
// loop only after 65,535 passes: a loop of a few bytes whose count no
// constant bounds holds a frame for seconds or minutes, and a body of 1,200
// steps (61 KB of template) held the first frame six minutes. A loop counted
// by constants costs what its body unrolled by its count costs, which the
// inlined size of the shader then counts.
namespace Fast::ShaderLoops {

using ShaderInlineSize::Alternatives;
using ShaderInlineSize::Token;

struct Loop {
    // The token of "for", "while" or "do".
    size_t keyword = 0;
    // The body's tokens: [bodyBegin, bodyEnd).
    size_t bodyBegin = 0;
    size_t bodyEnd = 0;
    // The passes of a loop that constants count (saturating at UINT64_MAX;
    // 0 when its condition fails at once), or 0 when nothing constant counts
    // them.
    uint64_t passes = 0;
    // Why nothing constant counts the passes; null when `passes` does.
    const char* uncounted = nullptr;
};

// Every loop of the shader's tokens (macros expanded), by `keyword`, so a
// loop comes before the loops its body holds. A `for` loop is counted when
// it has the plain form "for (T i = A; i < B; i++)", declaring its counter,
// with A, B and the step number literals (any of <, <=, >, >= and != in
// either order, ++, --, +=, -= or "i = i + C" as the step), no token of its
// header is unsure (Token::unsure), and its body changes nothing of `i`,
// written bare, in parentheses or through a swizzle ("(i) = 0", "i.x++"),
// nor passes it to a function when the shader has out or inout parameters;
// `break`, `continue` and `return` may end it sooner. Any other loop, and a
// loop whose text ends before its body does, is uncounted.
std::vector<Loop> Find(std::span<const Token> tokens);

} // namespace Fast::ShaderLoops
