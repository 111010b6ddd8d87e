// The operations of a shader's text: what each costs as glslang types it,
// and how the inlined size counts them through loops and calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fast/backends/ShaderInlineSize.h"
#include "fast/backends/ShaderOperationCost.h"

namespace OperationCostTest {
namespace {

using Fast::ShaderArraySize::Source;
namespace Cost = Fast::ShaderOperationCost;

// The operations of a vertex shader's text, loops and calls counted.
uint64_t Operations(const std::string& text, Source source = Source::GlslVertex) {
    return Cost::Run(text, source);
}

std::string VertexMain(const std::string& declarations, const std::string& body) {
    return "#version 400\nin vec4 aVtxPos;\nuniform sampler2D tex;\n" + declarations +
           "void main() {\n    vec4 b = aVtxPos;\n    mat4 m = mat4(b, b.yzwx, b.zwxy, b.wxyz);\n" + body +
           "    gl_Position = b + m[0];\n}\n";
}

TEST(ShaderOperationCost, EachOperationWeighsItsWorkByItsTypes) {
    // The set-up both share: "b + m[0]" is four operations.
    const uint64_t base = Operations(VertexMain("", ""));
    struct Case {
        const char* body;
        uint64_t operations;
    };
    const Case cases[] = {
        {"    b = b + b;\n", 4},
        {"    m = m * m;\n", 2 * 16 * 4},
        {"    m *= m;\n", 2 * 16 * 4},
        {"    b = m * b;\n", 2 * 16},
        {"    b = b * m;\n", 2 * 16},
        {"    b = sin(b);\n", 4 * Cost::kTranscendental},
        {"    b = pow(b, b);\n", 4 * Cost::kTranscendental},
        {"    b = b / b.x;\n", 4 * Cost::kDivision},
        // Conversions run one operation a component.
        {"    uvec4 n = uvec4(b);\n    n = n / (n + 1u);\n", 4 + 4 + 4 * Cost::kIntegerDivision},
        {"    dmat4 d = dmat4(m);\n    d *= d;\n    b.x = float(d[0][0]);\n", 2 * (16 + 2 * 16 * 4 + 1)},
        {"    m = inverse(m);\n", 4 * 64 + 16 * Cost::kDivision},
        {"    b.x = determinant(m);\n", 64},
        {"    b = texture(tex, b.xy);\n", Cost::kTextureRead},
        {"    m = transpose(m);\n", 0},
        {"    b = vec4(b.x, b.y, 1.0, 0.0);\n", 0},
        // A choice of values selects each component.
        {"    b = b.x > 0.0 ? b : b.yzwx;\n", 1 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Operations(VertexMain("", c.body)) - base, c.operations);
    }
    // Structs and arrays move every component where they are copied,
    // compared or handed to a call; their members alone move nothing. S
    // holds 16 + 3 * 4 = 28 components.
    const std::string s = "struct S { mat4 a; vec4 v[3]; };\nuniform S u;\nuniform S w;\n"
                          "float first(S x) { return x.a[0][0]; }\n";
    const uint64_t structBase = Operations(VertexMain(s, ""));
    const Case aggregates[] = {
        {"    S c = u;\n    b.x = c.a[0][0];\n", Cost::kAggregateCopy * 28},
        {"    vec4 v[3] = u.v;\n    b = v[1];\n", Cost::kAggregateCopy * 12},
        {"    if (u == w) { b = b.yzwx; }\n", Cost::kComparison * 28},
        {"    if (u.v != w.v) { b = b.yzwx; }\n", Cost::kComparison * 12},
        {"    b.x = first(u);\n", Cost::kAggregateCopy * 28},
        {"    b.x = (b.x > 0.0 ? u : w).a[1][1];\n", 1 + 28},
        {"    S c = S(u.a, vec4[3](b, b, b));\n    b.x = c.a[0][0];\n", Cost::kAggregateCopy * (12 + 28 + 28)},
        {"    b.x = u.a[0][0] + w.v[2].y;\n", 1},
    };
    for (const Case& c : aggregates) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Operations(VertexMain(s, c.body)) - structBase, c.operations);
    }
}

// A loop's passes and a function's calls multiply the work they run, on the
// loop's line too, as they multiply its bytes.
TEST(ShaderOperationCost, LoopsAndCallsMultiplyTheirOperations) {
    const uint64_t base = Operations(VertexMain("", ""));
    constexpr uint64_t kProduct = 2 * 16 * 4;
    // The counter's compare and step run once a pass too, outside the body.
    const uint64_t loop = Operations(VertexMain("", "    for (int i = 0; i < 200; i++) { m = m*m*m; }\n")) - base;
    EXPECT_GE(loop, 200 * 2 * kProduct);
    EXPECT_LE(loop, 200 * 2 * kProduct + 2 * 200);
    const uint64_t nested =
        Operations(VertexMain("", "    for (int i = 0; i < 10; i++)\n        for (int j = 0; j < 20; j++)\n"
                                  "            m = m * m;\n")) -
        base;
    EXPECT_GE(nested, 200 * kProduct);
    EXPECT_LE(nested, 200 * kProduct + 2 * 220);
    const uint64_t called =
        Operations(VertexMain("mat4 square(mat4 x) { return x * x; }\n", "    m = square(square(square(m)));\n")) -
        base;
    EXPECT_EQ(called, 3 * kProduct);
    // A function main never calls runs at no vertex.
    const uint64_t uncalled =
        Operations(VertexMain("mat4 square(mat4 x) { return x * x; }\nmat4 unused(mat4 x) { return x * x * x; }\n",
                              "    m = square(m);\n")) -
        base;
    EXPECT_EQ(uncalled, kProduct);
    // A "#line" inside the loop renumbers what glslang reads after it, to
    // the shader's first lines or to none: the loop's passes still count.
    for (const char* directive : {"#line 1", "#line 0", "  #  line 1 2"}) {
        SCOPED_TRACE(directive);
        const uint64_t renumbered = Operations(VertexMain("", std::string("    for (int i = 0; i < 200; i++) {\n") +
                                                                  directive + "\n        m = m*m*m;\n    }\n")) -
                                    base;
        EXPECT_GE(renumbered, 200 * 2 * kProduct);
    }
}

// An HLSL text holds both stages: each entry counts what it runs.
TEST(ShaderOperationCost, ReadsTheHlslRoad) {
    const std::string text = "float4x4 m;\nfloat4 VSMain(float4 p : POSITION) : SV_Position {\n"
                             "    return mul(m, p);\n}\n"
                             "float4 PSMain(float4 p : SV_Position) : SV_Target {\n"
                             "    float4x4 n = mul(m, m);\n    return mul(n, p);\n}\n";
    const uint64_t vertex = Cost::Run(text, Source::Hlsl, "VSMain");
    const uint64_t pixel = Cost::Run(text, Source::Hlsl, "PSMain");
    EXPECT_GE(vertex, 2 * 16);
    EXPECT_LT(vertex, 2 * 16 * 4);
    EXPECT_GE(pixel, 2 * 16 * 4 + 2 * 16);
    EXPECT_LT(pixel, 2 * 16 * 4 + 2 * 2 * 16);
}

TEST(ShaderOperationCost, ATextGlslangDoesNotParseWeighsAllThereIs) {
    EXPECT_FALSE(Cost::Of("void main() { m = m * ; }\n", Source::GlslFragment));
    EXPECT_EQ(Cost::Run("void main() { m = m * ; }\n", Source::GlslFragment), UINT64_MAX);
}

} // namespace
} // namespace OperationCostTest
