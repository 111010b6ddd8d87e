/*
 * Checks the shader text that the combiner formula functions produce in HLSL and GLSL, and the
 * per-vertex float counters that the two update functions raise. The tests go through Call, which
 * lays out arguments as a template evaluation would and turns the returned value into a string. A
 * table drives the formula checks: its operands and flags become eight arguments, and the result
 * must match the expected text exactly. The remaining tests pass wrong counts, types and shapes
 * and expect exceptions, then check that each counter moves by itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fast/backends/ShaderTemplate.h"
#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "vitrel/Errors.h"

namespace {

using Fast::ShaderItem;
using HostFn = vitrel::Value* (*)(vitrel::VariableMap&, const vitrel::HostArguments&);

// The operand arrays are int32_t, the element type the formula functions are given, so each
// enumerator needs this explicit conversion.
constexpr int32_t I(ShaderItem item) {
    return static_cast<int32_t>(item);
}

// Calls a host function with the given argument values, as the evaluator
// does: a pointer per value, null for the rest.
std::string Call(HostFn function, std::vector<vitrel::Value> values) {
    // An empty table is enough here, since the functions under test get their inputs through the
    // arguments.
    vitrel::VariableMap table;
    vitrel::HostArguments arguments{};
    // Nothing compares the number of values with the number of slots, so a caller must not pass
    // more values than HostArguments holds.
    for (size_t i = 0; i < values.size(); i++) {
        // The pointers lead into the vector this function owns, which neither grows nor dies
        // before the call returns.
        arguments[i] = &values[i];
    }
    vitrel::Value* result = function(table, arguments);
    // A function that only has a side effect returns null; the marker keeps that apart from
    // returned text, and the counter test relies on it.
    if (result == nullptr) {
        return "(null)";
    }
    // The text is copied out before the delete because the returned value is heap-allocated and
    // belongs to the caller.
    std::string text = std::get<std::string>(*result);
    delete result;
    return text;
}

// One call of a formula function: the operand codes for both channels, the flags that choose the
// formula's shape, and the text it must return.
struct FormulaRow {
    const char* name;
    HostFn function;
    // Operands a, b, c and d of (a - b) * c + d. The multiply shape uses only a and c, the mix
    // shape reads b, a, c, and the single shape returns d alone.
    int32_t colour[4];
    // Read instead of the colour operands when the onlyAlpha flag is 1; an empty initialiser
    // leaves all four at 0.
    int32_t alpha[4];
    // single, multiply, mix, withAlpha, onlyAlpha, alphaInputs, straightTexels
    int32_t flags[7];
    // Compared character by character, so spacing and the form of number literals count as well.
    const char* expected;
};

TEST(ShaderFormula, OperandsAndFormulaShapes) {
    // The two functions take the same arguments and differ in the language they write, for example
    // input.input1 against vInput1 and float4 against vec4.
    const HostFn hlsl = Fast::vitrel_append_formula;
    const HostFn glsl = Fast::append_formula;
    const FormulaRow rows[] = {
        {"multiply: texel0 rgb times input 1 rgb",
         hlsl,
         {I(ShaderItem::Texel0), 0, I(ShaderItem::Input1), 0},
         {},
         {0, 1, 0, 0, 0, 1, 1},
         "texVal0.rgb * input.input1.rgb"},
        {"operand C texel 0 alpha stays a scalar",
         hlsl,
         {I(ShaderItem::Input1), 0, I(ShaderItem::Texel0Alpha), 0},
         {},
         {0, 1, 0, 0, 0, 0, 1},
         "input.input1 * texVal0.a"},
        {"texel 0 alpha elsewhere is spread over a vector",
         hlsl,
         {I(ShaderItem::Texel0Alpha), 0, I(ShaderItem::One), 0},
         {},
         {0, 1, 0, 1, 0, 1, 1},
         "float4(texVal0.a, texVal0.a, texVal0.a, texVal0.a) * float4(1.0, 1.0, 1.0, 1.0)"},
        {"second cycle swaps the texels",
         hlsl,
         {I(ShaderItem::Texel0), 0, I(ShaderItem::Texel1), 0},
         {},
         {0, 1, 0, 0, 0, 0, 0},
         "texVal1.rgb * texVal0.rgb"},
        {"mix opens with lerp in HLSL, operands b, a, c",
         hlsl,
         {I(ShaderItem::Texel0), I(ShaderItem::Input2), I(ShaderItem::Texel0Alpha), I(ShaderItem::Input2)},
         {},
         {0, 0, 1, 1, 0, 1, 1},
         "lerp(input.input2, texVal0, texVal0.a)"},
        {"mix opens with mix in GLSL",
         glsl,
         {I(ShaderItem::Texel0), I(ShaderItem::Input2), I(ShaderItem::Texel0Alpha), I(ShaderItem::Input2)},
         {},
         {0, 0, 1, 1, 0, 1, 1},
         "mix(vInput2, texVal0, texVal0.a)"},
        {"general formula",
         glsl,
         {I(ShaderItem::Combined), I(ShaderItem::Zero), I(ShaderItem::Input3), I(ShaderItem::Texel1)},
         {},
         {0, 0, 0, 0, 0, 1, 1},
         "(texel.rgb - vec3(0.0, 0.0, 0.0)) * vInput3.rgb + texVal1.rgb"},
        {"single wins over multiply and mix: the result is d",
         hlsl,
         {I(ShaderItem::Input1), 0, 0, I(ShaderItem::One)},
         {},
         {1, 1, 1, 0, 0, 1, 1},
         "float3(1.0, 1.0, 1.0)"},
        {"input 5 is zero in an HLSL colour",
         hlsl,
         {0, 0, 0, I(ShaderItem::Input5)},
         {},
         {1, 0, 0, 0, 0, 1, 1},
         "float3(0.0, 0.0, 0.0)"},
        {"input 5 is zero in an HLSL alpha", hlsl, {}, {0, 0, 0, I(ShaderItem::Input5)}, {1, 0, 0, 0, 1, 1, 1}, "0.0"},
        {"input 7 is zero in a GLSL colour too",
         glsl,
         {0, 0, 0, I(ShaderItem::Input7)},
         {},
         {1, 0, 0, 1, 0, 1, 1},
         "vec4(0.0, 0.0, 0.0, 0.0)"},
        {"inputs without alpha need no swizzle",
         hlsl,
         {0, 0, 0, I(ShaderItem::Input4)},
         {},
         {1, 0, 0, 0, 0, 0, 1},
         "input.input4"},
        {"inputs with the result's alpha need none either",
         glsl,
         {0, 0, 0, I(ShaderItem::Input4)},
         {},
         {1, 0, 0, 1, 0, 1, 1},
         "vInput4"},
        {"alpha channel operands",
         hlsl,
         {},
         {I(ShaderItem::Input2), I(ShaderItem::Combined), I(ShaderItem::Texel1), I(ShaderItem::One)},
         {0, 0, 0, 0, 1, 1, 0},
         "(input.input2.a - texel.a) * texVal0.a + 1.0"},
        {"alpha channel: texel alpha codes name the texel's alpha",
         glsl,
         {},
         {I(ShaderItem::Texel0Alpha), 0, I(ShaderItem::Texel1Alpha), 0},
         {0, 1, 0, 0, 1, 1, 1},
         "texVal0.a * texVal1.a"},
        {"colour noise is a vector of the noise",
         glsl,
         {0, 0, 0, I(ShaderItem::Noise)},
         {},
         {1, 0, 0, 0, 0, 0, 1},
         "vec3(((random(vec3(floor(gl_FragCoord.xy * noise_scale), float(frame_count))) + 1.0) / 2.0), "
         "((random(vec3(floor(gl_FragCoord.xy * noise_scale), float(frame_count))) + 1.0) / 2.0), "
         "((random(vec3(floor(gl_FragCoord.xy * noise_scale), float(frame_count))) + 1.0) / 2.0))"},
        {"alpha noise is the HLSL noise text",
         hlsl,
         {},
         {0, 0, 0, I(ShaderItem::Noise)},
         {1, 0, 0, 0, 1, 1, 1},
         "((random(float3(floor(screenSpace.xy * noise_scale), noise_frame)) + 1.0) / 2.0)"},
        {"a flag counts only as the int 1",
         hlsl,
         {I(ShaderItem::Input1), 0, I(ShaderItem::Input2), 0},
         {},
         {2, 1, 0, 0, 0, 0, 1},
         "input.input1 * input.input2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both channels sit in one contiguous block, colour in row 0 and alpha in row 1, so a
        // pointer to the first element and the dimensions 2 by 4 describe it.
        int32_t operands[2][4];
        std::copy(std::begin(row.colour), std::end(row.colour), operands[0]);
        std::copy(std::begin(row.alpha), std::end(row.alpha), operands[1]);
        // The array is given by pointer, so operands stays in scope until Call has returned.
        std::vector<vitrel::Value> values = {vitrel::MTDArray<int32_t>(&operands[0][0], {2, 4})};
        // The seven flags follow the array in the order of the row, which brings the count to the
        // eight arguments the functions require.
        for (int32_t flag : row.flags) {
            values.emplace_back(flag);
        }
        EXPECT_EQ(Call(row.function, values), row.expected);
    }
}

// Covers three kinds of bad call: too few arguments, an argument of the wrong type, and an array
// of the wrong shape.
TEST(ShaderFormula, BadArgumentsFail) {
    int32_t operands[2][4] = {};
    const vitrel::Value view = vitrel::MTDArray<int32_t>(&operands[0][0], {2, 4});
    // The same eight integers with one dimension instead of two, so a lookup by row and column
    // cannot succeed.
    const vitrel::Value flat = vitrel::MTDArray<int32_t>(&operands[0][0], {8});
    const vitrel::Value zero(int32_t{0});
    // Fewer than eight arguments would make the function read slots the
    // template never passed.
    EXPECT_THROW(
        {
            try {
                Call(Fast::vitrel_append_formula, {view, zero, zero, zero, zero, zero, zero});
            } catch (const vitrel::SyntaxError& e) {
                EXPECT_STREQ(e.what(), "Invalid argument count");
                // Rethrown so that the surrounding EXPECT_THROW still sees the exception after its
                // message has been compared.
                throw;
            }
        },
        vitrel::SyntaxError);
    // Eight arguments satisfy the count check, so the failure comes from the first one being an
    // integer rather than an array.
    EXPECT_THROW(Call(Fast::append_formula, {zero, zero, zero, zero, zero, zero, zero, zero}), std::bad_variant_access);
    EXPECT_THROW(
        {
            try {
                Call(Fast::append_formula, {flat, zero, zero, zero, zero, zero, zero, zero});
            } catch (const vitrel::RuntimeError& e) {
                EXPECT_STREQ(e.what(), "Index out of bounds");
                throw;
            }
        },
        vitrel::RuntimeError);
    EXPECT_THROW(Call(Fast::update_raw_floats, {}), vitrel::SyntaxError);
    // A float is not converted to the integer the function expects; the variant access throws.
    EXPECT_THROW(Call(Fast::update_opengl_floats, {vitrel::Value(1.0f)}), std::bad_variant_access);
}

TEST(ShaderFormula, UpdateFloatsAddsToItsOwnCounter) {
    // Both counters start at 4 rather than 0, so adding can be told from assigning: 4 + 3 + 3
    // gives 10 for Direct3D and 4 + 2 gives 6 for OpenGL. They are globals, so setting them also
    // removes whatever earlier tests left.
    Fast::gFloatsPerVertex = {4, 4};
    EXPECT_EQ(Call(Fast::update_raw_floats, {vitrel::Value(int32_t{3})}), "(null)");
    Call(Fast::update_raw_floats, {vitrel::Value(int32_t{3})});
    Call(Fast::update_opengl_floats, {vitrel::Value(int32_t{2})});
    EXPECT_EQ(Fast::gFloatsPerVertex.direct3d, 10u);
    EXPECT_EQ(Fast::gFloatsPerVertex.opengl, 6u);
}

} // namespace
