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
// alpha, noise, two cycles and seven inputs.
Fast::CCFeatures WorstCase() {
    // Cycle 1: colour (texel 1 - texel 0) * input 1 + texel 1, alpha from
    // inputs 1-4; cycle 2: colour from combined and inputs 7, 6, 5.
    const uint64_t id0 = 0xA18Au | (0x4321u << 16) | (uint64_t{0x567D} << 32) | (uint64_t{0xB90D} << 48);
    const uint64_t id1 = Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_FOG | Fast::SHADER_OPT_NOISE |
                         Fast::SHADER_OPT_2CYC | Fast::SHADER_OPT_GRAYSCALE | Fast::SHADER_OPT_TEXEL0_CLAMP_S |
                         Fast::SHADER_OPT_TEXEL0_CLAMP_T | Fast::SHADER_OPT_TEXEL1_CLAMP_S |
                         Fast::SHADER_OPT_TEXEL1_CLAMP_T | (~uint64_t{0} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT);
    Fast::CCFeatures features{};
    gfx_cc_get_features(id0, id1, &features);
    return features;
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

BENCHMARK_DEFINE_F(ShaderArchive, OneProgramTexts)(benchmark::State& state) {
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
