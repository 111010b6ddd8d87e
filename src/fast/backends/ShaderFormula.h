#pragma once

#include <string>

#include "vitrel/Value.h"

// The combiner formula both shading languages write for one channel of one
// cycle: the text behind the templates' append_formula.
namespace Fast::ShaderFormula {

// The words in which HLSL and GLSL differ.
struct Language {
    const char* vec3;  // "float3(" / "vec3("
    const char* vec4;  // "float4(" / "vec4("
    const char* lerp;  // "lerp(" / "mix("
    const char* input; // an interpolated combiner input without its number
    const char* noise; // a noise value from 0 to 1
};

extern const Language kHlsl;
extern const Language kGlsl;

// The formula's flags, in the order the templates pass them.
struct Options {
    bool single;         // operand C is zero: the result is D
    bool multiply;       // B and D are zero: the result is A * C
    bool mix;            // B equals D: a blend of B and A by C
    bool withAlpha;      // the result has four components
    bool onlyAlpha;      // the alpha channel: a scalar result
    bool alphaInputs;    // the interpolated inputs carry alpha (four components)
    bool straightTexels; // false swaps texel 0 and texel 1 (the second cycle)
};

// The formula over the channel's four operands a, b, c, d (operand codes).
std::string Build(const Language& language, const int32_t operands[4], const Options& options);

// The host function behind append_formula(operands, single, multiply, mix,
// withAlpha, onlyAlpha, alphaInputs, straightTexels): operands an int view of
// one cycle's operands [channel][a..d], the rest flags (true only for the
// int 1). Fewer than eight arguments: SyntaxError "Invalid argument count";
// operands not an int view: std::bad_variant_access; an index outside the
// view: RuntimeError "Index out of bounds". Returns a new string value.
vitrel::Value* AppendFormula(const Language& language, const vitrel::HostArguments& arguments);

// The host function behind update_floats(n): adds the int n to the counter.
// No argument: SyntaxError "Invalid argument count"; n not an int:
// std::bad_variant_access. Returns null.
vitrel::Value* UpdateFloats(uint64_t& counter, const vitrel::HostArguments& arguments);

} // namespace Fast::ShaderFormula
