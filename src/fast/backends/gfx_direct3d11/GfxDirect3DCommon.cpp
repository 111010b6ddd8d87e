/*
 * Turns a combiner's features into HLSL text by running a shader template over a table of flags
 * and host functions. The build resets a shared float counter, fills the table, runs the template
 * and then reads the counter back as the program's floats per vertex. That counter lives outside
 * the functions, so one build has to finish before another starts.
 */
#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"

#include "fast/backends/ShaderFormula.h"
#include "fast/backends/ShaderTemplate.h"

namespace Fast {

vitrel::Value* vitrel_append_formula(vitrel::VariableMap& /*table*/, const vitrel::HostArguments& arguments) {
    return ShaderFormula::AppendFormula(ShaderFormula::kHlsl, arguments);
}

vitrel::Value* update_raw_floats(vitrel::VariableMap& /*table*/, const vitrel::HostArguments& arguments) {
    // Hands over the same counter the build function resets and reads, which is how a count made
    // inside the template gets out to C++.
    return ShaderFormula::UpdateFloats(gFloatsPerVertex.direct3d, arguments);
}

vitrel::VariableMap gfx_direct3d_common_variables(const CCFeatures& features, bool rootSignature,
                                                  bool threePointFiltering, bool srgbMode) {
    vitrel::VariableMap table;
    ShaderTemplate::AddCombinerVariables(table, features);
    table["o_root_signature"] = ShaderTemplate::Flag(rootSignature);
    table["o_three_point_filtering"] = ShaderTemplate::Flag(threePointFiltering);
    table["srgb_mode"] = ShaderTemplate::Flag(srgbMode);
    // Host functions are bound as template arguments, so the table entry carries no state of its
    // own.
    table["append_formula"] = vitrel::host_function<vitrel_append_formula>();
    table["update_floats"] = vitrel::host_function<update_raw_floats>();
    return table;
}

std::string gfx_direct3d_common_build_shader(uint64_t& floatsPerVertex, const CCFeatures& features, bool rootSignature,
                                             bool threePointFiltering, bool srgbMode) {
    // Must come before Generate: the counter still holds the previous program's total, and this
    // one has to start from 4.
    gFloatsPerVertex.direct3d = 4;
    const auto table = gfx_direct3d_common_variables(features, rootSignature, threePointFiltering, srgbMode);

    std::string text = ShaderTemplate::Generate(
        ShaderTemplate::PathFor(features, ShaderTemplate::kDirectXDefault, ".hlsl"), table,
        "Failed to load default directx shader, missing f3d.k2a?", ShaderArraySize::Source::Hlsl);
    // Valid only after Generate returns, since the template's update_floats calls run inside it.
    floatsPerVertex = gFloatsPerVertex.direct3d;
    return text;
}

} // namespace Fast
