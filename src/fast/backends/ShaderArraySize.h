#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the arrays a generated shader declares cost its compiler. Mesa's
// llvmpipe gives every element of an array indexed at run time its own
// storage and code, so a few bytes of text (`float big[16777216];`) take
// gigabytes and minutes before the first frame, far under the bound on
// shader text. An array nothing reads is dropped as dead code and costs
// nothing.
namespace Fast::ShaderArraySize {

// The languages and stages a template generates.
enum class Source {
    GlslVertex,
    GlslFragment,
    // One text holding both entry points (VSMain and PSMain).
    Hlsl,
};

struct Measure {
    // Whether glslang parsed the text; when not, `error` holds its first
    // error line and the counts are zero.
    bool parsed = false;
    std::string error;
    // The scalar components of every array the parsed shader keeps: globals,
    // uniforms, locals that are initialised or used, arrays of arrays
    // multiplied out, struct members that are arrays, arrays of structs with
    // every member counted; a vec4 element is four, a mat4 sixteen. Sizes
    // are after constant folding, so sizes from macros and constants count.
    // Saturates at UINT64_MAX.
    uint64_t components = 0;
    // The array that holds the most components, or empty when there is none.
    std::string largest;
    // A signed integer division or remainder a CPU renderer may trap on,
    // said as a reason; empty when there is none. The smallest int divided
    // by -1 overflows, and x86 stops the process for it: Mesa's constant
    // folding and llvmpipe's shaders alike ended the program so (a divisor
    // of 0 both guard). A division whose divisor is not a constant other
    // than -1 is one; so is a constant smallest int, which glslang makes of
    // such a division of constants, and a remainder of constants glslang
    // folded away (of the smallest int by -1 it makes 0).
    std::string trap;
};
Measure Of(std::string_view text, Source source);

// The most array components one generated shader may declare. On llvmpipe
// here (compile, link and first draw, arrays indexed at run time) each scalar
// component costs about 1 to 2 ms and 35 KB: float[1024] takes 1.2 s and 50 MB
// over the bare process, float[16384] 33 s and 570 MB, float[65536] 106 s and
// 2.2 GB; vec4[1024] (4096 components) 7.4 s. 1024 keeps a program within
// the second or so and the 64 KiB of text the template bound allows; the
// runtime's templates declare a few dozen (three uniform int[2] in GLSL, six
// texture records in HLSL).
inline constexpr uint64_t kMaxComponents = 1024;

// The text as glslang's preprocessor writes it: macros expanded, conditional
// groups chosen, comments and line splices gone, the directives a compiler
// still reads (#version, #extension, #pragma, #line) kept. A pushed shader's
// compiler is given this text, so its checks and its driver read one text:
// two preprocessors read the same directives apart (line numbers after
// #line or lone carriage returns, a comment ending in a backslash, the
// names each predefines), and a shader checked in one reading would run in
// the other. Throws std::runtime_error with glslang's first error when it
// does not preprocess (an #error, an include, a malformed directive).
std::string Preprocessed(std::string_view text, Source source);

// Why the shader cannot go to its compiler: glslang's first error when it
// does not parse the text (a driver may still take such a text, past the
// count of its arrays), or the line naming the largest array and the count
// past `limit`; empty when it may go.
std::string Check(std::string_view text, Source source, uint64_t limit);

} // namespace Fast::ShaderArraySize
