#include "fast/backends/ShaderTemplate.h"

#include "fast/TemplateGenerationWork.h"
#include "fast/backends/ShaderInlineSize.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "vitrel/Processor.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/MeteredRenderingAPI.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/Archive.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/type/Shader.h"
#include "vorn/utils/LogText.h"

namespace Fast {

FloatsPerVertexCounters gFloatsPerVertex;

namespace {

constexpr uint32_t kShaderResourceType = 0x53484144; // "SHAD"

// The bytes of included templates the generate running on this thread read.
thread_local uint64_t tIncludedBytes = 0;

std::optional<std::string> CountedInclude(const std::string& path) {
    auto text = dx_include_fs(path);
    if (text) {
        tIncludedBytes += text->size();
    }
    return text;
}

// Adds a generate's text, steps and output to TemplateGenerationWork as it ends,
// however it ends: a template that fails at the step bound took all of its
// steps.
class GenerationCharge {
public:
    explicit GenerationCharge(const vitrel::Processor& processor) : mProcessor(processor) { tIncludedBytes = 0; }
    ~GenerationCharge() {
        const uint64_t text = mProcessor.template_text.size() + tIncludedBytes;
        const uint64_t steps = mProcessor.evaluation_steps();
        const uint64_t bytes = mProcessor.output.size();
        TemplateGenerationWork::Add(text * ShaderTemplate::kWorkPerTemplateByte +
                                    steps * ShaderTemplate::kWorkPerEvaluationStep +
                                    bytes * ShaderTemplate::kWorkPerOutputByte);
    }
    GenerationCharge(const GenerationCharge&) = delete;
    GenerationCharge& operator=(const GenerationCharge&) = delete;

private:
    const vitrel::Processor& mProcessor;
};

bool IsDefaultTemplate(const std::string& path) {
    return path == ShaderTemplate::kOpenGLDefault || path == ShaderTemplate::kDirectXDefault;
}

// A view over one of the features' arrays; the views never outlive the build
// that made them, and templates only read through them.
template <typename T, size_t N> vitrel::MTDArray<T> FeatureView(const T (&array)[N], std::vector<uint64_t> sizes) {
    return vitrel::MTDArray<T>(const_cast<T*>(array), std::move(sizes));
}

template <typename T, size_t N, size_t M>
vitrel::MTDArray<T> FeatureView(const T (&array)[N][M], std::vector<uint64_t> sizes) {
    return vitrel::MTDArray<T>(const_cast<T*>(&array[0][0]), std::move(sizes));
}

// Why no text came for a template path: an archive lists it but its entry
// does not read, or no open archive holds it at all.
std::string MissingReason(const std::string& path) {
    const auto resources = Vorn::ActiveResourceManager();
    const auto archives = resources != nullptr ? resources->GetArchiveManager() : nullptr;
    if (archives == nullptr) {
        return "missing: no archives are open";
    }
    if (archives->HasFile(path)) {
        return "damaged archive: its entry does not read";
    }
    bool runtimeArchiveOpen = false;
    const auto open = archives->GetArchives();
    for (const auto& archive : *open) {
        runtimeArchiveOpen = runtimeArchiveOpen || std::filesystem::path(archive->GetPath()).filename() == "f3d.k2a";
    }
    return runtimeArchiveOpen ? "missing: no open archive holds it"
                              : "missing: no open archive holds it, and f3d.k2a is not open (absent, or damaged "
                                "so that it does not open)";
}

} // namespace

bool vitrel_get_bool(const vitrel::Value& value) {
    return vitrel::is_true(value);
}

std::optional<std::string> dx_include_fs(const std::string& path) {
    return ShaderTemplate::Load(path);
}

namespace ShaderTemplate {

std::optional<std::string> Load(const std::string& path) {
    // No context means no archives: the template is as missing as when no
    // archive holds it.
    const auto resources = Vorn::ActiveResourceManager();
    if (resources == nullptr) {
        return std::nullopt;
    }
    auto initData = std::make_shared<Vorn::ResourceInitData>();
    initData->Type = kShaderResourceType;
    initData->ByteOrder = Vorn::Endianness::Little;
    initData->Format = 0;
    // A resource of another type already loaded at the path is no template.
    const auto shader = std::dynamic_pointer_cast<Vorn::Shader>(resources->LoadResource(path, true, initData));
    if (shader == nullptr) {
        return std::nullopt;
    }
    // The text ends at the file's terminating zero byte.
    return std::string(shader->Data.c_str());
}

std::string CheckDefault(const char* path) {
    if (Load(path)) {
        return {};
    }
    return std::string("no shader template \"") + path +
           "\" from the runtime's archive f3d.k2a: " + MissingReason(path);
}

std::string Generate(const std::string& path, const vitrel::VariableMap& table, const char* missingText,
                     ShaderArraySize::Source source) {
    vitrel::Processor processor;
    const GenerationCharge charge(processor);
    processor.max_output_bytes = kMaxShaderBytes;
    processor.set_variables(table);
    const auto text = Load(path);
    const bool custom = !IsDefaultTemplate(path);
    if (!text && custom) {
        const std::string reason = MissingReason(path);
        ReportCustomFailure(path, reason);
        throw CustomTemplateMissing(path + ": " + reason);
    }
    if (!text) {
        SPDLOG_ERROR("Shader template {}: {}", path, MissingReason(path));
        SPDLOG_ERROR("{}", missingText);
        spdlog::default_logger_raw()->flush();
        std::abort();
    }
    try {
        processor.load_template(*text);
        processor.include_loader = CountedInclude;
        std::string shader = processor.generate();
        // Judged before any compiler sees it: the driver's and the HLSL
        // compiler's inlining is where a small text grows without bound, and
        // a pushed shader's loop runs at every pixel only as often as its
        // constants say (the runtime's own templates write no loops).
        const auto judge = [custom](const std::string& text) {
            if (std::string why = ShaderInlineSize::Check(text, kMaxInlinedBytes, custom); !why.empty()) {
                throw std::runtime_error(why);
            }
            // A pushed shader's build is judged before it starts: no frame
            // can cut it short once the driver has the text.
            if (!custom) {
                return;
            }
            const uint64_t work = ProgramBuildWork(WeighedTextBytes(ShaderInlineSize::Of(text).bytes, true));
            if (work > kMaxCustomProgramBuildWork) {
                throw std::runtime_error(fmt::format(
                    "its program's build weighs {:.1f} s of the renderer's work, past the {:.0f} s a pushed "
                    "shader's may",
                    static_cast<double>(work) * 1e-12, static_cast<double>(kMaxCustomProgramBuildWork) * 1e-12));
            }
        };
        judge(shader);
        // A pushed shader goes to its compiler preprocessed, and is judged
        // again as preprocessed: the checks and the driver then read one
        // text, with no macro or conditional group left for their
        // preprocessors to read apart. The judgement above bounds what the
        // preprocessor makes.
        if (custom) {
            shader = ShaderArraySize::Preprocessed(shader, source);
            judge(shader);
        }
        // The arrays a pushed shader declares are judged before its compiler
        // gives each element storage and code, and a text glslang does not
        // parse is refused; the runtime's own declare a few, and parse.
        if (custom) {
            if (std::string why = ShaderArraySize::Check(shader, source, ShaderArraySize::kMaxComponents);
                !why.empty()) {
                throw std::runtime_error(why);
            }
        }
        return shader;
    } catch (const std::exception& e) {
        if (custom) {
            ReportCustomFailure(path, processor.error_line != 0
                                          ? fmt::format("syntax error at line {}: {}", processor.error_line, e.what())
                                          : std::string(e.what()));
            throw;
        }
        // The error still reaches the caller; this line says which template broke and where.
        if (processor.error_line != 0) {
            SPDLOG_ERROR("Shader template {}: syntax error at line {}: {}", path, processor.error_line, e.what());
        } else {
            SPDLOG_ERROR("Shader template {}: {}", path, e.what());
        }
        spdlog::default_logger_raw()->flush();
        throw;
    }
}

void AddVertexRecordVariables(vitrel::VariableMap& table, const CCFeatures& features) {
    table["o_alpha"] = Flag(features.opt_alpha);
    table["o_fog"] = Flag(features.opt_fog);
    table["o_grayscale"] = Flag(features.opt_grayscale);
    table["o_textures"] = FeatureView(features.used_textures, {2});
    table["o_clamp"] = FeatureView(features.clamp, {2, 2});
    table["o_inputs"] = vitrel::Value(features.num_inputs);
}

void AddCombinerVariables(vitrel::VariableMap& table, const CCFeatures& features) {
    static constexpr std::pair<const char*, ShaderItem> kItems[] = {
        {"SHADER_0", ShaderItem::Zero},         {"SHADER_INPUT_1", ShaderItem::Input1},
        {"SHADER_INPUT_2", ShaderItem::Input2}, {"SHADER_INPUT_3", ShaderItem::Input3},
        {"SHADER_INPUT_4", ShaderItem::Input4}, {"SHADER_INPUT_5", ShaderItem::Input5},
        {"SHADER_INPUT_6", ShaderItem::Input6}, {"SHADER_INPUT_7", ShaderItem::Input7},
        {"SHADER_TEXEL0", ShaderItem::Texel0},  {"SHADER_TEXEL0A", ShaderItem::Texel0Alpha},
        {"SHADER_TEXEL1", ShaderItem::Texel1},  {"SHADER_TEXEL1A", ShaderItem::Texel1Alpha},
        {"SHADER_1", ShaderItem::One},          {"SHADER_COMBINED", ShaderItem::Combined},
        {"SHADER_NOISE", ShaderItem::Noise},
    };
    for (const auto& [name, item] : kItems) {
        table[name] = vitrel::Value(static_cast<int32_t>(item));
    }
    AddVertexRecordVariables(table, features);
    table["o_c"] = vitrel::MTDArray<int32_t>(const_cast<int32_t*>(&features.c[0][0][0]), {2, 2, 4});
    table["o_texture_edge"] = Flag(features.opt_texture_edge);
    table["o_noise"] = Flag(features.opt_noise);
    table["o_2cyc"] = Flag(features.opt_2cyc);
    table["o_alpha_threshold"] = Flag(features.opt_alpha_threshold);
    table["o_invisible"] = Flag(features.opt_invisible);
    table["o_prim_depth"] = Flag(features.opt_prim_depth);
    table["o_masks"] = FeatureView(features.used_masks, {2});
    table["o_blend"] = FeatureView(features.used_blend, {2});
    table["o_do_mix"] = FeatureView(features.do_mix, {2, 2});
    table["o_do_single"] = FeatureView(features.do_single, {2, 2});
    table["o_do_multiply"] = FeatureView(features.do_multiply, {2, 2});
    table["o_color_alpha_same"] = FeatureView(features.color_alpha_same, {2});
}

} // namespace ShaderTemplate

} // namespace Fast
