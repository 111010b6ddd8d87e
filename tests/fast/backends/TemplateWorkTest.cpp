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
#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "vitrel/Processor.h"
#include "vorn/fast/MeteredRenderingAPI.h"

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

const char* CostlyLookup(int16_t id) {
    static const char* const kNames[] = {"mods/plain", "mods/steps", "mods/unrun", "mods/included", "mods/blank"};
    return id >= 0 && id < 5 ? kNames[id] : nullptr;
}

// A list may push a valid template that takes millions of steps, or holds
// megabytes of text, and use it under combiner after combiner: each builds
// its own program from it, generating its two stages. Each generate is the
// frame's work, weighed by its steps, the template text it parsed (includes
// too) and the text it wrote, so that a frame builds a few such programs
// before its budget is spent (the list ends there; the next frame builds on)
// where the programs' builds alone would let hundreds run in one frame.
TEST_F(TemplateWork, AProgramsGenerationIsChargedToTheFrameByItsStepsAndText) {
    std::string sum = "i";
    for (int term = 0; term < 100; term++) {
        sum += " + i * 2";
    }
    std::string unrun;
    while (unrun.size() < 100'000) {
        unrun += "float a = 1.0 + 2.0 * 3.0;\n";
    }
    const std::string header = "@vitrel(type=glsl)\n";
    OpenArchives({
        {"mods/plain.glsl", header + "void main() {}\n"},
        // About 200,000 steps, a few KB written.
        {"mods/steps.glsl", header + "@for(i in 0..500)\n@{x = " + sum + "}\n@end\n"},
        {"mods/unrun.glsl", header + "@if(0)\n" + unrun + "@end\n"},
        {"mods/included.glsl", header + "@include(\"mods/part.glsl\")\n"},
        {"mods/part.glsl", header + "@if(0)\n" + unrun + "@end\n"},
        {"mods/blank.glsl", header + "@for(i in 0..900)\n" + std::string(60, ' ') + "\n@end\n"},
    });
    Fast::SetCustomShaderLookup(CostlyLookup);
    struct Restore {
        ~Restore() { Fast::SetCustomShaderLookup(nullptr); }
    } restore;

    // Never initialised, the OpenGL API generates each program's texts and
    // compiles nothing.
    Fast::GfxRenderingAPIOGL api;
    Fast::MeteredRenderingAPI meter;
    meter.Wrap(&api);
    const auto charged = [&](int16_t id) {
        const uint64_t before = meter.ChargedWork();
        EXPECT_NE(meter.CreateAndLoadNewShader(0, uint64_t(uint16_t(id)) << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT),
                  nullptr);
        return meter.ChargedWork() - before;
    };
    const uint64_t plain = charged(0);
    struct Row {
        const char* what;
        int16_t id;
        uint64_t least; // beyond the plain template's, for both stages
    };
    const Row rows[] = {
        {"steps", 1, 2 * 200'000 * Fast::ShaderTemplate::kWorkPerEvaluationStep},
        {"text that never runs", 2, 2 * 99'000 * Fast::ShaderTemplate::kWorkPerTemplateByte},
        {"included text that never runs", 3, 2 * 99'000 * Fast::ShaderTemplate::kWorkPerTemplateByte},
        {"blank lines written", 4, 2 * 54'000 * Fast::ShaderTemplate::kWorkPerOutputByte},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const uint64_t work = charged(row.id);
        EXPECT_GE(work, plain + row.least);
        // A frame's budget holds a few dozen of these programs at most, not
        // the 250 their builds alone would let through.
        EXPECT_LT(Fast::ResourceWorkBudget(640, 480) / (work + Fast::kWorkPerProgramBuild), 100u);
    }
}

} // namespace
