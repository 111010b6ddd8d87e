/*
 * Fills the variable tables of the GLSL template and runs the template over them, once for a
 * vertex shader and once for a fragment shader. Both builders ask PathFor for the same template,
 * so the VERTEX_SHADER entry, 1 or 0, tells the two runs apart. The vertex run counts as well: the
 * template's update_floats calls add to gFloatsPerVertex.opengl, which BuildVsShader has to set
 * before Generate starts.
 */
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"

#include "fast/backends/ShaderFormula.h"
#include "fast/backends/ShaderTemplate.h"

namespace Fast {

vitrel::Value* append_formula(vitrel::VariableMap& /*table*/, const vitrel::HostArguments& arguments) {
    return ShaderFormula::AppendFormula(ShaderFormula::kGlsl, arguments);
}

vitrel::Value* update_opengl_floats(vitrel::VariableMap& /*table*/, const vitrel::HostArguments& arguments) {
    return ShaderFormula::UpdateFloats(gFloatsPerVertex.opengl, arguments);
}

vitrel::VariableMap GlslVertexVariables(const CCFeatures& features) {
    vitrel::VariableMap table;
    ShaderTemplate::AddVertexRecordVariables(table, features);
    table["VERTEX_SHADER"] = vitrel::Value(int32_t{1});
    table["GLSL_VERSION"] = vitrel::Value(std::string("#version 110"));
    table["attr"] = vitrel::Value(std::string("attribute"));
    table["out"] = vitrel::Value(std::string("varying"));
    table["opengles"] = vitrel::Value(int32_t{0});
    table["update_floats"] = vitrel::host_function<update_opengl_floats>();
    return table;
}

std::string BuildVsShader(const CCFeatures& features) {
    // The count starts again at 4 for each build; without this the floats of the previous shader
    // would be added to this one's. If the template's calls add 6 in all, it ends at 10.
    gFloatsPerVertex.opengl = 4;
    const auto table = GlslVertexVariables(features);
    return ShaderTemplate::Generate(ShaderTemplate::PathFor(features, ShaderTemplate::kOpenGLDefault, ".glsl"), table,
                                    "Failed to load default vertex shader, missing f3d.k2a?",
                                    ShaderArraySize::Source::GlslVertex);
}

vitrel::VariableMap GlslFragmentVariables(const CCFeatures& features, FilteringMode filteringMode, bool srgbMode) {
    vitrel::VariableMap table;
    ShaderTemplate::AddCombinerVariables(table, features);
    table["o_three_point_filtering"] = ShaderTemplate::Flag(filteringMode == FILTER_THREE_POINT);
    table["srgb_mode"] = ShaderTemplate::Flag(srgbMode);
    table["FILTER_THREE_POINT"] = vitrel::Value(static_cast<int32_t>(FILTER_THREE_POINT));
    table["FILTER_LINEAR"] = vitrel::Value(static_cast<int32_t>(FILTER_LINEAR));
    table["FILTER_NONE"] = vitrel::Value(static_cast<int32_t>(FILTER_NONE));
    table["VERTEX_SHADER"] = vitrel::Value(int32_t{0});
    table["GLSL_VERSION"] = vitrel::Value(std::string("#version 130"));
    // An input of the fragment shader is what the vertex shader put out, so attr, "attribute" in
    // the vertex table, is "varying" here. GLSL 1.30 still accepts that word, texture2D and
    // gl_FragColor, though it deprecates them.
    table["attr"] = vitrel::Value(std::string("varying"));
    table["opengles"] = vitrel::Value(int32_t{0});
    table["core_opengl"] = vitrel::Value(int32_t{0});
    table["texture"] = vitrel::Value(std::string("texture2D"));
    table["vOutColor"] = vitrel::Value(std::string("gl_FragColor"));
    table["append_formula"] = vitrel::host_function<append_formula>();
    return table;
}

std::string BuildGlslFragmentShader(const CCFeatures& features, FilteringMode filteringMode, bool srgbMode) {
    const auto table = GlslFragmentVariables(features, filteringMode, srgbMode);
    return ShaderTemplate::Generate(ShaderTemplate::PathFor(features, ShaderTemplate::kOpenGLDefault, ".glsl"), table,
                                    "Failed to load default fragment shader, missing f3d.k2a?",
                                    ShaderArraySize::Source::GlslFragment);
}

} // namespace Fast
