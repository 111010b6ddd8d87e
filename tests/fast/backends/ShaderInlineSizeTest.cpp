// The inlined size of generated shaders: the scan's reading of C-like shader
// text, and every builder refusing a template whose calls grow past the bound
// before any compiler sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <iterator>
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
    std::string unclosed = "#define RBF(x) x\n#if 0\n";
    for (int i = 0; i < 14000; i++) {
        unclosed += "RBF( ";
    }
    unclosed += "\n#endif\nfloat a() { return 1.0; }";
    // Function-like macros each calling the one below twice, the top one
    // reached through a name that makes it.
    std::string functions = "#define F0(v) (v * 1.01 + 0.5)\n#define G F40\n";
    for (int i = 1; i <= 40; i++) {
        functions += "#define F" + std::to_string(i) + "(v) (F" + std::to_string(i - 1) + "(v) + F" +
                     std::to_string(i - 1) + "(v))\n";
    }
    const Bomb bombs[] = {
        {"bytes: 2^40 copies", shader(40)},
        {"steps: 2^40 expansions that make nothing", empty + "float a() { return 1.0 E40; }"},
        {"nesting: 400 macros each naming the next", deep + "float a() { return D400; }"},
        // The preprocessor expands a use as the macro stands there.
        {"bytes: a chain redefined small after its use", shader(40) + "\n#undef M40\n#define M40 1.0\n"},
        {"bytes: a chain a rescan calls with a directive among its arguments",
         functions + "float a(float x) { return G(\n#define Z 1\nx); }"},
        // Each use reads the rest of the text for its arguments.
        {"reads: 14,000 argument lists that never close", unclosed},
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

// Bytes of tokens a text counts: its characters less the white space.
size_t TokenBytes(const std::string& text) {
    size_t bytes = 0;
    for (const char c : text) {
        bytes += c != ' ' && c != '\n' ? 1 : 0;
    }
    return bytes;
}

// A function whose second line is `loop` (a loop's header and body).
std::string WithLoop(const std::string& loop, const std::string& before = "") {
    return before + "float a(float s) {\n" + loop + "\nreturn s; }\n";
}

// A loop of constant start, bound and step weighs its body once a pass: the
// measure grows by the body (with the calls it makes) for each pass past
// the first, and names the loop among the shader's costliest.
TEST(ShaderInlineSize, CountsALoopsBodyOnceForEachPassItsConstantsCount) {
    struct Case {
        const char* header;
        uint64_t passes;
    };
    const Case cases[] = {
        {"for (int i = 0; i < 4; i++)", 4},
        {"for (int i = -4; i <= 4; ++i)", 9},
        {"for (uint i = 0u; i < 0x10u; i += 2u)", 8},
        {"for (int i = 10; i > 0; i--)", 10},
        {"for (int i = 9; i >= 1; i -= 2)", 5},
        {"for (float x = 0.0; x < 1.0; x += 0.25)", 4},
        {"for (int i = 0; 8 > i; i = i + 3)", 3},
        {"for (int i = 0; i != 12; i += 4)", 3},
        {"for (int i = 0; i < 1e+1; i++)", 10},
        {"for (highp int i = 010; i < 16; i++)", 8},
        // The compiler reads a float straight to 32 bits: 3.0000002 here.
        {"for (float x = 0.0; x < 3.00000011920928956078125; x += 1.0)", 4},
        {"[unroll] for (int i = 0; i < 3; i++)", 3},
        {"for (int i = 5; i < 5; i++)", 0},
    };
    const std::string bodies[] = {"{ s += 1.0; }", "s += 1.0;",
                                  "{ if (s > 2.0) break; if (s < 0.0) continue; s *= s; }", "{ s += sin(float(i)); }"};
    for (const Case& c : cases) {
        for (const std::string& body : bodies) {
            SCOPED_TRACE(std::string(c.header) + " " + body);
            const std::string text = WithLoop(std::string(c.header) + " " + body);
            const auto measure = Of(text);
            EXPECT_EQ(measure.onceBytes, TokenBytes(text));
            EXPECT_EQ(measure.bytes - measure.onceBytes, (std::max<uint64_t>(c.passes, 1) - 1) * TokenBytes(body));
            EXPECT_EQ(measure.uncountedLoop, nullptr) << measure.uncountedLoop;
            EXPECT_EQ(measure.costliestLoopLine, c.passes > 1 ? 2u : 0u);
            EXPECT_EQ(measure.costliestLoopPasses, c.passes > 1 ? c.passes : 0u);
        }
    }
    // A call in the body is inlined once a pass (a call inlines the callee's
    // tokens after its "{"); a bound from a macro counts as its expansion.
    const std::string g = "float g(float v) { return v * 2.0; }\n";
    EXPECT_EQ(Of(WithLoop("for (int i = 0; i < 4; i++) { s += g(s); }", g)).bytes,
              TokenBytes(WithLoop("{ s += g(s); }", g)) + TokenBytes("for(inti=0;i<4;i++)") +
                  4 * TokenBytes("return v * 2.0; }") + 3 * TokenBytes("{ s += g(s); }"));
    EXPECT_EQ(Of("#define TAPS 5\n" + WithLoop("for (int i = 0; i < TAPS; i++) s += 1.0;")).bytes,
              Of(WithLoop("for (int i = 0; i < 5; i++) s += 1.0;")).bytes + 1);
    // Nested loops multiply: 4 x 16 passes of the inner body against 4 x 10.
    const auto nested = [](int inner) {
        return Of(WithLoop("for (int i = 0; i < 4; i++) { for (int j = 0; j < " + std::to_string(inner) +
                           "; j++) { s += 1.0; } }"))
            .bytes;
    };
    EXPECT_EQ(nested(16) - nested(10), 4u * 6u * TokenBytes("{ s += 1.0; }"));
}

// Loops far past the bound: the loops make the excess, and the line names
// the costliest. Each loop alone, or the calls without the loops, stay in.
TEST(ShaderInlineSize, NestedLoopsPastTheBoundAreRefusedNamingTheCostliest) {
    const std::string nested =
        WithLoop("for (int i = 0; i < 100; i++) {\nfor (int j = 0; j < 100; j++) { s = fract(s * 1.618 + 0.318); }\n}");
    const auto measure = Of(nested);
    EXPECT_GT(measure.bytes, 100u * 100u * 20u);
    EXPECT_LT(measure.onceBytes, 200u);
    const std::string why = Fast::ShaderInlineSize::Check(nested, 65536);
    EXPECT_EQ(why, "its loops, unrolled by their counts as their passes run, make " + std::to_string(measure.bytes) +
                       " bytes of shader (costliest loop at line 2, 100 passes), over the 65536 bytes a shader may "
                       "make");
    EXPECT_EQ(Fast::ShaderInlineSize::Check(WithLoop("for (int j = 0; j < 100; j++) { s = fract(s * 1.618 + 0.318); }"),
                                            65536),
              "");
    // 2^64 passes saturate rather than wrap around.
    EXPECT_EQ(Of(WithLoop("for (int i = 0; i < 65536; i++) for (int j = 0; j < 65536; j++) for (int k = 0; k < "
                          "65536; k++) for (int l = 0; l < 65536; l++) s += 1.0;"))
                  .bytes,
              std::numeric_limits<size_t>::max());
}

// A loop whose passes no constant counts runs as long as its text says at
// every pixel (llvmpipe stops one after 65,535 passes): a pushed shader with
// one is refused with the loop's line; the runtime's own are not judged so.
TEST(ShaderInlineSize, ALoopNoConstantCountsIsRefusedInAPushedShaderWithItsLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* why;
        size_t line;
        const char* lineText;
    };
    const char* notPlain = "a for loop whose start, bound or step is not a number literal";
    const char* changed = "a for loop whose body changes its counter";
    const char* endless = "a for loop whose counter never reaches its bound";
    const char* outOfRange = "a for loop whose counter leaves the range of its type";
    const char* unsure = "a for loop whose header uses a macro a conditional group defines or undefines";
    const char* split = "a for loop a conditional group splits";
    const Case cases[] = {
        {"a bound from a uniform", WithLoop("for (int i = 0; i < 1000000 + frame_count; i++) { s = fract(s); }"),
         notPlain, 2, "for (int i = 0; i < 1000000 + frame_count; i++) { s = fract(s); }"},
        {"no bound", WithLoop("for (;;) { s += 1.0; }"), notPlain, 2, "for (;;) { s += 1.0; }"},
        {"while", WithLoop("while (s < 1.0) s += 0.1;"), "a while loop, whose passes no constant counts", 2,
         "while (s < 1.0) s += 0.1;"},
        {"do", WithLoop("do { s += 0.1; } while (s < 1.0);"), "a do loop, whose passes no constant counts", 2,
         "do { s += 0.1; } while (s < 1.0);"},
        {"the body steps the counter", WithLoop("for (int i = 0; i < 8; i++) { i += 2; }"), changed, 2,
         "for (int i = 0; i < 8; i++) { i += 2; }"},
        {"the body steps it in a nested statement",
         WithLoop("for (int i = 0; i < 8; i++)\nif (s > 0.5) s = float(i--);"), changed, 2,
         "for (int i = 0; i < 8; i++)"},
        {"a counter the loop does not declare", WithLoop("for (i = 0; i < 8; i++) {}", "int i;\n"), notPlain, 3,
         "for (i = 0; i < 8; i++) {}"},
        {"a counter passed to an inout parameter",
         WithLoop("for (int i = 0; i < 8; i++) back(i);", "void back(inout int k) { k -= 1; }\n"), changed, 3,
         "for (int i = 0; i < 8; i++) back(i);"},
        {"a step away from the bound", WithLoop("for (int i = 0; i < 8; i--) {}"), endless, 2,
         "for (int i = 0; i < 8; i--) {}"},
        {"a step past the bound of !=", WithLoop("for (int i = 0; i != 7; i += 2) {}"), endless, 2,
         "for (int i = 0; i != 7; i += 2) {}"},
        {"inside a counted loop", WithLoop("for (int i = 0; i < 4; i++) {\n  while (s < 1.0) s += 0.1;\n}"),
         "a while loop, whose passes no constant counts", 3, "while (s < 1.0) s += 0.1;"},
        {"after a case label", WithLoop("switch (int(s)) { case 0: for (;;) {} default: break; }"), notPlain, 2,
         "switch (int(s)) { case 0: for (;;) {} default: break; }"},
        {"from a macro", "#define FOREVER for (;;)\n" + WithLoop("FOREVER { s += 1.0; }"), notPlain, 1,
         "#define FOREVER for (;;)"},
        // The shader counts in 32 bits: a count the literals make in
        // unbounded numbers may wrap there, or never end.
        {"an int counter stepped past its type", WithLoop("for (int k = 2147483600; k < 2147483647; k += 100) {}"),
         outOfRange, 2, "for (int k = 2147483600; k < 2147483647; k += 100) {}"},
        {"a uint counter counted down to 0u", WithLoop("for (uint k = 3u; k >= 0u; k--) { if (s < -1.0) break; }"),
         outOfRange, 2, "for (uint k = 3u; k >= 0u; k--) { if (s < -1.0) break; }"},
        {"a literal past an int's range", WithLoop("for (int k = 0x80000000; k < 0; k++) {}"), outOfRange, 2,
         "for (int k = 0x80000000; k < 0; k++) {}"},
        {"a float step lost to rounding", WithLoop("for (float k = 16777216.0; k < 16777220.0; k += 1.0) {}"), endless,
         2, "for (float k = 16777216.0; k < 16777220.0; k += 1.0) {}"},
        {"a counter a built-in writes", WithLoop("for (float k = 0.0; k < 2.0; k += 1.0) { float f = modf(-1.0, k); }"),
         changed, 2, "for (float k = 0.0; k < 2.0; k += 1.0) { float f = modf(-1.0, k); }"},
        {"a counter of another type", WithLoop("for (double k = 0.0; k < 2.0; k += 1.0) {}"),
         "a for loop whose counter is not an int, uint or float", 2, "for (double k = 0.0; k < 2.0; k += 1.0) {}"},
        {"a body the text never ends", "float a(float s) {\nfor (int i = 0; i < 4; i++) {\nreturn s;\n",
         "a loop whose text ends before its body does", 2, "for (int i = 0; i < 4; i++) {"},
        // The compiler takes the definition its conditions choose.
        {"a bound from a conditional group",
         "#if 1\n#define N 1000000.0\n#else\n#define N 1.000000000000000000\n#endif\n" +
             WithLoop("for (float k = 0.0; k < N; k += 1.0) {}"),
         unsure, 7, "for (float k = 0.0; k < N; k += 1.0) {}"},
        {"a bound a conditional group redefines",
         "#define N 2\n#ifdef GL_ES\n#undef N\n#define N 1000000\n#endif\n" +
             WithLoop("for (int k = 0; k < N; k++) {}"),
         unsure, 7, "for (int k = 0; k < N; k++) {}"},
        {"a bound a conditional group may leave undefined",
         "#ifndef N\n#define N 2\n#endif\n" + WithLoop("for (int k = 0; k < N; k++) {}"), unsure, 5,
         "for (int k = 0; k < N; k++) {}"},
        // The counter written through parentheses or a swizzle (a scalar
        // takes one with GL_ARB_shading_language_420pack, and in HLSL).
        {"(k) = 0", WithLoop("for (int k = 0; k < 2; k++) { (k) = 0; }"), changed, 2,
         "for (int k = 0; k < 2; k++) { (k) = 0; }"},
        {"(k)-- after an if", WithLoop("for (int k = 0; k < 2; k++) { if (s > -1.0) (k)--; }"), changed, 2,
         "for (int k = 0; k < 2; k++) { if (s > -1.0) (k)--; }"},
        {"(k) = 0 as a loop's statement", WithLoop("for (int k = 0; k < 2; k++) for (int j = 0; j < 2; j++) (k) = 0;"),
         changed, 2, "for (int k = 0; k < 2; k++) for (int j = 0; j < 2; j++) (k) = 0;"},
        {"--(k)", WithLoop("for (int k = 0; k < 2; k++) { --(k); }"), changed, 2,
         "for (int k = 0; k < 2; k++) { --(k); }"},
        {"((k))++ after else", WithLoop("for (int k = 0; k < 2; k++) { if (s > 0.0) s = 1.0; else ((k))++; }"), changed,
         2, "for (int k = 0; k < 2; k++) { if (s > 0.0) s = 1.0; else ((k))++; }"},
        {"k.x = 0", WithLoop("for (int k = 0; k < 2; k++) { k.x = 0; }"), changed, 2,
         "for (int k = 0; k < 2; k++) { k.x = 0; }"},
        {"(k).r += 1", WithLoop("for (int k = 0; k < 2; k++) { (k).r += 1; }"), changed, 2,
         "for (int k = 0; k < 2; k++) { (k).r += 1; }"},
        // A macro with several definitions writes the counter if any of
        // them may, the one its conditions choose, or one standing where the
        // text around its use writes it.
        {"a write from the shorter of two definitions",
         "#if 1\n#define W k = 0\n#else\n#define W float zzzzzzzzzzzz = 1.0\n#endif\n" +
             WithLoop("for (int k = 0; k < 2; k++) { W; }"),
         changed, 7, "for (int k = 0; k < 2; k++) { W; }"},
        {"a write a chosen definition names through another macro",
         "#define W0 k = 0\n#if 1\n#define W W0\n#else\n#define W float zzzzzzzzzzzz = 1.0\n#endif\n" +
             WithLoop("for (int k = 0; k < 2; k++) { W; }"),
         changed, 8, "for (int k = 0; k < 2; k++) { W; }"},
        {"a counter a shorter definition names where the text writes it",
         "#if 1\n#define P (k)\n#else\n#define P float(zzzzzzzzzzzz)\n#endif\n" +
             WithLoop("for (int k = 0; k < 2; k++) { P = 0; }"),
         changed, 7, "for (int k = 0; k < 2; k++) { P = 0; }"},
        // Text a conditional group leaves out may end the body elsewhere
        // than the compiler's.
        {"a body a dead group ends", WithLoop("for (int k = 0; k < 2; k++)\n#if 0\n;\n#endif\n{ k = 0; }"), split, 2,
         "for (int k = 0; k < 2; k++)"},
        {"a group inside the body", WithLoop("for (int k = 0; k < 2; k++) {\n#if 0\n}\n#endif\nk = 0; }"), split, 2,
         "for (int k = 0; k < 2; k++) {"},
        {"a group behind a macro use in the body",
         "#define X(a) a\n" + WithLoop("for (int k = 0; k < 2; k++)\n#if 1\nX({ k = 0; })\n#endif\n"), split, 3,
         "for (int k = 0; k < 2; k++)"},
        // A statement that holds braces: a struct declared, an initialiser.
        {"a struct declared as the body",
         WithLoop("for (int k = 0; k < 2; k++) struct S { float f; } q = S(float(k = 0));"), changed, 2,
         "for (int k = 0; k < 2; k++) struct S { float f; } q = S(float(k = 0));"},
        {"k. x = 0", WithLoop("for (int k = 0; k < 2; k++) { k. /* x */ x = 0; }"), changed, 2,
         "for (int k = 0; k < 2; k++) { k. /* x */ x = 0; }"},
        // Numbers as the GPU holds them.
        {"a step a GPU flushes to zero", WithLoop("for (float k = 0.0; k < 1.2e-38; k += 1.0e-38) {}"),
         "a for loop whose float counter passes numbers a GPU may flush to zero", 2,
         "for (float k = 0.0; k < 1.2e-38; k += 1.0e-38) {}"},
        {"an int bound past its type", WithLoop("for (int k = 2147483646; k > 4294967295; k--) {}"), outOfRange, 2,
         "for (int k = 2147483646; k > 4294967295; k--) {}"},
        {"a double bound", WithLoop("for (float k = 16777214.0; k < 16777217.0lf; k += 1.0) {}"), notPlain, 2,
         "for (float k = 16777214.0; k < 16777217.0lf; k += 1.0) {}"},
        {"an int counter against a uint bound", WithLoop("for (int k = 1; k >= 0u; k--) {}"), notPlain, 2,
         "for (int k = 1; k >= 0u; k--) {}"},
        {"a float bound an int counter's float cannot hold",
         WithLoop("for (int k = 2147483583; k <= 2147483583.0; k++) {}"), notPlain, 2,
         "for (int k = 2147483583; k <= 2147483583.0; k++) {}"},
        // A backslash ending a line joins it to the next, inside a word too.
        {"a keyword split by a continued line", WithLoop("fo\\\nr (;;) { s += 1.0; }"), notPlain, 2,
         "for (;;) { s += 1.0; }"},
        {"a while split by a continued line", WithLoop("whi\\\r\nle (s < 1.0) s += 0.1;"),
         "a while loop, whose passes no constant counts", 2, "while (s < 1.0) s += 0.1;"},
        {"a step split by a continued line", WithLoop("for (int k = 0; k < 8; k++) { k\\\n++; }"), changed, 2,
         "for (int k = 0; k < 8; k++) { k++; }"},
        {"a comment continued over the loop's line", WithLoop("// note \\\n/*\nwhile (s < 1.0) s += 0.1; // */"),
         "a while loop, whose passes no constant counts", 4, "while (s < 1.0) s += 0.1; // */"},
        // A lone "\r" ends a line as "\n" does.
        {"a loop after a comment ended by a carriage return", WithLoop("// note\rwhile (s < 1.0) s += 0.1;"),
         "a while loop, whose passes no constant counts", 3, "while (s < 1.0) s += 0.1;"},
        {"a loop after a directive ended by a carriage return", "#define Q 1.0\r" + WithLoop("while (s < Q) s += 0.1;"),
         "a while loop, whose passes no constant counts", 3, "while (s < Q) s += 0.1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto measure = Of(c.text);
        ASSERT_NE(measure.uncountedLoop, nullptr);
        EXPECT_STREQ(measure.uncountedLoop, c.why);
        EXPECT_EQ(measure.uncountedLoopLine, c.line);
        EXPECT_EQ(Fast::ShaderInlineSize::Check(c.text, 65536, true),
                  std::string(c.why) + " at line " + std::to_string(c.line) + " of its shader, \"" + c.lineText +
                      "\": a loop runs its passes at every pixel, so a pushed shader's loops must count them with "
                      "constants");
        EXPECT_EQ(Fast::ShaderInlineSize::Check(c.text, 65536, false), "");
    }
    // Thousands of nested loops read without recursion.
    std::string deep;
    for (int i = 0; i < 9000; i++) {
        deep += "for (;;) if (s > 1.0) ";
    }
    const auto measure = Of(WithLoop(deep + "s += 1.0;"));
    EXPECT_STREQ(measure.uncountedLoop, notPlain);
    EXPECT_EQ(measure.uncountedLoopLine, 2u);
    // A counter read, not written, and macros defined once where the loop
    // uses them, keep the loop counted.
    const std::string reads[] = {
        WithLoop("for (int k = 0; k < 4; k++) { s += float(k); }"),
        WithLoop("for (int k = 0; k < 4; k++) { s += texture(t, vec2(k) * s).r; }"),
        WithLoop("for (int k = 0; k < 4; k++) { s += a[k] + float(k + 1) - float((k)) * 2.0; }"),
        WithLoop("for (int k = 0; k < 4; k++) { if ((k) == 1 || (k) <= 0) s += 1.0; }"),
        WithLoop("for (int k = 0; k < 4; k++) { s += back(k + 1); }", "float back(inout int k) { return 1.0; }\n"),
        "#ifdef GL_ES\n#define TEX texture2D\n#else\n#define TEX texture\n#endif\n" +
            WithLoop("for (int k = 0; k < 4; k++) { s += TEX(t, vec2(k)).r; }"),
        "#ifdef FANCY\n#define TAP(c) texture(t, vec2(c) * 0.5).r\n#else\n#define TAP(c) float(c) * 0.25\n#endif\n" +
            WithLoop("for (int k = 0; k < 4; k++) { s += TAP(k); }"),
        "#define N 1000000\n#undef N\n#define N 4\n" + WithLoop("for (int k = 0; k < N; k++) {}") +
            "#undef N\n#define N 1000000\n",
        "#define X 1.0\r\n" + WithLoop("for (int k = 0; k < 4; \\\r\nk++) { s += X; }\r\n"),
        WithLoop("for (int k = 0; k < 4; k++) { struct S { float f; } q = S(float(k)); s += q.f; }"),
        WithLoop("for (int k = 0; k < 4; k++) s += 1.0;\n#ifdef X\ns += 2.0;\n#endif\n"),
    };
    for (const std::string& text : reads) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Of(text).uncountedLoop, nullptr) << Of(text).uncountedLoop;
        EXPECT_EQ(Fast::ShaderInlineSize::Check(text, 65536, true), "");
    }
    // A bound counts as the macro stands where the loop is, and digits a
    // continued line splits as one number.
    EXPECT_EQ(
        Of("#define N 1000000\n" + WithLoop("for (int k = 0; k < N; k++) { s += 1.0; }") + "#undef N\n#define N 1\n")
            .costliestLoopPasses,
        1000000u);
    EXPECT_EQ(Of(WithLoop("for (int k = 0; k < 1\\\n000000; k++) { s += 1.0; }")).costliestLoopPasses, 1000000u);
    // A loop's line is shown as a log line may hold it.
    EXPECT_NE(Fast::ShaderInlineSize::Check(WithLoop("while (s < 1.0) s += 0.1; // \x1b[2J"), 65536, true)
                  .find("s += 0.1; // \\x1B[2J\""),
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

const char* LoopLookup(int16_t id) {
    static constexpr const char* kPaths[] = {"mods/spin", "mods/nest", "mods/taps", "mods/hidden", "mods/arrayfn"};
    return id >= 5 && id < 5 + static_cast<int16_t>(std::size(kPaths)) ? kPaths[id - 5] : nullptr;
}

// The outside check's loop (a bound from a uniform: llvmpipe ran 65,535
// passes of it at every pixel, a first frame of minutes) and two nested
// constant loops whose unrolled bodies pass the bound: refused by each
// builder with the custom template's line. A loop of nine taps builds.
// Outside checks then hid a loop's function from the checks: a group both
// compilers skip closing one function and opening another around it (the
// checks read it preprocessed, as its compiler does), and a return type
// that is an array.
TEST_F(ShaderInlineBound, EveryBuilderRefusesACustomTemplateWhoseLoopsRunUncountedOrPastTheBound) {
    const std::string step = "acc = fract(acc * 1.618034 + 0.3183);";
    struct Case {
        const char* path;
        int16_t id;
        std::string text;
        std::string reason; // empty: the template builds
        std::string hlsl;   // the HLSL template's text; empty: `text`
    };
    const Case cases[] = {
        {"mods/spin", 5,
         "uniform int frame_count;\nvoid main() {\nfloat acc = 0.5;\n"
         "for (int i = 0; i < 1000000 + frame_count; i++) { " +
             step + " }\ngl_FragColor = vec4(acc);\n}\n",
         "a for loop whose start, bound or step is not a number literal at line 4 of its shader, \"for (int i = 0; "
         "i < 1000000 + frame_count; i++) { " +
             step +
             " }\": a loop runs its passes at every pixel, so a pushed shader's loops must count them with "
             "constants"},
        {"mods/nest", 6,
         "void main() {\nfloat acc = 0.5;\nfor (int j = 0; j < 64; j++) {\nfor (int i = 0; i < 64; i++) { " + step +
             " }\n}\ngl_FragColor = vec4(acc);\n}\n",
         "(costliest loop at line 3, 64 passes), over the 65536 bytes a shader may make"},
        {"mods/taps", 7,
         "@if(VERTEX_SHADER)\nattribute vec4 p;\nvoid main() {\nfloat acc = 0.0;\n"
         "for (int i = -4; i <= 4; i++) { acc += 1.0 / 9.0; }\ngl_Position = p * acc;\n}\n@else\n"
         "void main() {\nfloat acc = 0.0;\nfor (int i = -4; i <= 4; i++) { acc += 1.0 / 9.0; }\n"
         "gl_FragColor = vec4(acc);\n}\n@end\n",
         "",
         "float4 VSMain(float4 c : POSITION) : SV_Position { return c; }\n"
         "float4 PSMain(float4 c : SV_Position) : SV_Target {\nfloat acc = 0.0;\n"
         "for (int i = -4; i <= 4; i++) { acc += 1.0 / 9.0; }\nreturn c * acc; }\n"},
        {"mods/hidden", 8,
         "void f(inout float acc) { acc += 0.0;\n#if 0\n}\nvoid g(inout float acc) {\n#endif\n"
         "for (int k = 0; k < 100; k++) { " +
             step +
             " }\n}\nvoid main() {\nfloat acc = 0.5;\nfor (int j = 0; j < 200; j++) { f(acc); }\n"
             "gl_FragColor = vec4(acc);\n}\n",
         "200 passes), over the 65536 bytes a shader may make"},
        {"mods/arrayfn", 9,
         "#version 120\nfloat[1] f(float acc) { for (int k = 0; k < 100; k++) { " + step +
             " } return float[1](acc); }\nvoid main() {\nfloat acc = 0.5;\n"
             "for (int j = 0; j < 200; j++) { acc = f(acc)[0]; }\ngl_FragColor = vec4(acc);\n}\n",
         "200 passes), over the 65536 bytes a shader may make"},
    };
    std::vector<std::pair<std::string, std::string>> templates;
    for (const Case& c : cases) {
        templates.emplace_back(std::string(c.path) + ".glsl", "@vitrel(type=glsl)\n" + c.text);
        templates.emplace_back(std::string(c.path) + ".hlsl",
                               "@vitrel(type=hlsl)\n" + (c.hlsl.empty() ? c.text : c.hlsl));
    }
    OpenArchives(templates);
    Fast::SetCustomShaderLookup(LoopLookup);
    for (const Case& c : cases) {
        for (const Builder& builder : kBuilders) {
            SCOPED_TRACE(std::string(c.path) + " " + builder.name);
            Fast::CCFeatures features = ShaderTest::FeaturesFrom(0, 0);
            features.shader_id = c.id;
            LogCapture log;
            if (c.reason.empty()) {
                EXPECT_NO_THROW(builder.build(features));
                EXPECT_EQ(log.Text().find("[error]"), std::string::npos) << log.Text();
                continue;
            }
            EXPECT_THROW(builder.build(features), std::runtime_error);
            EXPECT_TRUE(log.Contains(c.reason + "; the pushed shader is skipped and the default shader draws"))
                << log.Text();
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

// A conditional group whose condition computes is refused in a pushed shader:
// glslang's preprocessor computes in 32 bits and Mesa's in 64, so the checks
// here and the driver would read different shaders ("(65536 * 65536) == 0"
// chose a divisor of 1 here and of -1 there, which stopped the program).
// Names, "defined", small decimal numbers, comparisons and logic stay.
TEST(ShaderInlineSize, AConditionThatComputesIsRefusedInAPushedShader) {
    const std::string main = "void main() {}\n";
    struct Case {
        const char* name;
        std::string text;
        size_t line; // 0 when the text stays
    };
    const Case cases[] = {
        {"a product", "#if (65536 * 65536) == 0\n#define D 1\n#else\n#define D (-1)\n#endif\n" + main, 1},
        {"a quotient", "#if ((-2147483647 - 1) * 65536 * 32768 * 2) / -1\n#endif\n" + main, 1},
        {"a shift", "#define S 1\n#elif 1 << 40\n#endif\n" + main, 2},
        {"through a macro", "#define B (65536 * 65536)\n#define C B\n#if C == 0\n#endif\n" + main, 3},
        {"a number past 2^31", "#if 4294967296 == 0\n#endif\n" + main, 1},
        {"a hexadecimal number", "#if 0x10\n#endif\n" + main, 1},
        // glslang defines it, Mesa does not.
        {"a compiler's own name", "#ifdef GL_GOOGLE_include_directive\n#endif\n" + main, 1},
        {"a compiler's own name in a condition",
         "#define Y 2\n#if Y == 2 && defined(GL_EXT_control_flow_attributes)\n#endif\n" + main, 2},
        {"names and logic",
         "#define Y 2\n#if defined(X) && (__VERSION__ >= 130 || !defined(GL_ES)) && Y == 2\n#endif\n#ifdef "
         "Z\n#endif\n" +
             main,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fast::ShaderInlineSize::Of(c.text).computedConditionLine, c.line);
        EXPECT_EQ(Fast::ShaderInlineSize::Check(c.text, 65536, true),
                  c.line == 0 ? std::string()
                              : "a conditional group whose condition computes or names a compiler's own macro "
                                "at line " +
                                    std::to_string(c.line) +
                                    " of its shader: its checks here and its driver may read it apart, and so read "
                                    "different shaders");
        EXPECT_EQ(Fast::ShaderInlineSize::Check(c.text, 65536, false), "");
    }
}
