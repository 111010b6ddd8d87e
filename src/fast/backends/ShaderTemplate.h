#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "fast/CustomShaderChoice.h"
#include "fast/backends/ShaderArraySize.h"
#include "vitrel/Value.h"
#include "vorn/fast/ColorCombiner.h"

// What the three shader builders (HLSL, GLSL fragment, GLSL vertex) share:
// the template resources, the include loader, the custom-shader lookup, the
// variables built from a combiner's features and the floats-per-vertex
// counters.
namespace Fast {

// The operand codes of a combiner input, as the templates and append_formula
// see them ("SHADER_0" ... "SHADER_NOISE").
enum class ShaderItem : int32_t {
    Zero = 0,
    Input1 = 1,
    Input2 = 2,
    Input3 = 3,
    Input4 = 4,
    Input5 = 5,
    Input6 = 6,
    Input7 = 7,
    Texel0 = 8,
    Texel0Alpha = 9,
    Texel1 = 10,
    Texel1Alpha = 11,
    One = 12,
    Combined = 13,
    Noise = 14,
};

// The floats of one vertex of the program being built: 4 for the position
// at the start of a build, then whatever the template announces through
// update_floats. One counter per renderer; builds run one at a time on the
// frame thread, so the counters are plain process-wide values.
struct FloatsPerVertexCounters {
    uint64_t direct3d = 0;
    uint64_t opengl = 0;
};
extern FloatsPerVertexCounters gFloatsPerVertex;

// True only for the int 1: the template language's truth.
bool vitrel_get_bool(const vitrel::Value& value);
inline constexpr auto& get_bool = vitrel_get_bool;

// The include loader of every builder: the text of the shader resource at
// the path, loaded as a template is; empty when there is none.
std::optional<std::string> dx_include_fs(const std::string& path);
inline constexpr auto& opengl_include_fs = dx_include_fs;

namespace ShaderTemplate {

// The most shader text one template may write. Compile time grows faster
// than the text: on Mesa 22.3 (llvmpipe) here, 64 KiB of straight-line or
// branching GLSL compiles and links in 1 to 2.5 s at up to 165 MB, 256 KiB
// in 4 to 21 s at up to 620 MB, and 1 MiB in 28 to 128 s; glslang's HLSL
// front end takes 5 s over 64 KiB of branches and 2 minutes over 256 KiB. The
// runtime's own shaders are a few KB, so a custom template keeps ample room
// while no template can hold a frame for more than a few seconds.
inline constexpr size_t kMaxShaderBytes = size_t{64} << 10;

// The most text a generated shader may make once its compiler has inlined
// every call to its own functions (in bytes of tokens): the most a template
// may write, since that is what a compiler takes in seconds. Without it a
// 1 KB chain of functions each calling the one below twice grows 2^depth
// times: in Mesa here, 12 levels (540 KB inlined) cost 2 s and 180 MB, 14
// levels (2.1 MB) more than 150 s, 16 levels over a gigabyte. The runtime's
// own templates make 6 KB at most, a tenth of the bound.
inline constexpr size_t kMaxInlinedBytes = kMaxShaderBytes;

// What a generate costs the frame that builds the program, in the frame
// meter's unit (picoseconds of processor time): each byte of template text
// parsed (includes inserted), each evaluation step the template language
// counts, and each byte of output, which is trimmed and measured for its
// inlined size. Every generate, the runtime's templates' and custom ones',
// failed or not, adds its work to TemplateGenerationWork. A custom template
// may hold 16 MiB of text (about a second to parse), take 50 million steps
// (about a second) and write 64 KiB, and each program generates twice;
// charged to the frame, a list pushing a costly template under many
// combiners builds a few programs a frame, not every one at once. Measured
// by bench/TemplateEvaluationWork.cpp on the release build, in processor
// time: a template byte that never runs 77 ns; a step 14 to 22 ns
// (arithmetic, array reads, nested nodes); an output byte 1 ns (blank lines)
// to 80 ns (lines of tokens). The weights are the highest.
inline constexpr uint64_t kWorkPerTemplateByte = 80'000;
inline constexpr uint64_t kWorkPerEvaluationStep = 22'000;
inline constexpr uint64_t kWorkPerOutputByte = 80'000;

// Template paths of the runtime's archive f3d.k2a.
inline constexpr const char* kDirectXDefault = "shaders/directx/default.shader.hlsl";
inline constexpr const char* kOpenGLDefault = "shaders/opengl/default.shader.glsl";

// What Generate throws for a custom template that is missing.
class CustomTemplateMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of the shader resource at the path, loaded exactly (no "alt/"
// variant) from the active context's resource manager; empty when missing.
std::optional<std::string> Load(const std::string& path);

// Why the default template at `path` cannot serve, in one line that names it
// and f3d.k2a, the archive it comes in; empty when it loads. The window asks
// this as it starts, so that a port without the archive fails its start.
std::string CheckDefault(const char* path);

// Runs the template at `path` over the table: the generated text, at most
// kMaxShaderBytes before its lines are trimmed. A template that fails logs
// a line naming it and the failure (with its line when parsing failed) and
// lets the error reach the caller; a custom template that is missing logs a
// line naming it and why, and throws CustomTemplateMissing. A custom
// template's line goes through the content-line gate (once while frames
// repeat it) and says that the default shader draws instead. A missing
// default template logs a line naming it and why it is missing, then
// `missingText`, at error level, and ends the process: the window's start
// generates the defaults, so a run that started never gets here.
// A custom template's text fails, before any compiler sees it, when the
// build of its program alone would weigh more than kMaxCustomProgramBuildWork
// (MeteredRenderingAPI.h), when glslang, reading it as `source`, does not
// parse it, or when its arrays hold more than ShaderArraySize::kMaxComponents
// components.
std::string Generate(const std::string& path, const vitrel::VariableMap& table, const char* missingText,
                     ShaderArraySize::Source source);

// The entries both renderers' fragment programs read: the shader items, the
// views over the features and the option flags.
void AddCombinerVariables(vitrel::VariableMap& table, const CCFeatures& features);

// The entries every builder reads, vertex builder included: the options that
// shape the vertex record.
void AddVertexRecordVariables(vitrel::VariableMap& table, const CCFeatures& features);

// The int flag of a bool: 1 or 0.
inline vitrel::Value Flag(bool value) {
    return vitrel::Value(static_cast<int32_t>(value ? 1 : 0));
}

} // namespace ShaderTemplate

} // namespace Fast
