// Where a vertex stage puts its vertices: the interpreter's positions, held
// by the rule on glslang's tree, or anywhere.
#include <gtest/gtest.h>

#include <string>

#include "fast/backends/ShaderVertexPosition.h"

namespace VertexPositionTest {
namespace {

using Fast::ShaderArraySize::Source;

// One case for either test: a shader text and the answer Kept must give for it. The name appears
// only in the failure message.
struct Row {
    const char* name;
    std::string text;
    // True means x, y and w leave the stage as the input held them. False means only that this was
    // not established: a helper that does nothing but copy aVtxPos to gl_Position leaves the
    // position unchanged, yet its row expects false.
    bool kept;
};

// A GLSL vertex stage with a texture coordinate, at `version`.
std::string Glsl(const std::string& version, const std::string& declarations, const std::string& body) {
    // The version comes first because GLSL allows only blanks and comments ahead of #version, and
    // it must end in a newline or the first declaration would join the directive. Declarations
    // land at global scope before main, so the body can call helpers defined there. An empty body
    // still gives a complete stage, one that never sets gl_Position.
    return version + "in vec4 aVtxPos;\nin vec2 aTexCoord0;\nout vec2 vTexCoord0;\n" + declarations +
           "void main() {\n    vTexCoord0 = aTexCoord0;\n" + body + "}\n";
}

TEST(ShaderVertexPosition, AGlslStageKeepsThePositionOnlyWhenMainCopiesItWhole) {
    const std::string v130 = "#version 130\n";
    // The row that redeclares gl_PerVertex needs this one, since GLSL 1.30 has no interface
    // blocks.
    const std::string v410 = "#version 410\n";
    // In the gl_VertexID row, vertex 4 gives k = 4 - 1 * 3 = 1 and so the corner (3, -1); the
    // three corners (-1, -1), (3, -1) and (-1, 3) cover the whole window. Its aVtxPos * 1e-30 term
    // shows that merely using the input is not enough.
    const Row rows[] = {
        {"the runtime's own form", Glsl(v130, "", "    gl_Position = aVtxPos;\n"), true},
        {"GLSL 1.10's attributes", "attribute vec4 aVtxPos;\nvoid main() {\n    gl_Position = aVtxPos;\n}\n", true},
        {"the gl_PerVertex block, its depth moved after",
         Glsl(v410, "out gl_PerVertex { vec4 gl_Position; };\n",
              "    gl_Position = aVtxPos;\n    gl_Position.z = gl_Position.z * 0.5 + 0.25;\n"),
         true},
        {"a helper called before, and a return after",
         Glsl(v130, "float f(float x) { return x * 2.0; }\n",
              "    float d = f(aVtxPos.z);\n    gl_Position = aVtxPos;\n    if (d > 1.0) { return; }\n"),
         true},
        // The break that held the game at 0.1 frames a second: three
        // vertices at one point spread over the window.
        {"corners from gl_VertexID",
         Glsl(v130, "",
              "    int k = gl_VertexID - (gl_VertexID / 3) * 3;\n"
              "    gl_Position = vec4(k == 1 ? 3.0 : -1.0, k == 2 ? 3.0 : -1.0, 0.0, 1.0) + aVtxPos * 1e-30;\n"),
         false},
        {"corners from a texture coordinate",
         Glsl(v130, "", "    gl_Position = vec4(aTexCoord0 * 4.0 - 1.0, 0.0, 1.0);\n"), false},
        {"x and y scaled after", Glsl(v130, "", "    gl_Position = aVtxPos;\n    gl_Position.xy *= 2.0;\n"), false},
        {"w shrunk after", Glsl(v130, "", "    gl_Position = aVtxPos;\n    gl_Position.w = 0.01;\n"), false},
        {"a component chosen at run time",
         Glsl(v130, "uniform int u;\n", "    gl_Position = aVtxPos;\n    gl_Position[u] = 0.01;\n"), false},
        {"an out parameter",
         Glsl(v130, "void f(out vec4 p) { p = vec4(3.0); }\n", "    gl_Position = aVtxPos;\n    f(gl_Position);\n"),
         false},
        {"the whole position read", Glsl(v130, "", "    gl_Position = aVtxPos;\n    vTexCoord0 += gl_Position.xy;\n"),
         false},
        {"assigned only in a helper", Glsl(v130, "void place() { gl_Position = aVtxPos; }\n", "    place();\n"), false},
        {"assigned only in a branch", Glsl(v130, "", "    if (aTexCoord0.x > 0.5) { gl_Position = aVtxPos; }\n"),
         false},
        {"a return before", Glsl(v130, "", "    if (aTexCoord0.x > 0.5) { return; }\n    gl_Position = aVtxPos;\n"),
         false},
        {"never assigned", Glsl(v130, "", ""), false},
        {"a local of the input's name",
         Glsl(v130, "", "    vec4 aVtxPos = vec4(aTexCoord0, 0.0, 1.0);\n    gl_Position = aVtxPos;\n"), false},
        // A location of its own may alias another attribute's, whose values
        // it then reads.
        {"the input at a location of its own",
         "#version 410\nlayout(location = 1) in vec4 aVtxPos;\nlayout(location = 1) in vec2 aTexCoord0;\n"
         "void main() {\n    gl_Position = aVtxPos;\n}\n",
         false},
        {"a text glslang does not parse", Glsl(v130, "", "    gl_Position = aVtxPos\n"), false},
    };
    // A text that fails to parse also yields false, so a new row expecting false tests its named
    // rule only if its text parses.
    for (const Row& row : rows) {
        EXPECT_EQ(Fast::ShaderVertexPosition::Kept(row.text, Source::GlslVertex), row.kept) << row.name << "\n"
                                                                                            << row.text;
    }
}

// A Direct3D text of both stages, VSMain's body and any helpers given.
std::string Hlsl(const std::string& helpers, const std::string& body) {
    // Position is the second member of VSInput but the first of PSInput, so the two sit at
    // different indices. Helpers follow the structs because they may take a PSInput, as place
    // does. PSMain is there because a Direct3D text carries both stages.
    return "struct VSInput {\n    float2 uv0 : TEXCOORD0;\n    float4 position : POSITION;\n};\n"
           "struct PSInput {\n    float4 position : SV_POSITION;\n    float2 uv0 : TEXCOORD0;\n};\n" +
           helpers + "PSInput VSMain(VSInput v, uint id : SV_VertexID) {\n" + body +
           "}\nfloat4 PSMain(PSInput p) : SV_TARGET {\n    if (p.uv0.x < 0.0) discard;\n"
           "    return float4(p.uv0, 0.0, 1.0);\n}\n";
}

// Here the position leaves through a returned struct, so the struct that received the copy must
// itself be what VSMain returns. HLSL also lets the entry write to its own parameter, which a GLSL
// input forbids, hence the row that scales v.position before the copy.
TEST(ShaderVertexPosition, ADirect3DTextKeepsThePositionOnlyWhenVSMainCopiesItWhole) {
    // Stops short of the return so that a row can put statements before it, after it, or both.
    const std::string copy = "    PSInput result;\n    result.position = v.position;\n    result.uv0 = v.uv0;\n";
    // The last but one row returns the input untouched but as a bare float4, and expects false:
    // only the struct form is accepted.
    const Row rows[] = {
        {"the runtime's own form", Hlsl("", copy + "    return result;\n"), true},
        {"its depth moved after", Hlsl("", copy + "    result.position.z *= 0.5;\n    return result;\n"), true},
        {"corners from SV_VertexID",
         Hlsl("", "    PSInput result;\n    uint k = id % 3;\n"
                  "    result.position = float4(k == 1 ? 3.0 : -1.0, k == 2 ? 3.0 : -1.0, 0.0, 1.0);\n"
                  "    result.uv0 = v.uv0;\n    return result;\n"),
         false},
        {"the texture coordinate's member",
         Hlsl("", "    PSInput result;\n    result.position = float4(v.uv0 * 4.0 - 1.0, 0.0, 1.0);\n"
                  "    result.uv0 = v.uv0;\n    return result;\n"),
         false},
        {"x and y scaled after", Hlsl("", copy + "    result.position.xy *= 2.0;\n    return result;\n"), false},
        {"the input moved first", Hlsl("", "    v.position.xy *= 4.0;\n" + copy + "    return result;\n"), false},
        {"another struct returned",
         Hlsl("", copy + "    PSInput other = result;\n    other.position.x = 3.0;\n    return other;\n"), false},
        {"a helper given the result",
         Hlsl("void place(inout PSInput r) { r.position.x = 3.0; }\n",
              copy + "    place(result);\n    return result;\n"),
         false},
        {"a return before",
         Hlsl("", "    PSInput early;\n    if (id > 3) { return early; }\n" + copy + "    return result;\n"), false},
        {"the position returned alone",
         "float4 VSMain(float4 position : POSITION) : SV_POSITION {\n    return position;\n}\n", false},
        {"a text glslang does not parse", Hlsl("", copy + "    return result\n"), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Fast::ShaderVertexPosition::Kept(row.text, Source::Hlsl), row.kept) << row.name << "\n" << row.text;
    }
}

} // namespace
} // namespace VertexPositionTest
