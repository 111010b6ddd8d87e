// Hands fuzzed text to the check a pushed shader passes before any compiler
// sees it (its macros expanded within bounds, its calls inlined, its loops
// counted), as a custom template's output from an archive reaches it: the
// check must end, within its own bounds, on any text.
//
// Seeds: shader text with the macros, functions and loops the check reads.

#include "fuzz_harness/FuzzTarget.h"

#include <string_view>

#include "fast/backends/ShaderInlineSize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Fast::ShaderInlineSize::Check(text, 65536, true);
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
    };
}
