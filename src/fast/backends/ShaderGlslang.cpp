/*
 * Maps a shader's Source to the stage, messages, version and environment glslang reads it with,
 * and hands over its text, with HLSL taking a path of its own.
 */
#include "fast/backends/ShaderGlslang.h"

#include <mutex>

namespace Fast::ShaderGlslang {

void Initialize() {
    // Concurrent first callers wait here until the one set-up has finished.
    static std::once_flag initialized;
    std::call_once(initialized, [] { glslang::InitializeProcess(); });
}

// An HLSL text holds both entry points but counts as a fragment shader, matching the "PSMain" that
// SetUp names.
EShLanguage StageOf(Source source) {
    return source == Source::GlslVertex ? EShLangVertex : EShLangFragment;
}

EShMessages MessagesFor(Source source) {
    return source == Source::Hlsl ? static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl)
                                  : EShMsgDefault;
}

int DefaultVersion(Source source) {
    return source == Source::Hlsl ? 100 : 110;
}

void SetUp(glslang::TShader& shader, const Strings& text, Source source) {
    if (source == Source::Hlsl) {
        SetUpHlsl(shader, text, StageOf(source), "PSMain");
    } else {
        // GLSL sets no entry point or environment, leaving glslang's defaults.
        shader.setStringsWithLengths(text.strings, text.lengths, 1);
    }
}

void SetUpHlsl(glslang::TShader& shader, const Strings& text, EShLanguage stage, const char* entryPoint) {
    shader.setStringsWithLengths(text.strings, text.lengths, 1);
    shader.setEntryPoint(entryPoint);
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
}

} // namespace Fast::ShaderGlslang
