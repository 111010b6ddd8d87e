// Generates the programs of many combiner settings from the built f3d.k2a
// and has real compilers check them: glslangValidator links each GLSL pair
// as the OpenGL renderer does, and compiles each HLSL text with its HLSL
// front end for both entry points, and each text must parse in the reader
// pushed shaders are judged by. Each program's vertex inputs must match the
// record the interpreter writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ShaderTestSupport.h"
#include "fast/backends/ShaderArraySize.h"
#include "fast/backends/ShaderOperationCost.h"
#include "fast/backends/ShaderTemplate.h"
#include "fast/backends/ShaderVertexPosition.h"
#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "support/Command.h"
#include "support/Files.h"

namespace {

using ShaderTest::CombinerId;
using ShaderTest::FeaturesFrom;

struct Setting {
    std::string name;
    uint64_t id0;
    uint64_t id1;
    Fast::FilteringMode filtering = Fast::FILTER_THREE_POINT;
    bool srgb = false;
};

// Combiner settings in the form the interpreter produces them: codes per
// cycle and channel (a, b, c, d), the second cycle equal to the first in
// one-cycle mode.
uint64_t OneCycle(std::initializer_list<int32_t> colour, std::initializer_list<int32_t> alpha) {
    int32_t codes[2][2][4];
    std::copy(colour.begin(), colour.end(), codes[0][0]);
    std::copy(alpha.begin(), alpha.end(), codes[0][1]);
    std::copy(&codes[0][0][0], &codes[0][0][0] + 8, &codes[1][0][0]);
    return CombinerId(codes);
}

uint64_t TwoCycle(std::initializer_list<int32_t> c0, std::initializer_list<int32_t> a0,
                  std::initializer_list<int32_t> c1, std::initializer_list<int32_t> a1) {
    int32_t codes[2][2][4];
    std::copy(c0.begin(), c0.end(), codes[0][0]);
    std::copy(a0.begin(), a0.end(), codes[0][1]);
    std::copy(c1.begin(), c1.end(), codes[1][0]);
    std::copy(a1.begin(), a1.end(), codes[1][1]);
    return CombinerId(codes);
}

constexpr uint64_t kNoCustom = ~uint64_t{0} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT;

std::vector<Setting> Settings() {
    // Public combiner modes as the interpreter encodes them (inputs numbered
    // in order of appearance: shade, primitive, environment ...).
    const std::vector<std::pair<const char*, uint64_t>> presets = {
        {"shade", OneCycle({0, 0, 0, 1}, {0, 0, 0, 1})},
        {"modulate rgba", OneCycle({8, 0, 1, 0}, {8, 0, 1, 0})},
        {"modulate rgb, shade alpha", OneCycle({8, 0, 1, 0}, {0, 0, 0, 1})},
        {"decal rgba", OneCycle({0, 0, 0, 8}, {0, 0, 0, 8})},
        {"blend rgba (texel alpha)", OneCycle({8, 1, 9, 1}, {0, 0, 0, 1})},
        {"primitive lerp env", OneCycle({1, 2, 8, 2}, {0, 0, 0, 8})},
        {"two-cycle trilinear", TwoCycle({10, 8, 3, 8}, {10, 8, 3, 8}, {13, 0, 1, 0}, {13, 0, 1, 0})},
        {"two-cycle fog shade", TwoCycle({8, 0, 1, 0}, {8, 0, 1, 0}, {0, 0, 0, 13}, {0, 0, 0, 13})},
        {"noise", OneCycle({14, 0, 1, 0}, {14, 0, 1, 12})},
        {"combined alpha, one", OneCycle({13, 0, 9, 12}, {12, 0, 0, 13})},
        {"seven inputs", TwoCycle({1, 2, 3, 4}, {5, 6, 7, 12}, {13, 7, 6, 5}, {4, 3, 2, 1})},
    };
    std::vector<Setting> settings;
    // Every preset with no option and with all options.
    uint64_t allOptions = 0;
    for (uint64_t bit : ShaderTest::kOptionBits) {
        allOptions |= bit;
    }
    for (const auto& [name, id0] : presets) {
        settings.push_back({std::string(name) + " / no options", id0, kNoCustom});
        settings.push_back({std::string(name) + " / all options", id0, kNoCustom | allOptions});
    }
    // Each option alone, in one cycle and in two.
    for (size_t preset : {size_t{1}, size_t{6}}) {
        for (uint64_t bit : ShaderTest::kOptionBits) {
            settings.push_back({std::string(presets[preset].first) + " / option " + std::to_string(bit),
                                presets[preset].second, kNoCustom | bit});
        }
    }
    // Both textures: every clamp combination, and every mask and blend
    // combination.
    const uint64_t twoTextures = TwoCycle({8, 10, 1, 10}, {8, 0, 11, 0}, {13, 0, 1, 0}, {13, 0, 1, 0});
    for (uint64_t bits = 0; bits < 16; bits++) {
        const uint64_t alpha = bits & 1;
        settings.push_back(
            {"clamps " + std::to_string(bits), twoTextures, kNoCustom | Fast::SHADER_OPT_2CYC | (bits << 8) | alpha});
        settings.push_back({"masks/blends " + std::to_string(bits), twoTextures,
                            kNoCustom | Fast::SHADER_OPT_2CYC | (bits << 12) | alpha});
    }
    // One to seven inputs, with and without alpha, fog and grayscale.
    for (int32_t n = 1; n <= 7; n++) {
        for (uint64_t alpha = 0; alpha < 2; alpha++) {
            const uint64_t options = alpha ? Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_FOG : Fast::SHADER_OPT_GRAYSCALE;
            settings.push_back({"inputs " + std::to_string(n) + " alpha " + std::to_string(alpha),
                                OneCycle({n, 0, 8, 1}, {n, 0, 0, 1}), kNoCustom | options});
        }
    }
    // The renderer switches: filtering modes and sRGB.
    for (Fast::FilteringMode mode : {Fast::FILTER_THREE_POINT, Fast::FILTER_LINEAR, Fast::FILTER_NONE}) {
        for (bool srgb : {false, true}) {
            settings.push_back({"filter " + std::to_string(mode) + " srgb " + std::to_string(srgb), twoTextures,
                                kNoCustom | Fast::SHADER_OPT_2CYC | Fast::SHADER_OPT_ALPHA, mode, srgb});
        }
    }
    // Random settings: any operand codes, any option and clamp bits.
    std::mt19937_64 random(25);
    for (int i = 0; i < 48; i++) {
        const uint64_t id0 = random();
        const uint64_t id1 = kNoCustom | (random() & 0x1FFFF);
        settings.push_back(
            {"random " + std::to_string(i), id0, id1, static_cast<Fast::FilteringMode>(i % 3), i % 2 == 0});
    }
    return settings;
}

// The GLSL attributes and the Direct3D input-layout semantics the renderers
// bind for the features, with their sizes in floats, in record order.
std::vector<std::pair<std::string, int>> ExpectedInputs(const Fast::CCFeatures& f, bool hlsl) {
    std::vector<std::pair<std::string, int>> inputs = {{hlsl ? "POSITION" : "aVtxPos", 4}};
    for (int t = 0; t < 2; t++) {
        if (!f.used_textures[t]) {
            continue;
        }
        const std::string n = std::to_string(t);
        inputs.push_back({hlsl ? "TEXCOORD" + n : "aTexCoord" + n, 2});
        if (f.clamp[t][0]) {
            inputs.push_back({hlsl ? "TEXCLAMPS" + n : "aTexClampS" + n, 1});
        }
        if (f.clamp[t][1]) {
            inputs.push_back({hlsl ? "TEXCLAMPT" + n : "aTexClampT" + n, 1});
        }
    }
    if (f.opt_fog) {
        inputs.push_back({hlsl ? "FOG" : "aFog", 4});
    }
    if (f.opt_grayscale) {
        inputs.push_back({hlsl ? "GRAYSCALE" : "aGrayscaleColor", 4});
    }
    for (int i = 1; i <= f.num_inputs; i++) {
        inputs.push_back({hlsl ? "INPUT" + std::to_string(i - 1) : "aInput" + std::to_string(i), f.opt_alpha ? 4 : 3});
    }
    return inputs;
}

int Floats(const std::string& type) {
    return type.back() >= '2' && type.back() <= '4' ? type.back() - '0' : 1;
}

// The declared vertex inputs of a generated text, in order.
std::vector<std::pair<std::string, int>> DeclaredInputs(const std::string& text, bool hlsl) {
    std::vector<std::pair<std::string, int>> inputs;
    std::string scope = text;
    std::regex pattern(R"(\battribute (float|vec[234]) (\w+);)");
    int nameGroup = 2;
    if (hlsl) {
        const size_t begin = text.find("struct VSInput {");
        const size_t end = text.find("};", begin);
        scope = text.substr(begin, end - begin);
        pattern = std::regex(R"((float[234]?) \w+ : (\w+);)");
    }
    for (std::sregex_iterator it(scope.begin(), scope.end(), pattern), last; it != last; ++it) {
        inputs.push_back({(*it)[nameGroup].str(), Floats((*it)[1].str())});
    }
    return inputs;
}

struct Program {
    std::string name;
    std::string hlsl;
    std::string vertex;
    std::string fragment;
};

// Runs the validator; a failure returns its output, success an empty text.
std::string Validate(const std::string& arguments) {
    int status = -1;
    const std::string output = CommandOutput(std::string(QNZ_GLSLANG_VALIDATOR) + " " + arguments + " 2>&1", &status);
    // glslang reports a missing entry point as a warning and succeeds.
    if (status != 0 || output.find("Entry point not found") != std::string::npos ||
        output.find("ERROR") != std::string::npos) {
        return output.empty() ? "exit status " + std::to_string(status) : output;
    }
    return "";
}

class ShaderSweep : public ShaderTest::ArchiveFixture {};

TEST_F(ShaderSweep, EveryProgramCompilesAndMatchesTheVertexRecord) {
    OpenArchives();
    const std::vector<Setting> settings = Settings();
    std::vector<Program> programs;
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.name);
        const Fast::CCFeatures f = FeaturesFrom(setting.id0, setting.id1);
        Program program;
        program.name = setting.name;
        uint64_t floats = 0;
        program.hlsl = Fast::gfx_direct3d_common_build_shader(
            floats, f, false, setting.filtering == Fast::FILTER_THREE_POINT, setting.srgb);
        program.fragment = Fast::BuildGlslFragmentShader(f, setting.filtering, setting.srgb);
        program.vertex = Fast::BuildVsShader(f);
        const uint64_t record = ShaderTest::RecordFloats(f);
        EXPECT_EQ(floats, record) << "Direct3D counter";
        EXPECT_EQ(Fast::gFloatsPerVertex.opengl, record) << "OpenGL counter";

        const auto glslInputs = DeclaredInputs(program.vertex, false);
        const auto hlslInputs = DeclaredInputs(program.hlsl, true);
        EXPECT_EQ(glslInputs, ExpectedInputs(f, false)) << program.vertex;
        EXPECT_EQ(hlslInputs, ExpectedInputs(f, true)) << program.hlsl;
        uint64_t declared = 0;
        for (const auto& [name, size] : glslInputs) {
            declared += static_cast<uint64_t>(size);
        }
        EXPECT_EQ(declared, record);
        // The in-process reader a pushed shader must pass takes the runtime's
        // own programs too: a custom template may be the default's twin, as
        // the sample scene's is.
        using Fast::ShaderArraySize::Source;
        const std::pair<const std::string*, Source> texts[] = {{&program.hlsl, Source::Hlsl},
                                                               {&program.fragment, Source::GlslFragment},
                                                               {&program.vertex, Source::GlslVertex}};
        for (const auto& [text, source] : texts) {
            const auto measure = Fast::ShaderArraySize::Of(*text, source);
            EXPECT_TRUE(measure.parsed) << measure.error << "\n" << *text;
            EXPECT_EQ(measure.trap, "") << *text;
        }
        // The meter weighs their triangles from the interpreter's positions.
        EXPECT_TRUE(Fast::ShaderVertexPosition::Kept(program.vertex, Source::GlslVertex)) << program.vertex;
        EXPECT_TRUE(Fast::ShaderVertexPosition::Kept(program.hlsl, Source::Hlsl)) << program.hlsl;
        // And their vertices and pixels by the operations each stage's entry
        // runs: counted (a text the count cannot read weighs all there is,
        // and would cut every draw of a list resource), within some 100 ns a
        // pixel (the largest program runs about 1,700: 22 ns on llvmpipe).
        constexpr uint64_t kMostOperations = 4'096;
        const std::tuple<const std::string*, Source, const char*> stages[] = {
            {&program.vertex, Source::GlslVertex, "main"},
            {&program.fragment, Source::GlslFragment, "main"},
            {&program.hlsl, Source::Hlsl, "VSMain"},
            {&program.hlsl, Source::Hlsl, "PSMain"}};
        for (const auto& [text, source, entry] : stages) {
            EXPECT_LT(Fast::ShaderOperationCost::Run(*text, source, entry), kMostOperations) << entry << "\n" << *text;
        }
        programs.push_back(std::move(program));
    }

    // The compilers run outside the process, a few at a time.
    std::vector<std::string> failures(programs.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < programs.size(); i = next++) {
            const std::filesystem::path base = "program" + std::to_string(i);
            WriteFileBytes(base.string() + ".vert", programs[i].vertex);
            WriteFileBytes(base.string() + ".frag", programs[i].fragment);
            WriteFileBytes(base.string() + ".hlsl", programs[i].hlsl);
            std::string failure = Validate("-l " + base.string() + ".vert " + base.string() + ".frag");
            if (failure.empty()) {
                failure = Validate("-D -V -S vert -e VSMain -o /dev/null " + base.string() + ".hlsl");
            }
            if (failure.empty()) {
                failure = Validate("-D -V -S frag -e PSMain -o /dev/null " + base.string() + ".hlsl");
            }
            failures[i] = failure;
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; i++) {
        workers.emplace_back(worker);
    }
    for (auto& thread : workers) {
        thread.join();
    }
    size_t compiled = 0;
    for (size_t i = 0; i < programs.size(); i++) {
        if (failures[i].empty()) {
            compiled++;
            continue;
        }
        ADD_FAILURE() << programs[i].name << ":\n"
                      << failures[i] << "\n--- vertex\n"
                      << programs[i].vertex << "--- fragment\n"
                      << programs[i].fragment << "--- hlsl\n"
                      << programs[i].hlsl;
        if (i > 0 && compiled == 0) {
            break;
        }
    }
    std::printf("compiled %zu of %zu combiner programs\n", compiled, programs.size());
}

} // namespace
