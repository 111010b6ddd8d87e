// How much of the template language's work bound the runtime's own shader
// templates use: each of the three programs (HLSL, GLSL vertex, GLSL
// fragment) of many combiner settings is generated from the built f3d.k2a
// with the variables the builders pass, and the most steps any one takes
// must stay a thousandfold below the bound, the longest text a quarter of
// the shader text bound, and the largest text once its calls are inlined a
// quarter of the bound on that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "ShaderTestSupport.h"
#include "fast/backends/ShaderInlineSize.h"
#include "fast/backends/ShaderTemplate.h"
#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "vitrel/Processor.h"

namespace {

class TemplateWork : public ShaderTest::ArchiveFixture {};

size_t gMostOutputBytes = 0;
size_t gMostInlinedBytes = 0;

size_t StepsOf(const char* path, const vitrel::VariableMap& table) {
    const auto text = Fast::ShaderTemplate::Load(path);
    if (!text) {
        ADD_FAILURE() << "no template at " << path;
        return 0;
    }
    vitrel::Processor processor;
    processor.set_variables(table);
    processor.load_template(*text);
    processor.include_loader = Fast::dx_include_fs;
    processor.generate();
    gMostOutputBytes = std::max(gMostOutputBytes, processor.output.size());
    gMostInlinedBytes = std::max(gMostInlinedBytes, Fast::ShaderInlineSize::Of(processor.output).bytes);
    return processor.evaluation_steps();
}

TEST_F(TemplateWork, TheShippedTemplatesStayAThousandfoldBelowTheStepBound) {
    OpenArchives();
    constexpr uint64_t kNoCustom = ~uint64_t{0} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT;
    // Every operand code and option bit at random, and the most a setting
    // can ask for: seven inputs over two cycles, two textures with every
    // clamp, mask and blend, and every option.
    std::mt19937_64 random(59);
    std::vector<std::pair<uint64_t, uint64_t>> ids;
    for (int i = 0; i < 64; i++) {
        ids.emplace_back(random(), kNoCustom | (random() & 0x1FFFF));
    }
    const int32_t most[2][2][4] = {{{1, 2, 8, 10}, {3, 4, 9, 11}}, {{5, 6, 13, 10}, {7, 14, 13, 11}}};
    ids.emplace_back(ShaderTest::CombinerId(most), kNoCustom | 0x1FFFF);

    size_t most_steps[3] = {};
    for (const auto& [id0, id1] : ids) {
        const Fast::CCFeatures f = ShaderTest::FeaturesFrom(id0, id1);
        for (const bool srgb : {false, true}) {
            most_steps[0] = std::max(most_steps[0], StepsOf(Fast::ShaderTemplate::kDirectXDefault,
                                                            Fast::gfx_direct3d_common_variables(f, false, true, srgb)));
            most_steps[1] = std::max(
                most_steps[1],
                StepsOf(Fast::ShaderTemplate::kOpenGLDefault,
                        Fast::GlslFragmentVariables(f, srgb ? Fast::FILTER_LINEAR : Fast::FILTER_THREE_POINT, srgb)));
        }
        most_steps[2] =
            std::max(most_steps[2], StepsOf(Fast::ShaderTemplate::kOpenGLDefault, Fast::GlslVertexVariables(f)));
    }
    const char* names[3] = {"HLSL", "GLSL fragment", "GLSL vertex"};
    for (int i = 0; i < 3; i++) {
        std::printf("%s: at most %zu steps, %zu times below the bound of %zu\n", names[i], most_steps[i],
                    vitrel::kMaxEvaluationSteps / std::max<size_t>(most_steps[i], 1), vitrel::kMaxEvaluationSteps);
        EXPECT_GT(most_steps[i], 0u) << names[i];
        EXPECT_LE(most_steps[i] * 1000, vitrel::kMaxEvaluationSteps) << names[i];
    }
    std::printf("at most %zu bytes of shader text, %zu times below the bound of %zu\n", gMostOutputBytes,
                Fast::ShaderTemplate::kMaxShaderBytes / std::max<size_t>(gMostOutputBytes, 1),
                Fast::ShaderTemplate::kMaxShaderBytes);
    EXPECT_LE(gMostOutputBytes * 4, Fast::ShaderTemplate::kMaxShaderBytes);
    std::printf("at most %zu bytes once calls are inlined, %zu times below the bound of %zu\n", gMostInlinedBytes,
                Fast::ShaderTemplate::kMaxInlinedBytes / std::max<size_t>(gMostInlinedBytes, 1),
                Fast::ShaderTemplate::kMaxInlinedBytes);
    EXPECT_GT(gMostInlinedBytes, 0u);
    EXPECT_LE(gMostInlinedBytes * 4, Fast::ShaderTemplate::kMaxInlinedBytes);
}

} // namespace
