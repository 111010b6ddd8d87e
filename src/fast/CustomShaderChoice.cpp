/*
 * Chooses between a pushed shader's template and the default one by two file-wide settings: the
 * installed lookup and a switch that forces the defaults. UsesCustom and PathFor test both alike,
 * so they agree as long as neither setting changes between the calls.
 */
#include "fast/CustomShaderChoice.h"

#include <spdlog/spdlog.h>

#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/utils/LogText.h"

namespace Fast {

namespace {

CustomShaderLookup gCustomShaderLookup = gfx_get_shader;
bool gDefaultTemplatesOnly = false;

} // namespace

void SetCustomShaderLookup(CustomShaderLookup lookup) {
    gCustomShaderLookup = lookup != nullptr ? lookup : gfx_get_shader;
}

namespace ShaderTemplate {

DefaultTemplatesOnly::DefaultTemplatesOnly() : mWas(gDefaultTemplatesOnly) {
    // The earlier value is already saved in mWas, so when scopes nest, the end of the inner one
    // leaves the switch on.
    gDefaultTemplatesOnly = true;
}

DefaultTemplatesOnly::~DefaultTemplatesOnly() {
    gDefaultTemplatesOnly = mWas;
}

void ReportCustomFailure(const std::string& path, const std::string& reason) {
    if (FirstListFault(kListFaultShaderName, ListFaultKey(path))) {
        SPDLOG_ERROR("Shader template {}: {}; the pushed shader is skipped and the default shader draws",
                     Vorn::LogText(path), reason);
    }
}

bool UsesCustom(const CCFeatures& features) {
    return !gDefaultTemplatesOnly && gCustomShaderLookup(features.shader_id) != nullptr;
}

std::string PathFor(const CCFeatures& features, const char* defaultPath, const char* extension) {
    // A negative id, as when no custom shader is set, gets null from gfx_get_shader and so the
    // default path.
    const char* custom = gDefaultTemplatesOnly ? nullptr : gCustomShaderLookup(features.shader_id);
    return custom != nullptr ? std::string(custom) + extension : std::string(defaultPath);
}

} // namespace ShaderTemplate

} // namespace Fast
