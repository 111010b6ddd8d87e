#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "support/ContextFixture.h"
#include "support/LogCapture.h"

// Runtime shader archives (f3d.k2a) that broke the program: empty, garbage,
// truncated or with a damaged, headerless, broken, self-including or looping
// OpenGL template. Each names its template and the reason before the program
// ends: a template that cannot be had ends the process, one that fails
// throws to the renderer's caller (which nothing catches either).
namespace {

constexpr const char* kTemplate = "Shader template shaders/opengl/default\\.shader\\.glsl: ";

class ShaderTemplateErrors : public ContextFixture {
protected:
    // The regression archive as the context's only archive, named as the runtime's.
    void OpenArchive(const std::string& name) {
        std::filesystem::copy_file(std::filesystem::path(QNZ_FAST_REGRESSIONS_DIR) / ("template-" + name), "f3d.k2a");
        auto* context = Vorn::Context::CreateUninitializedInstance("shaders", "shaders", "shaders.json");
        ASSERT_TRUE(
            context->InitResourceManager({(std::filesystem::current_path() / "f3d.k2a").string()}, {}, 1, true));
    }
};

Fast::CCFeatures Features() {
    Fast::CCFeatures features{};
    gfx_cc_get_features(0, 0, &features);
    return features;
}

void BuildFragment() {
    Fast::BuildGlslFragmentShader(Features(), Fast::FILTER_NONE, false);
}

} // namespace

TEST_F(ShaderTemplateErrors, ATemplateThatCannotBeHadIsNamedWithItsReasonBeforeTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kNotOpen = "missing: no open archive holds it, and f3d\\.k2a is not open";
    const std::pair<const char*, const char*> archives[] = {
        {"empty.k2a", kNotOpen},
        {"garbage.k2a", kNotOpen},
        {"truncated.k2a", kNotOpen},
        {"bitflip-glsl.k2a", "damaged archive: its entry does not read"}};
    for (const auto& [archive, reason] : archives) {
        SCOPED_TRACE(archive);
        OpenArchive(archive);
        EXPECT_DEATH(
            {
                auto logger =
                    std::make_shared<spdlog::logger>("stderr", std::make_shared<spdlog::sinks::stderr_sink_mt>());
                logger->set_pattern("[%l] %v");
                spdlog::set_default_logger(logger);
                BuildFragment();
            },
            std::string("\\[error\\] ") + kTemplate + reason +
                "[^\n]*\n\\[error\\] Failed to load default fragment shader, missing f3d\\.k2a\\?");
        DestroyAllContexts();
        std::filesystem::remove("f3d.k2a");
    }
}

TEST_F(ShaderTemplateErrors, ABrokenTemplateIsNamedWithTheFailureAndItsLine) {
    struct Case {
        const char* archive;
        const char* line; // the error line after the template's name
    };
    const Case cases[] = {
        {"no-header.k2a", "Invalid vitrel file"},
        {"syntax-error.k2a", "syntax error at line [0-9]+: "},
        {"unterminated-if.k2a", "syntax error at line [0-9]+: Unterminated block"},
        {"self-include.k2a", "syntax error at line 3: Include nested too deeply: shaders/opengl/default.shader.glsl"},
        {"include-bomb.k2a", "syntax error at line 3: Include"},
        // Both loops write a line a pass: the shader text bound stops them
        // long before the loop bound.
        {"loop-output.k2a", "Output too large"},
        {"loop-silent.k2a", "Output too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        OpenArchive(c.archive);
        LogCapture log(spdlog::level::err);
        EXPECT_ANY_THROW(BuildFragment());
        ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_TRUE(std::regex_search(log.Lines()[0], std::regex(kTemplate + std::string(c.line)))) << log.Text();
        DestroyAllContexts();
        std::filesystem::remove("f3d.k2a");
    }
}
