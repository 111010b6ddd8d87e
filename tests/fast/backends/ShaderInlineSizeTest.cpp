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

// Macros M1 ... MDEPTH, each the one below twice: 2^DEPTH copies of M0's
// body in a text of a few hundred bytes.
std::string MacroChain(int depth, const std::string& base = "(x * 1.01 + 0.5)") {
    std::string text = "#define M0 " + base + "\n";
    for (int i = 1; i <= depth; i++) {
        text +=
            "#define M" + std::to_string(i) + " (M" + std::to_string(i - 1) + " + M" + std::to_string(i - 1) + ")\n";
    }
    return text;
}

TEST(ShaderInlineSize, CountsEachMacroAsItsExpansion) {
    struct Case {
        const char* name;
        std::string text;
        size_t bytes;
        size_t uses; // each macro name looked up costs a byte more
    };
    // "float a() { return X; }" is 18 bytes of tokens with a one-byte X.
    const Case cases[] = {
        {"an object-like macro", "#define X (1 + 2)\nfloat a() { return X; }", 18 - 1 + 5, 1},
        {"a function-like macro takes its arguments", "#define TWICE(v) (v + v)\nfloat a() { return TWICE(3); }",
         18 - 1 + 5, 1},
        {"a continued definition", "#define X \\\n  (1 + \\\n 2)\nfloat a() { return X; }", 18 - 1 + 5, 1},
        {"a name followed by no arguments is no use of a function-like macro",
         "#define F(v) v v v\nfloat a() { return F; }", 18, 1},
        {"after #undef the name is itself", "#define X (1 + 2)\n#undef X\nfloat a() { return X; }", 18, 0},
        {"a macro naming itself stops there", "#define X X\nfloat a() { return X; }", 18, 1},
        {"of definitions in conditional branches, the costliest",
         "#ifdef A\n#define X 1\n#else\n#define X (1 + 2)\n#endif\nfloat a() { return X; }", 18 - 1 + 5, 1},
        {"a paste makes one token", "#define CAT(p, q) p##q\nfloat a() { return CAT(1, 2); }", 18 - 1 + 2, 1},
        {"an expansion ending in a function-like name takes the arguments that follow",
         "#define F(v) (v + v)\n#define G F\nfloat a() { return G(3); }", 18 - 1 + 5, 3},
        {"functions defined by a macro are inlined as any",
         "#define DEF(n) int n() { return 1; }\nDEF(a)\nint b() { return a() + a(); }", 16 + 22 + 2 * 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Of(c.text).bytes, c.bytes + c.uses);
    }
}

// Macro chains grow as their expansion, and past the expander's own bounds
// (output, steps, nesting) the count saturates with the macro named.
TEST(ShaderInlineSize, AMacroChainDoublesPerLevelAndStopsAtTheExpandersBounds) {
    const std::string use = "float a(float x) { return M%; }";
    const auto shader = [&](int depth, const std::string& base = "(x * 1.01 + 0.5)") {
        std::string text = MacroChain(depth, base) + use;
        text.replace(text.find('%'), 1, std::to_string(depth));
        return text;
    };
    const auto depth10 = Of(shader(10));
    EXPECT_GT(depth10.expandedBytes, size_t{1} << 13);
    EXPECT_LT(Of(shader(10)).expandedBytes * 19, Of(shader(11)).expandedBytes * 10);
    EXPECT_EQ(depth10.costliestMacro, "M10");
    const std::string why = Fast::ShaderInlineSize::Check(shader(10), 1000);
    EXPECT_NE(why.find("its macros, expanded as a compiler does, make "), std::string::npos) << why;
    EXPECT_NE(why.find("(costliest macro \"M10\"), over the 1000 bytes a shader may make"), std::string::npos) << why;
    struct Bomb {
        const char* name;
        std::string text;
    };
    std::string deep;
    std::string empty = "#define E0\n";
    for (int i = 0; i < 400; i++) {
        deep += "#define D" + std::to_string(i + 1) + " D" + std::to_string(i) + "\n";
        empty += "#define E" + std::to_string(i + 1) + " E" + std::to_string(i) + " E" + std::to_string(i) + "\n";
    }
    const Bomb bombs[] = {
        {"bytes: 2^40 copies", shader(40)},
        {"steps: 2^40 expansions that make nothing", empty + "float a() { return 1.0 E40; }"},
        {"nesting: 400 macros each naming the next", deep + "float a() { return D400; }"},
    };
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const auto measure = Of(bomb.text);
        EXPECT_EQ(measure.bytes, std::numeric_limits<size_t>::max());
        EXPECT_EQ(measure.expandedBytes, std::numeric_limits<size_t>::max());
        EXPECT_FALSE(measure.costliestMacro.empty());
        EXPECT_NE(Fast::ShaderInlineSize::Check(bomb.text, 65536)
                      .find("its macros, expanded as a compiler does, make "
                            "more than 65536 bytes"),
                  std::string::npos);
    }
    // Uses that make nothing, within the expander's bounds, count a byte
    // each: 2^17 of them cost Mesa's preprocessor a quarter of a second a
    // build, and a template builds once per combiner. 2^15 such uses (and
    // as many more nested) pass the bound.
    std::string quiet = "#define E0\n";
    for (int i = 1; i <= 15; i++) {
        quiet += "#define E" + std::to_string(i) + " E" + std::to_string(i - 1) + " E" + std::to_string(i - 1) + "\n";
    }
    quiet += "float a() { return 1.0 E15; }";
    const auto measure = Of(quiet);
    EXPECT_GT(measure.expandedBytes, size_t{1} << 16);
    EXPECT_LT(measure.expandedBytes, size_t{1} << 17);
    EXPECT_NE(Fast::ShaderInlineSize::Check(quiet, 65536).find("its macros, expanded as a compiler does, make "),
              std::string::npos);
}

class ShaderInlineBound : public ShaderTest::ArchiveFixture {
protected:
    void TearDown() override {
        Fast::SetCustomShaderLookup(nullptr);
        ArchiveFixture::TearDown();
    }
};

const char* BombLookup(int16_t id) {
    return id == 3 ? "mods/bomb" : id == 4 ? "mods/macros" : nullptr;
}

using ShaderTest::BuildFragment;
using ShaderTest::BuildHlsl;
using ShaderTest::BuildVertex;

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
// of template, and a chain of 20 macros (2^20 copies, 4 GB in Mesa's
// preprocessor) in 0.6 KB: refused by each builder, the custom one with its
// line, before the text reaches a compiler (these builds would not end
// otherwise).
TEST_F(ShaderInlineBound, EveryBuilderRefusesACustomTemplateWhoseCallsGrowPastTheBound) {
    struct Bomb {
        const char* path;
        int16_t id;
        std::string text;
        const char* reason;
        const char* costliest;
    };
    const Bomb bombs[] = {
        {"mods/bomb", 3, Chain(16) + "void main() { gl_FragColor = vec4(f16(1.0)); }\n",
         "its calls, inlined as a compiler does, make ", "(costliest call \"f16\")"},
        {"mods/macros", 4, MacroChain(20, "(1.01 + 0.5)") + "void main() { gl_FragColor = vec4(M20); }\n",
         "its macros, expanded as a compiler does, make ", "(costliest macro \"M20\")"},
    };
    std::vector<std::pair<std::string, std::string>> templates;
    for (const Bomb& bomb : bombs) {
        templates.emplace_back(std::string(bomb.path) + ".glsl", "@vitrel(type=glsl)\n" + bomb.text);
        templates.emplace_back(std::string(bomb.path) + ".hlsl", "@vitrel(type=hlsl)\n" + bomb.text);
    }
    OpenArchives(templates);
    Fast::SetCustomShaderLookup(BombLookup);
    for (const Bomb& bomb : bombs) {
        for (const Builder& builder : kBuilders) {
            SCOPED_TRACE(std::string(bomb.path) + " " + builder.name);
            Fast::CCFeatures features = ShaderTest::FeaturesFrom(0, 0);
            features.shader_id = bomb.id;
            LogCapture log;
            EXPECT_THROW(builder.build(features), std::runtime_error);
            EXPECT_TRUE(log.Contains(bomb.reason)) << log.Text();
            EXPECT_TRUE(log.Contains(std::string(bomb.costliest) +
                                     ", over the 65536 bytes a shader may make; the pushed shader is skipped and "
                                     "the default shader draws"))
                << log.Text();
            // The default template still builds for the same features.
            const Fast::ShaderTemplate::DefaultTemplatesOnly defaults;
            EXPECT_NO_THROW(builder.build(features));
        }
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
