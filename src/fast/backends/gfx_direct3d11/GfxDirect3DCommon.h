#pragma once

#include <cstdint>
#include <string>

#include "vitrel/Value.h"
#include "vorn/fast/ColorCombiner.h"

// The HLSL side of shader generation, shared by the Direct3D renderers.
namespace Fast {

// The HLSL text of one combiner program, vertex entry "VSMain" (vs_4_0) and
// pixel entry "PSMain" (ps_4_0) in one text, from the template
// "shaders/directx/default.shader.hlsl" or the custom shader's ".hlsl".
// `floatsPerVertex` receives the floats of one vertex the program reads.
// A missing template ends the process; template errors reach the caller.
std::string gfx_direct3d_common_build_shader(uint64_t& floatsPerVertex, const CCFeatures& features, bool rootSignature,
                                             bool threePointFiltering, bool srgbMode);

// The variable table the HLSL template runs over (39 entries).
vitrel::VariableMap gfx_direct3d_common_variables(const CCFeatures& features, bool rootSignature,
                                                  bool threePointFiltering, bool srgbMode);

// The HLSL templates' append_formula and update_floats (see ShaderFormula.h).
vitrel::Value* vitrel_append_formula(vitrel::VariableMap& table, const vitrel::HostArguments& arguments);
vitrel::Value* update_raw_floats(vitrel::VariableMap& table, const vitrel::HostArguments& arguments);

} // namespace Fast
