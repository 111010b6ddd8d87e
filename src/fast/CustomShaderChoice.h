#pragma once

#include <cstdint>
#include <string>

#include "vorn/fast/ColorCombiner.h"

// Which template writes a combiner's program: a custom one that a list
// pushed, or the runtime's default. The renderers' builders and the frame's
// meter both choose by it, and both fall back to the default templates the
// same way.
namespace Fast {

// The resource name registered for a custom shader id, or null. The builders
// ask it for the features' custom shader id: by default gfx_get_shader, the
// current interpreter's registry of pushed shaders.
using CustomShaderLookup = const char* (*)(int16_t id);
// Installs another lookup (tests); null restores gfx_get_shader.
void SetCustomShaderLookup(CustomShaderLookup lookup);

namespace ShaderTemplate {

// The template for the features: the custom shader's resource name followed
// by `extension` when the lookup knows the features' custom id, else
// `defaultPath`; always `defaultPath` while a DefaultTemplatesOnly lives.
std::string PathFor(const CCFeatures& features, const char* defaultPath, const char* extension);

// Whether PathFor gives the features a custom template (one a list pushed).
// A program whose custom template is missing or fails is built again by its
// renderer from the default templates, under a DefaultTemplatesOnly: the
// push is skipped, and Generate has said why.
bool UsesCustom(const CCFeatures& features);

// The line of a custom template that cannot serve, naming it and why: once
// per template through the content-line gate. Its renderer then builds the
// program from the default templates.
void ReportCustomFailure(const std::string& path, const std::string& reason);

// While one lives on the frame thread, PathFor gives the default templates.
class DefaultTemplatesOnly {
public:
    DefaultTemplatesOnly();
    ~DefaultTemplatesOnly();
    DefaultTemplatesOnly(const DefaultTemplatesOnly&) = delete;
    DefaultTemplatesOnly& operator=(const DefaultTemplatesOnly&) = delete;

private:
    bool mWas;
};

} // namespace ShaderTemplate

} // namespace Fast
