#pragma once

#include <string>

#include "vitrel/Value.h"
#include "vorn/fast/ColorCombiner.h"
#include "vorn/fast/GfxTypes.h"

// The GLSL side of shader generation. Both shaders of a program come from
// one template ("shaders/opengl/default.shader.glsl" or the custom shader's
// ".glsl"), told apart by its VERTEX_SHADER variable.
namespace Fast {

// The GLSL vertex shader ("#version 110") of one combiner program. Leaves the
// floats of one vertex in gFloatsPerVertex.opengl. A missing template ends
// the process; template errors reach the caller.
std::string BuildVsShader(const CCFeatures& features);

// The GLSL fragment shader ("#version 130") for the given texture filtering
// mode and sRGB flag; GfxRenderingAPIOGL::BuildFsShader passes its own. The
// floats-per-vertex counter is left alone.
std::string BuildGlslFragmentShader(const CCFeatures& features, FilteringMode filteringMode, bool srgbMode);

// The variable tables the GLSL template runs over: 12 entries for the
// vertex shader, 47 for the fragment shader.
vitrel::VariableMap GlslVertexVariables(const CCFeatures& features);
vitrel::VariableMap GlslFragmentVariables(const CCFeatures& features, FilteringMode filteringMode, bool srgbMode);

// The GLSL templates' append_formula (see ShaderFormula.h).
vitrel::Value* append_formula(vitrel::VariableMap& table, const vitrel::HostArguments& arguments);

// The GLSL vertex template's update_floats: adds to gFloatsPerVertex.opengl.
vitrel::Value* update_opengl_floats(vitrel::VariableMap& table, const vitrel::HostArguments& arguments);

} // namespace Fast
