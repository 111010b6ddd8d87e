#pragma once

// What the shader-generation tests share: the combiner features of a shader
// id pair, the size of the vertex record the interpreter writes for them,
// and a context whose archives are the built f3d.k2a and a folder of the
// test's own templates.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ContextFixture.h"
#include "support/Files.h"
#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "vorn/fast/ColorCombiner.h"

namespace ShaderTest {

// The option bits of shader id 1 in their order (alpha ... grayscale).
inline constexpr uint64_t kOptionBits[] = {
    Fast::SHADER_OPT_ALPHA,     Fast::SHADER_OPT_FOG,       Fast::SHADER_OPT_TEXTURE_EDGE,
    Fast::SHADER_OPT_NOISE,     Fast::SHADER_OPT_2CYC,      Fast::SHADER_OPT_ALPHA_THRESHOLD,
    Fast::SHADER_OPT_INVISIBLE, Fast::SHADER_OPT_GRAYSCALE, Fast::SHADER_OPT_PRIM_DEPTH,
};

// Shader id 0 from operand codes [cycle][channel][a..d].
inline uint64_t CombinerId(const int32_t codes[2][2][4]) {
    uint64_t id = 0;
    for (int cycle = 0; cycle < 2; cycle++) {
        for (int channel = 0; channel < 2; channel++) {
            for (int k = 0; k < 4; k++) {
                id |= static_cast<uint64_t>(codes[cycle][channel][k] & 0xF) << (32 * cycle + 16 * channel + 4 * k);
            }
        }
    }
    return id;
}

// The features the interpreter decodes from a shader id pair.
inline Fast::CCFeatures FeaturesFrom(uint64_t id0, uint64_t id1) {
    Fast::CCFeatures features{};
    gfx_cc_get_features(id0, id1, &features);
    return features;
}

// Floats per vertex of the record the interpreter writes for the features.
inline uint64_t RecordFloats(const Fast::CCFeatures& f) {
    uint64_t floats = 4;
    for (int t = 0; t < 2; t++) {
        if (f.used_textures[t]) {
            floats += 2 + (f.clamp[t][0] ? 1 : 0) + (f.clamp[t][1] ? 1 : 0);
        }
    }
    floats += f.opt_fog ? 4 : 0;
    floats += f.opt_grayscale ? 4 : 0;
    return floats + static_cast<uint64_t>(f.num_inputs) * (f.opt_alpha ? 4 : 3);
}

// Builds with each of the three shader builders: HLSL, GLSL fragment and
// GLSL vertex programs, for the features.
inline void BuildHlsl(const Fast::CCFeatures& features) {
    uint64_t floats = 0;
    Fast::gfx_direct3d_common_build_shader(floats, features, false, false, false);
}
inline void BuildFragment(const Fast::CCFeatures& features) {
    Fast::BuildGlslFragmentShader(features, Fast::FILTER_THREE_POINT, false);
}
inline void BuildVertex(const Fast::CCFeatures& features) {
    Fast::BuildVsShader(features);
}

// An active context whose archives are the f3d.k2a the build produced and
// the folder "custom" of the working folder, filled with `templates`
// (archive path, text) before the archives open.
class ArchiveFixture : public ContextFixture {
protected:
    void OpenArchives(const std::vector<std::pair<std::string, std::string>>& templates = {},
                      bool withDefaults = true) {
        std::filesystem::create_directories("custom");
        for (const auto& [path, text] : templates) {
            std::filesystem::create_directories((std::filesystem::path("custom") / path).parent_path());
            WriteFileBytes(std::filesystem::path("custom") / path, text);
        }
        std::vector<std::string> archives;
        if (withDefaults) {
            archives.push_back(std::string(QNZ_TEST_BIN_DIR) + "/f3d.k2a");
        }
        archives.push_back((std::filesystem::current_path() / "custom").string());
        auto* context = Vorn::Context::CreateUninitializedInstance("shaders", "shaders", "shaders.json");
        ASSERT_TRUE(context->InitResourceManager(archives, {}, 1, true));
    }
};

} // namespace ShaderTest
