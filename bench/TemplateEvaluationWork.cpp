// What a shader template's evaluation costs the frame that generates a
// program from it, in processor time: per evaluation step (the template
// language's own count) and per byte of output, which is trimmed into the
// shader text and measured for its inlined size before any compiler sees
// it. Each case is a template a list could push, run as the shader builders
// run one; the weights in ShaderTemplate.h are the highest of the cases.
// Read "step_time" and "byte_time" (seconds per step or byte).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "fast/backends/ShaderInlineSize.h"
#include "fast/backends/ShaderTemplate.h"
#include "vitrel/MTDArray.h"
#include "vitrel/Processor.h"

namespace {

// A generate as Fast::ShaderTemplate::Generate runs one: the shader text
// bound, the combiner's array views, the inlined-size judgement.
void Run(benchmark::State& state, const std::string& body) {
    static int32_t combiner[2][2][4] = {{{1, 2, 8, 10}, {3, 4, 9, 11}}, {{5, 6, 13, 10}, {7, 14, 13, 11}}};
    vitrel::VariableMap table;
    table["o_c"] = vitrel::MTDArray<int32_t>(&combiner[0][0][0], {2, 2, 4});
    table["o_alpha"] = vitrel::Value(int32_t{1});
    const std::string text = "@vitrel(type=glsl, name=bench)\n\n" + body;
    size_t steps = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        vitrel::Processor processor;
        processor.max_output_bytes = Fast::ShaderTemplate::kMaxShaderBytes;
        processor.set_variables(table);
        processor.load_template(text);
        try {
            std::string shader = processor.generate();
            benchmark::DoNotOptimize(Fast::ShaderInlineSize::Check(shader, Fast::ShaderTemplate::kMaxInlinedBytes));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        steps = processor.evaluation_steps();
        bytes = processor.output.size();
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["bytes"] = static_cast<double>(bytes);
    using C = benchmark::Counter;
    state.counters["step_time"] = C(static_cast<double>(steps), C::kIsIterationInvariantRate | C::kInvert);
    state.counters["byte_time"] = C(static_cast<double>(bytes), C::kIsIterationInvariantRate | C::kInvert);
}

// Long arithmetic expressions, a few bytes written a pass.
void BM_Arithmetic(benchmark::State& state) {
    Run(state, "@for(i in 0..5000)\n@{x = ((i + 3) * 7 - (i / 5)) - 11 + (i * i - 4) / 3 - ((i - 9) * (i + 1)) + "
               "(i * 2 - 1) * (i / 3 + 2) - (i + i + i + i) * 2}\n@end\n");
}
BENCHMARK(BM_Arithmetic)->Unit(benchmark::kMillisecond);

// Reads of the combiner's views and comparisons, the builders' own fare.
void BM_ArraysAndConditions(benchmark::State& state) {
    Run(state, "@for(i in 0..5000)\n@{x = o_c[1][1][3] == 11 && o_c[0][1][2] != i || o_alpha == 1 && "
               "!(o_c[1][0][1] == o_c[0][1][0])}\n@if(o_c[0][0][0] == 99)\nnever\n@end\n@end\n");
}
BENCHMARK(BM_ArraysAndConditions)->Unit(benchmark::kMillisecond);

// Nested loops and conditions that run many template nodes and write nothing.
void BM_NestedNodes(benchmark::State& state) {
    Run(state, "@for(i in 0..200)\n@for(j in 0..100)\n@if(i == j)\n@elseif(i == j + 1)\n@else\n@end\n@end\n@end\n");
}
BENCHMARK(BM_NestedNodes)->Unit(benchmark::kMillisecond);

// Template text that is parsed on every generate but never runs: lines of
// text, and lines of expressions.
void BM_UnrunText(benchmark::State& state) {
    std::string lines;
    for (int i = 0; i < 20000; i++) {
        lines += "float a = 1.0 + 2.0 * 3.0 - 4.0 / 5.0 + 6.0 * 7.0;\n@{x = 1 + 2 * 3}\n";
    }
    Run(state, "@if(0)\n" + lines + "@end\n");
    state.counters["template_bytes"] = static_cast<double>(lines.size());
    using C = benchmark::Counter;
    state.counters["template_byte_time"] =
        C(static_cast<double>(lines.size()), C::kIsIterationInvariantRate | C::kInvert);
}
BENCHMARK(BM_UnrunText)->Unit(benchmark::kMillisecond);

// Blank output up to the shader text bound: lines of spaces that trimming
// drops, and lines of tokens the inlined-size judgement reads.
void BM_BlankOutput(benchmark::State& state) {
    Run(state, "@for(i in 0..1000)\n" + std::string(60, ' ') + "\n@end\n");
}
BENCHMARK(BM_BlankOutput)->Unit(benchmark::kMillisecond);

void BM_TokenOutput(benchmark::State& state) {
    Run(state, "@for(i in 0..1000)\nfloat a@{i} = 1.0 + 2.0 * 3.0 - 4.0 / 5.0 + 6.0 * 7.0;\n@end\n");
}
BENCHMARK(BM_TokenOutput)->Unit(benchmark::kMillisecond);

} // namespace
