// Generating one combiner program's texts from its features with the
// runtime's own templates (f3d.k2a beside the program): the HLSL text, and
// the GLSL fragment and vertex shaders. This runs on every shader-cache miss,
// in the frame that first draws with the combiner.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "vorn/Context.h"
#include "vorn/fast/ColorCombiner.h"

namespace {

std::filesystem::path ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The widest program: both textures clamped on both axes, fog, grayscale,
// alpha, two cycles and seven inputs.
Fast::CCFeatures WorstCase() {
    Fast::CCFeatures f{};
    const int32_t cycles[2][2][4] = {{{8, 10, 1, 10}, {1, 2, 3, 4}}, {{13, 7, 6, 5}, {13, 0, 9, 11}}};
    for (int c = 0; c < 2; c++) {
        for (int ch = 0; ch < 2; ch++) {
            for (int k = 0; k < 4; k++) {
                f.c[c][ch][k] = cycles[c][ch][k];
            }
            f.do_single[c][ch] = f.c[c][ch][2] == 0;
            f.do_multiply[c][ch] = f.c[c][ch][1] == 0 && f.c[c][ch][3] == 0;
            f.do_mix[c][ch] = f.c[c][ch][1] == f.c[c][ch][3];
        }
    }
    f.opt_alpha = f.opt_fog = f.opt_grayscale = f.opt_2cyc = f.opt_noise = true;
    f.used_textures[0] = f.used_textures[1] = true;
    f.clamp[0][0] = f.clamp[0][1] = f.clamp[1][0] = f.clamp[1][1] = true;
    f.num_inputs = 7;
    f.shader_id = -1;
    return f;
}

class ShaderArchive : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override {
        if (Vorn::Context::GetRawInstance() != nullptr) {
            return;
        }
        auto* context = Vorn::Context::CreateUninitializedInstance("bench", "bench", "bench.json");
        context->InitResourceManager({(ProgramFolder() / "f3d.k2a").string()}, {}, 1, false);
    }
};

BENCHMARK_F(ShaderArchive, OneProgramTexts)(benchmark::State& state) {
    const Fast::CCFeatures features = WorstCase();
    size_t bytes = 0;
    for (auto _ : state) {
        uint64_t floats = 0;
        std::string hlsl = Fast::gfx_direct3d_common_build_shader(floats, features, false, true, false);
        std::string fragment = Fast::BuildGlslFragmentShader(features, Fast::FILTER_THREE_POINT, false);
        std::string vertex = Fast::BuildVsShader(features);
        bytes = hlsl.size() + fragment.size() + vertex.size();
        benchmark::DoNotOptimize(floats);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_REGISTER_F(ShaderArchive, OneProgramTexts)->Unit(benchmark::kMicrosecond);

} // namespace
