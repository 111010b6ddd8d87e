// Hands fuzzed text to the checks a pushed shader passes before any compiler
// sees it (its macros expanded within bounds, its calls inlined, its loops
// counted; then glslang's preprocessor, whose text is checked again, and
// glslang's parses for its arrays and divisions, and the count of its
// operations that weighs its pixels, and the check of where its vertex stage
// puts its vertices), as a custom template's
// output from an archive reaches them: each must end, within its own
// bounds, on any text, in the runtime's own process.
//
// Seeds: shader text with the macros, functions, loops and divisions the
// checks read.

#include "fuzz_harness/FuzzTarget.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "fast/backends/ShaderArraySize.h"
#include "fast/backends/ShaderInlineSize.h"
#include "fast/backends/ShaderOperationCost.h"
#include "fast/backends/ShaderVertexPosition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // As ShaderTemplate::Generate judges a pushed shader: the text as
    // written bounds what glslang's preprocessor may make of it.
    if (!Fast::ShaderInlineSize::Check(text, 65536, true).empty()) {
        return 0;
    }
    std::string preprocessed;
    try {
        preprocessed = Fast::ShaderArraySize::Preprocessed(text, Fast::ShaderArraySize::Source::GlslFragment);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (!Fast::ShaderInlineSize::Check(preprocessed, 65536, true).empty()) {
        return 0;
    }
    if (!Fast::ShaderArraySize::Check(preprocessed, Fast::ShaderArraySize::Source::GlslFragment, 1024).empty()) {
        return 0;
    }
    // A program the checks let through is weighed by its operations.
    Fast::ShaderOperationCost::Run(preprocessed, Fast::ShaderArraySize::Source::GlslFragment);
    // ... and, as a vertex stage or a Direct3D text, by where it puts its vertices.
    Fast::ShaderVertexPosition::Kept(preprocessed, Fast::ShaderArraySize::Source::GlslVertex);
    Fast::ShaderVertexPosition::Kept(preprocessed, Fast::ShaderArraySize::Source::Hlsl);
    return 0;
}

std::vector<std::string> FuzzSeeds() {
    return {
        "uniform sampler2D t;\nout vec4 color;\nfloat tap(float s) {\n  return texture(t, vec2(s)).r;\n}\n"
        "void main() {\n  float s = 0.0;\n  for (int k = 0; k < 9; k++) { s += tap(float(k) * 0.1); }\n"
        "  color = vec4(s);\n}\n",
        "#define N 4\n#if 1\n#define W(x) (x) = 0\n#else\n#define W(x) float q = x\n#endif\n"
        "void main() {\n  float s = 0.0;\n  for (uint k = 0u; k <= N; k += 2u) {\n"
        "    for (float j = 1.0; j > 0.0; j -= 0.25) { s += j; }\n    W(s);\n  }\n}\n",
        "#define A(x) x x\n#define B(x) A(A(x))\n#define CAT(a, b) a##b\n"
        "void CAT(ma, in)() {\n  int i = 0;\n  while (i < 3) { i++; }\n  do { i--; } while (i > 0);\n"
        "  B(i;)\n}\n",
        "float f(inout float v) { v += 1.0; return v; }\nvoid main() {\n  float s = 0.0;\n"
        "  for (int k = 0; k != 8; k += 2) { s = f(s) + float((k)); }\\\n  fo\\\nr (;;) {}\r}\r\n",
        "#version 130\n#line 40\nuniform int u;\nout vec4 c;\nint g(int a) { return a % 3; }\n"
        "void main() {\n  int m = u / (-0x10) + g(u) / ivec2(2, 3).x;\n  m /= 1 + u / (2 * u);\n"
        "  float a[4]; a[u] = float(m) / 2.0;\n  c = vec4(a[u + 1], float(__LINE__), 0.0, 1.0);\n}\n",
        "#version 410\nin vec4 aVtxPos;\nout gl_PerVertex { vec4 gl_Position; };\nvoid f(out vec4 p) { p = aVtxPos; }\n"
        "void main() {\n  gl_Position = aVtxPos;\n  gl_Position.z *= 0.5;\n  if (gl_VertexID > 2) { f(gl_Position); "
        "}\n}\n",
        "struct VSInput { float4 position : POSITION; float2 uv0 : TEXCOORD0; };\n"
        "struct PSInput { float4 position : SV_POSITION; float2 uv0 : TEXCOORD0; };\n"
        "PSInput VSMain(VSInput v) {\n  PSInput result;\n  result.position = v.position;\n  result.uv0 = v.uv0;\n"
        "  return result;\n}\nfloat4 PSMain(PSInput p) : SV_TARGET { return float4(p.uv0, 0, 1); }\n",
    };
}
