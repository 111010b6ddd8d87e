// The inlined size of generated shaders: the scan's reading of C-like shader
// text, and every builder refusing a template whose calls grow past the bound
// before any compiler sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ShaderTestSupport.h"
#include "fast/backends/ShaderInlineSize.h"
#include "fast/backends/ShaderTemplate.h"
#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "support/LogCapture.h"

// A namespace of its own: the test sources build in one batch.
namespace InlineSizeTest {
namespace {

using Fast::ShaderInlineSize::Of;

// Functions f1 ... fDEPTH, each calling the one below twice: a short text
// that a compiler inlines into 2^DEPTH copies of f0.
std::string Chain(int depth) {
    std::string text = "float f0(float x) { return sin(x) * 1.5 + x; }\n";
    for (int i = 1; i <= depth; i++) {
        text += "float f" + std::to_string(i) + "(float x) { return f" + std::to_string(i - 1) + "(x) + f" +
                std::to_string(i - 1) + "(x * 1.01); }\n";
    }
    return text;
}

TEST(ShaderInlineSize, CountsEachCallAsItsCalleesInlinedBody) {
    struct Case {
        const char* name;
        std::string text;
        size_t bytes;
        const char* costliest;
    };
    // Bytes of tokens: "int a() { return 1; }" is 16, of which its body (what a call
    // inlines) 9; "int b() { return a(); }" is 18.
    const Case cases[] = {
        {"no calls", "int a() { return 1; }", 16, ""},
        {"one call inlines the callee's body", "int a() { return 1; }\nint b() { return a(); }", 16 + 18 + 9, "a"},
        {"two calls, two copies", "int a() { return 1; }\nint b() { return a() + a(); }", 16 + 22 + 2 * 9, "a"},
        {"comments and directives count nothing",
         "#version 130\n#define X \\\n  a() + a()\n/* a() */ int a() { return 1; } // a()\nint b() { return a(); }",
         16 + 18 + 9, "a"},
        {"a member call is no call of the shader's function",
         "int Sample() { return 1; }\nint b() { return t.Sample(); }", 21 + 25, ""},
        {"an HLSL semantic after the parameters", "int a() { return 1; }\nfloat4 b() : SV_Target { return a(); }",
         16 + 31 + 9, "a"},
        {"overloads cost as the costliest",
         "int a(int x) { return x; }\nint a() { return a(1) + 2; }\nint b() { "
         "return a(); }",
         20 + 21 + 14 + 18 + 14, "a"},
        {"a recursive call adds one copy: the compiler refuses it", "int a() { return a(); }", 18 + 11, "a"},
        {"a struct body is no function", "struct S { int v; };\nint b() { return S(1).v; }", 15 + 21, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto measure = Of(c.text);
        EXPECT_EQ(measure.bytes, c.bytes);
        EXPECT_EQ(measure.costliest, c.costliest);
    }
}

TEST(ShaderInlineSize, AChainDoublesPerLevelAndSaturates) {
    const size_t depth10 = Of(Chain(10)).bytes;
    const size_t depth11 = Of(Chain(11)).bytes;
    EXPECT_GT(depth11 * 10, depth10 * 19);
    EXPECT_LT(depth11 * 10, depth10 * 21);
    EXPECT_EQ(Of(Chain(8)).costliest, "f7");
    // 2^100 copies do not wrap around.
    EXPECT_EQ(Of(Chain(100)).bytes, std::numeric_limits<size_t>::max());
    const std::string why = Fast::ShaderInlineSize::Check(Chain(100), 1000);
    EXPECT_EQ(why, "its calls, inlined as a compiler does, make more than 1000 bytes of shader (costliest call "
                   "\"f99\"), over the 1000 bytes a shader may make");
    EXPECT_EQ(Fast::ShaderInlineSize::Check(Chain(4), 2000), "");
}

class ShaderInlineBound : public ShaderTest::ArchiveFixture {
protected:
    void TearDown() override {
        Fast::SetCustomShaderLookup(nullptr);
        ArchiveFixture::TearDown();
    }
};

const char* BombLookup(int16_t id) {
    return id == 3 ? "mods/bomb" : nullptr;
}

void BuildHlsl(const Fast::CCFeatures& features) {
    uint64_t floats = 0;
    Fast::gfx_direct3d_common_build_shader(floats, features, false, false, false);
}
void BuildFragment(const Fast::CCFeatures& features) {
    Fast::BuildGlslFragmentShader(features, Fast::FILTER_THREE_POINT, false);
}
void BuildVertex(const Fast::CCFeatures& features) {
    Fast::BuildVsShader(features);
}

struct Builder {
    const char* name;
    void (*build)(const Fast::CCFeatures&);
    const char* defaultPath;
};
const Builder kBuilders[] = {
    {"hlsl", BuildHlsl, Fast::ShaderTemplate::kDirectXDefault},
    {"fragment", BuildFragment, Fast::ShaderTemplate::kOpenGLDefault},
    {"vertex", BuildVertex, Fast::ShaderTemplate::kOpenGLDefault},
};

// A chain of 16 levels (2^16 copies, minutes and gigabytes in Mesa) in 1.2 KB
// of template: refused by each builder, the custom one with its line, before
// the text reaches a compiler (these builds would not end otherwise).
TEST_F(ShaderInlineBound, EveryBuilderRefusesACustomTemplateWhoseCallsGrowPastTheBound) {
    const std::string bomb = Chain(16) + "void main() { gl_FragColor = vec4(f16(1.0)); }\n";
    OpenArchives(
        {{"mods/bomb.glsl", "@vitrel(type=glsl)\n" + bomb}, {"mods/bomb.hlsl", "@vitrel(type=hlsl)\n" + bomb}});
    Fast::SetCustomShaderLookup(BombLookup);
    for (const Builder& builder : kBuilders) {
        SCOPED_TRACE(builder.name);
        Fast::CCFeatures features = ShaderTest::FeaturesFrom(0, 0);
        features.shader_id = 3;
        LogCapture log;
        EXPECT_THROW(builder.build(features), std::runtime_error);
        EXPECT_TRUE(log.Contains("its calls, inlined as a compiler does, make ")) << log.Text();
        EXPECT_TRUE(log.Contains("(costliest call \"f16\"), over the 65536 bytes a shader may make; the pushed "
                                 "shader is skipped and the default shader draws"))
            << log.Text();
        // The default template still builds for the same features.
        const Fast::ShaderTemplate::DefaultTemplatesOnly defaults;
        EXPECT_NO_THROW(builder.build(features));
    }
}

// A default template that grows past the bound fails its build with the
// reason, as the window's start asks it to.
TEST_F(ShaderInlineBound, ADefaultTemplateWhoseCallsGrowPastTheBoundFails) {
    const std::string bomb = Chain(16) + "void main() { gl_FragColor = vec4(f16(1.0)); }\n";
    OpenArchives({{Fast::ShaderTemplate::kOpenGLDefault, "@vitrel(type=glsl)\n" + bomb},
                  {Fast::ShaderTemplate::kDirectXDefault, "@vitrel(type=hlsl)\n" + bomb}},
                 false);
    for (const Builder& builder : kBuilders) {
        SCOPED_TRACE(builder.name);
        LogCapture log;
        try {
            builder.build(ShaderTest::FeaturesFrom(0, 0));
            ADD_FAILURE() << "the default template must fail";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("(costliest call \"f16\")"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(log.Contains(std::string("[error] Shader template ") + builder.defaultPath + ": its calls"))
            << log.Text();
    }
}

} // namespace
} // namespace InlineSizeTest
