/*
 * Times template generation with Google Benchmark in two cases: a realistic shader, and a loop
 * that runs until the processor's step bound stops it. The first case assembles a main template
 * that pulls in two included texts through a loader callback and calls a C++ function for its
 * combiner expressions. Texts and variables are built once before the timed loop, while each
 * iteration makes a new Processor, so its set-up and loading are part of the measured time. The
 * generated shader is only measured for size, never compiled.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>

#include "vitrel/Errors.h"
#include "vitrel/Processor.h"

namespace {

using namespace vitrel;

// A fragment-shader-like template of about 300 lines in all: a main file with
// conditions and loops over the combiner's views, and two included files.
const std::string kCommon = R"(@vitrel(type=include, name=common)

    // shared helpers
    @for(i in 0..2)
    @if(o_textures[i])
    uniform sampler2D uTex@{i};
    @if(o_masks[i])
    uniform sampler2D uTexMask@{i};
    @end
    @if(o_blend[i])
    uniform sampler2D uTexBlend@{i};
    @end
    @end
    @end
    float random(in vec3 value) {
        float random = dot(sin(value), vec3(12.9898, 78.233, 37.719));
        return fract(sin(random) * 143758.5453);
    }
    vec4 fromLinear(vec4 linearRGB) {
        bvec3 cutoff = lessThan(linearRGB.rgb, vec3(0.0031308));
        vec3 higher = vec3(1.055) * pow(linearRGB.rgb, vec3(1.0/2.4)) - vec3(0.055);
        vec3 lower = linearRGB.rgb * vec3(12.92);
        return vec4(mix(higher, lower, cutoff), linearRGB.a);
    }
)";

// Both branches define hookTexture2D with the same signature, so the stages in the main template
// call it the same way whichever filter is chosen.
const std::string kFilter = R"(@vitrel(type=include, name=filter)
    @if(o_three_point)
    #define TEX_OFFSET(off) texture(tex, texCoord - off / texSize)
    vec4 filter3point(in sampler2D tex, in vec2 texCoord, in vec2 texSize) {
        vec2 offset = fract(texCoord * texSize - vec2(0.5));
        offset -= step(1.0, offset.x + offset.y);
        vec4 c0 = TEX_OFFSET(offset);
        vec4 c1 = TEX_OFFSET(vec2(offset.x - sign(offset.x), offset.y));
        vec4 c2 = TEX_OFFSET(vec2(offset.x, offset.y - sign(offset.y)));
        return c0 + abs(offset.x) * (c1 - c0) + abs(offset.y) * (c2 - c0);
    }
    vec4 hookTexture2D(in sampler2D tex, in vec2 uv, in vec2 texSize) {
        return filter3point(tex, uv, texSize);
    }
    @else
    vec4 hookTexture2D(in sampler2D tex, in vec2 uv, in vec2 texSize) {
        return texture(tex, uv);
    }
    @end
)";

// Builds the main template: declarations, then 14 copies of a combiner stage, then the closing
// colour steps. The @ directives stay in the text for the processor to expand; only the stage
// number is filled in here.
std::string main_template() {
    std::string text = R"(@vitrel(type=fragment, name=default, version=1.0.0)

    #version 330 core
    @include("common")
    @include("filter")
    @for(i in 0..2)
    @if(o_textures[i])
    in vec2 vTexCoord@{i};
    @for(j in 0..2)
    @if(o_clamp[i][j])
    @if(j == 0)
    in float vTexClampS@{i};
    @else
    in float vTexClampT@{i};
    @end
    @end
    @end
    @end
    @end
    @if(o_fog)
    in vec4 vFog;
    @end
    @if(o_grayscale)
    in vec4 vGrayscaleColor;
    @end
    @for(i in 1..(o_inputs + 1))
    @if(o_alpha)
    in vec4 vInput@{i};
    @else
    in vec3 vInput@{i};
    @end
    @end
    out vec4 fragColor;
)";
    // The body of main, one block per combiner stage.
    text += "    void main() {\n";
    // The stage number ends each local name, because all stages share one main(). Stage 3 writes
    // texSize@{i}_3, which becomes texSize1_3 for i = 1.
    for (int stage = 0; stage < 14; stage++) {
        const std::string s = std::to_string(stage);
        text += R"(
        // stage )" +
                s + R"(
        @for(i in 0..2)
        @if(o_textures[i])
        vec2 texSize@{i}_)" +
                s + R"( = textureSize(uTex@{i}, 0);
        @if(o_clamp[i][0] || o_clamp[i][1])
        vec2 clamped@{i}_)" +
                s + R"( = clamp(vTexCoord@{i}, 0.5 / texSize@{i}_)" + s + R"(, vec2(vTexClampS@{i}, vTexClampT@{i}));
        @end
        vec4 texVal@{i}_)" +
                s + R"( = hookTexture2D(uTex@{i}, vTexCoord@{i}, texSize@{i}_)" + s + R"();
        @end
        @end
        @if(o_two_cycle == 0)
        vec4 texel_)" +
                s + R"( = vec4(@{formula(c[0][0][0], c[0][0][1], c[0][0][2], c[0][0][3], 0, o_alpha)}, 1.0);
        @else
        vec4 texel_)" +
                s + R"( = vec4(@{formula(c[1][0][0], c[1][0][1], c[1][0][2], c[1][0][3], 1, o_alpha)}, 1.0);
        @end
)";
    }
    // The sRGB conversion comes last, so fog and grayscale are mixed on the values before
    // encoding.
    text += R"(
        @if(o_fog)
        fragColor.rgb = mix(fragColor.rgb, vFog.rgb, vFog.a);
        @end
        @if(o_grayscale)
        float intensity = (fragColor.r + fragColor.g + fragColor.b) / 3.0;
        fragColor.rgb = mix(fragColor.rgb, intensity * vGrayscaleColor.rgb, vGrayscaleColor.a);
        @end
        @if(srgb_mode)
        fragColor = fromLinear(fragColor);
        @end
    }
)";
    return text;
}

// Serves the two names used by @include in the main template; any other path gives nullopt. Each
// hit returns a copy of the text, and that copy falls inside the timed work.
std::optional<std::string> load_include(const std::string& path) {
    if (path == "common") {
        return kCommon;
    }
    if (path == "filter") {
        return kFilter;
    }
    return std::nullopt;
}

// Stands in for the renderers' combiner formula: four operand items, a cycle
// and the alpha flag in, the formula text out.
Value* formula(VariableMap&, const HostArguments& arguments) {
    // The count covers the four operands plus the cycle and the alpha flag, though the last two
    // are not read below.
    if (argument_count(arguments) != 6) {
        throw SyntaxError("Invalid argument count");
    }
    static const char* kItems[] = {"vec3(0.0)",   "texVal0.rgb", "texVal1.rgb", "vInput1.rgb",
                                   "vInput2.rgb", "vInput3.rgb", "vInput4.rgb", "vec3(1.0)"};
    std::string text = "(";
    for (int i = 0; i < 4; i++) {
        // The mask keeps the index inside the eight-entry table, so 9 picks entry 1. Operands 1,
        // 3, 5, 7 give "(texVal0.rgb - vInput1.rgb * vInput3.rgb - vec3(1.0))".
        text += kItems[std::get<int32_t>(*arguments[i]) & 7];
        text += i == 3 ? ")" : (i == 1 ? " * " : " - ");
    }
    return new Value(std::move(text));
}

void BM_VitrelGenerate(benchmark::State& state) {
    const std::string text = main_template();
    std::array<bool, 2> textures{true, true};
    std::array<bool, 4> clamp{true, false, true, true};
    std::array<bool, 2> masks{true, false};
    // The blend test is nested in the mask test: texture 0 has a mask but no blend, texture 1 a
    // blend but no mask, so neither uTexBlend uniform is written.
    std::array<bool, 2> blend{false, true};
    std::array<int32_t, 16> items{1, 2, 3, 4, 5, 6, 7, 0, 1, 3, 5, 7, 2, 4, 6, 0};
    VariableMap variables;
    // Each array is passed as a bare pointer with its dimensions, which must multiply to the
    // array's length: 2 x 2 for the 4 clamp flags, 2 x 2 x 4 for the 16 items.
    variables["o_textures"] = MTDArray<bool>(textures.data(), {2});
    variables["o_clamp"] = MTDArray<bool>(clamp.data(), {2, 2});
    variables["o_masks"] = MTDArray<bool>(masks.data(), {2});
    variables["o_blend"] = MTDArray<bool>(blend.data(), {2});
    variables["c"] = MTDArray<int32_t>(items.data(), {2, 2, 4});
    variables["o_fog"] = int32_t{1};
    variables["o_grayscale"] = int32_t{1};
    variables["o_alpha"] = int32_t{1};
    variables["o_inputs"] = int32_t{7};
    // Selects the @else branch in each stage, so formula gets its operands from c[1][0] and a
    // cycle argument of 1.
    variables["o_two_cycle"] = int32_t{1};
    variables["o_three_point"] = int32_t{1};
    variables["srgb_mode"] = int32_t{1};
    variables["formula"] = host_function<formula>();
    size_t lines = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // As a renderer does it: one processor per shader.
        Processor processor;
        processor.set_variables(variables);
        processor.load_template(text);
        processor.include_loader = load_include;
        const std::string shader = processor.generate();
        bytes += shader.size();
        // Keeps the compiler from dropping the result as unused.
        benchmark::DoNotOptimize(shader.data());
    }
    // Counts the newlines of the three source texts once, outside the timed loop, so
    // template_lines does not grow with the iterations.
    for (const std::string& t : {text, kCommon, kFilter}) {
        lines += static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
    }
    state.counters["template_lines"] = static_cast<double>(lines);
    // Bytes are summed over all iterations, so the reported rate is generated shader text per
    // second, not template text read.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_VitrelGenerate)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The time a template that never ends takes to reach the step bound: a
// million passes, each evaluating 20 expressions of 2,000 operands (minutes
// of work, and no output for the output bound to stop).
void BM_VitrelStepBound(benchmark::State& state) {
    std::string sum = "a";
    // Starts at 1 because "a" is already there: 1,999 additions make 2,000 operands.
    for (int i = 1; i < 2000; i++) {
        sum += " + a";
    }
    std::string text = "@vitrel(type=bench)\n@for(i in 0..1000000)\n";
    // One pass of the loop holds 20 x 2,000 = 40,000 operands, so the full million passes would
    // need 40 billion.
    for (int k = 0; k < 20; k++) {
        text += "@{x = " + sum + "}\n";
    }
    text += "@end\n";
    VariableMap variables;
    variables["a"] = int32_t{1};
    size_t steps = 0;
    for (auto _ : state) {
        Processor processor;
        processor.set_variables(variables);
        processor.load_template(text);
        try {
            processor.generate();
            // Reached only if generate() returns normally; the expected way out is the
            // RuntimeError caught below.
            state.SkipWithError("the template ended before the bound");
        } catch (const RuntimeError&) {
        }
        // Read after the exception, which is why the processor is declared outside the try. Each
        // iteration overwrites the value, so the counter shows the last run, not a sum.
        steps = processor.evaluation_steps();
    }
    state.counters["steps"] = static_cast<double>(steps);
}
// A fixed count of three replaces the library's own choice of iterations, as each one runs all the
// way to the bound.
BENCHMARK(BM_VitrelStepBound)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
