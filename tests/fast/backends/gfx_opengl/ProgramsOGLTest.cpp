#include "fast/backends/gfx_opengl/GlFixture.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fast/backends/ShaderTestSupport.h"
#include "fast/backends/ShaderTemplate.h"
#include "fast/backends/gfx_opengl/ShaderTrial.h"
#include "fast/backends/gfx_opengl/GlslProgram.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"

namespace {

using Fast::ShaderItem;
using GlTest::GlFixture;
using GlTest::Rgb;

constexpr int32_t I(ShaderItem item) {
    return static_cast<int32_t>(item);
}

struct ProgramCase {
    const char* name;
    int32_t codes[2][2][4]; // cycle, channel, a - d of (a - b) * c + d
    uint64_t options;
};

constexpr int32_t kShade = I(ShaderItem::Input1);
constexpr int32_t kTex0 = I(ShaderItem::Texel0);
constexpr int32_t kTex1 = I(ShaderItem::Texel1);
constexpr int32_t kZero = I(ShaderItem::Zero);

// Combiner settings that exercise every part of the template: textures with
// clamps, masks and blends, two cycles, many inputs, and each option.
const ProgramCase kCases[] = {
    {"shade", {{{0, 0, 0, kShade}, {0, 0, 0, kShade}}, {{0, 0, 0, kShade}, {0, 0, 0, kShade}}}, 0},
    {"texture modulated, clamped, alpha",
     {{{kTex0, 0, kShade, 0}, {kTex0, 0, kShade, 0}}, {{kTex0, 0, kShade, 0}, {kTex0, 0, kShade, 0}}},
     Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_TEXEL0_CLAMP_S | Fast::SHADER_OPT_TEXEL0_CLAMP_T},
    {"two cycles, two textures, masks and blends",
     {{{kTex0, kTex1, I(ShaderItem::Input2), kTex1}, {kTex0, 0, kShade, 0}},
      {{I(ShaderItem::Combined), 0, kShade, 0}, {I(ShaderItem::Combined), 0, kShade, 0}}},
     Fast::SHADER_OPT_2CYC | Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_TEXEL0_MASK | Fast::SHADER_OPT_TEXEL1_MASK |
         Fast::SHADER_OPT_TEXEL0_BLEND | Fast::SHADER_OPT_TEXEL1_CLAMP_T},
    {"seven inputs",
     {{{I(ShaderItem::Input7), I(ShaderItem::Input3), I(ShaderItem::Input5), I(ShaderItem::Input6)},
       {I(ShaderItem::Input2), 0, I(ShaderItem::Input4), 0}},
      {{0, 0, 0, kShade}, {0, 0, 0, kShade}}},
     Fast::SHADER_OPT_ALPHA},
    {"fog, grayscale, noise",
     {{{kTex0, 0, kShade, 0}, {0, 0, 0, kShade}}, {{0, 0, 0, kShade}, {0, 0, 0, kShade}}},
     Fast::SHADER_OPT_FOG | Fast::SHADER_OPT_GRAYSCALE | Fast::SHADER_OPT_NOISE | Fast::SHADER_OPT_ALPHA},
    {"texture edge, threshold, invisible, primitive depth",
     {{{kTex0, 0, I(ShaderItem::Texel0Alpha), 0}, {kZero, 0, 0, kTex0}}, {{0, 0, 0, kShade}, {0, 0, 0, kShade}}},
     Fast::SHADER_OPT_TEXTURE_EDGE | Fast::SHADER_OPT_ALPHA_THRESHOLD | Fast::SHADER_OPT_INVISIBLE |
         Fast::SHADER_OPT_PRIM_DEPTH | Fast::SHADER_OPT_ALPHA},
    {"noise operand, one",
     {{{I(ShaderItem::Noise), 0, I(ShaderItem::One), 0}, {0, 0, 0, I(ShaderItem::One)}},
      {{0, 0, 0, kShade}, {0, 0, 0, kShade}}},
     0},
};

size_t ErrorLines(LogCapture& log) {
    size_t lines = 0;
    for (const std::string& line : log.Lines()) {
        lines += line.find("[error]") != std::string::npos ? 1 : 0;
    }
    return lines;
}

class ProgramsOGL : public GlFixture {
protected:
    void TearDown() override {
        Fast::SetCustomShaderLookup(nullptr);
        Fast::GfxSetInstance(nullptr);
        mGfx.reset();
        GlFixture::TearDown();
    }

    // What a list that pushes a shader sets up: `lookup` names each custom
    // id's template, and a current interpreter's frame gates the content
    // lines to one. Returns the shade-only combiner's id 0; its id 1 with
    // the pushed custom shader 3 is kPushed.
    uint64_t PushedShader(Fast::CustomShaderLookup lookup) {
        Fast::SetCustomShaderLookup(lookup);
        mGfx = std::make_shared<Fast::Interpreter>();
        Fast::GfxSetInstance(mGfx);
        const int32_t codes[2][2][4] = {{{0, 0, 0, kShade}, {0, 0, 0, kShade}}, {{0, 0, 0, kShade}, {0, 0, 0, kShade}}};
        return ShaderTest::CombinerId(codes);
    }
    static constexpr uint64_t kPushed = uint64_t{3} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT;

    // Serves the templates (archive path, text) from a folder archive of
    // the test's own.
    void ServeTemplates(const std::vector<std::pair<std::string, std::string>>& templates) {
        const auto custom = mFolder.Path() / "custom";
        for (const auto& [path, text] : templates) {
            std::filesystem::create_directories((custom / path).parent_path());
            WriteFileBytes(custom / path, text);
        }
        ASSERT_NE(Vorn::ActiveResourceManager()->GetArchiveManager()->AddArchive(custom.string()), nullptr);
    }

    std::shared_ptr<Fast::Interpreter> mGfx;

    // Draws a quad of one shade colour with `program` and expects that colour
    // in its pixels.
    void ExpectTheShadeColourDrawnBy(Fast::ShaderProgram* program) {
        const Rgb colour{64, 128, 191};
        mApi->LoadShader(program);
        std::vector<float> floats = FlatQuad(-1, -1, 1, 1, 0, colour);
        mApi->ClearFramebuffer(true, true);
        mApi->DrawTriangles(floats.data(), floats.size(), 2);
        const Rgb read = GlPixel(20, 20);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(read[k], colour[k], 1) << k;
        }
    }

    // Builds the program of the shade combiner with the custom shader 3 that
    // `lookup` names, and expects the default program in its place, drawing
    // the shade colour, with one line that holds `line`.
    void ExpectThePushedShaderDrawsTheDefault(Fast::CustomShaderLookup lookup, const std::string& line) {
        const uint64_t id0 = PushedShader(lookup);
        LogCapture log;
        mApi->StartFrame();
        Fast::ShaderProgram* program = mApi->CreateAndLoadNewShader(id0, kPushed);
        ASSERT_NE(program, nullptr);
        GLint linked = GL_FALSE;
        glGetProgramiv(program->openglProgramId, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        ExpectTheShadeColourDrawnBy(program);
        EXPECT_EQ(ErrorLines(log), 1u) << log.Text();
        EXPECT_TRUE(log.Contains(line)) << log.Text();
    }
};

// Each setting's generated GLSL compiles and links on the driver, its
// attribute table matches the vertex record the interpreter writes, and a
// draw with it raises no error.
TEST_F(ProgramsOGL, GeneratedProgramsLinkAndDraw) {
    mApi->StartFrame();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const uint64_t id0 = ShaderTest::CombinerId(c.codes);
        const Fast::CCFeatures features = ShaderTest::FeaturesFrom(id0, c.options);
        Fast::ShaderProgram* program = mApi->CreateAndLoadNewShader(id0, c.options);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(mApi->LookupShader(id0, c.options | (uint64_t{1} << 40)), program)
            << "the pair's upper half is no part of the key";

        GLint linked = GL_FALSE;
        glGetProgramiv(program->openglProgramId, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(static_cast<uint32_t>(current), program->openglProgramId) << "a new program is loaded";
        EXPECT_EQ(program->numFloats, ShaderTest::RecordFloats(features));
        int sum = 0;
        for (int i = 0; i < program->numAttribs; i++) {
            sum += program->attribSizes[i];
        }
        EXPECT_EQ(sum, program->numFloats);
        EXPECT_GE(program->attribLocations[0], 0) << "the position is always read";

        uint8_t inputs = 0;
        bool used[2] = {};
        mApi->ShaderGetInfo(program, &inputs, used);
        EXPECT_EQ(inputs, features.num_inputs);
        EXPECT_EQ(used[0], features.used_textures[0]);
        EXPECT_EQ(used[1], features.used_textures[1]);
        // The samplers sit on the units of their slots.
        if (features.used_textures[1]) {
            GLint unit = -1;
            glGetUniformiv(program->openglProgramId, glGetUniformLocation(program->openglProgramId, "uTex1"), &unit);
            EXPECT_EQ(unit, 1);
        }

        // A full-window quad: the positions, then every other float 0.5.
        std::vector<float> floats;
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto& corner : corners) {
            floats.insert(floats.end(), {corner[0], corner[1], 0.0f, 1.0f});
            floats.insert(floats.end(), program->numFloats - 4, 0.5f);
        }
        while (glGetError() != GL_NO_ERROR) {
        }
        mApi->ClearFramebuffer(true, true);
        mApi->DrawTriangles(floats.data(), floats.size(), 2);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        mApi->UnloadShader(program);
    }
    EXPECT_EQ(mApi->GetShaderCount(), std::size(kCases));
}

TEST_F(ProgramsOGL, ShadeColourReachesThePixels) {
    const Rgb colour{64, 128, 191};
    DrawQuad(-1, -1, 1, 1, 0, colour);
    const Rgb read = GlPixel(20, 20);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(read[k], colour[k], 1) << k;
    }
}

// Loading the program in use sets only its two per-frame uniforms: the
// program and its attribute arrays are not set up again.
TEST_F(ProgramsOGL, LoadingTheProgramInUseOnlySetsUniforms) {
    Fast::ShaderProgram* program = ShadeProgram();
    glUseProgram(0); // behind the API's back
    mApi->StartFrame();
    mApi->LoadShader(program);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    mApi->UnloadShader(program);
    GLint enabled = GL_TRUE;
    glGetVertexAttribiv(program->attribLocations[0], GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);
    mApi->LoadShader(program);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<uint32_t>(current), program->openglProgramId) << "an unloaded program is set up again";
}

TEST_F(ProgramsOGL, ClearingTheCacheForgetsAndDeletesPrograms) {
    Fast::ShaderProgram* program = ShadeProgram();
    ASSERT_EQ(mApi->GetShaderCount(), 1u);
    const uint32_t name = program->openglProgramId;
    ASSERT_TRUE(glIsProgram(name));
    mApi->ClearShaderCache();
    EXPECT_EQ(mApi->GetShaderCount(), 0u);
    EXPECT_FALSE(glIsProgram(name)) << "a dropped program is deleted from OpenGL";
    // The next program is set up in full though the pool's memory is gone.
    program = ShadeProgram();
    glUseProgram(0);
    mApi->ClearShaderCache();
    program = ShadeProgram();
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<uint32_t>(current), program->openglProgramId);
}

// The pushed shaders of the next test: id 3 names a template no archive holds.
const char* MissingTemplateLookup(int16_t id) {
    return id == 3 ? "kelv/scene/nosuch" : nullptr;
}

// A list that pushes a shader whose template is missing (a porter's typo)
// gets the default program, with one line naming the template and why,
// however many programs ask for it; the process goes on.
TEST_F(ProgramsOGL, APushedShaderWhoseTemplateIsMissingDrawsWithTheDefault) {
    const uint64_t id0 = PushedShader(MissingTemplateLookup);
    LogCapture log;
    mApi->StartFrame();
    for (const uint64_t options : {kPushed, kPushed | Fast::SHADER_OPT_ALPHA}) {
        Fast::ShaderProgram* program = mApi->CreateAndLoadNewShader(id0, options);
        ASSERT_NE(program, nullptr);
        GLint linked = GL_FALSE;
        glGetProgramiv(program->openglProgramId, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        EXPECT_EQ(program->numFloats, ShaderTest::RecordFloats(ShaderTest::FeaturesFrom(id0, options)));
    }
    EXPECT_EQ(ErrorLines(log), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Shader template kelv/scene/nosuch.glsl: missing: no open archive holds it; the pushed "
                             "shader is skipped and the default shader draws"))
        << log.Text();
}

// Pushed shaders whose templates generate GLSL that does not reach a
// working program: id 3 does not parse, id 4 parses but has no main, which
// the driver's link refuses.
const char* RefusedTemplateLookup(int16_t id) {
    return id == 3 ? "mods/unterminated" : id == 4 ? "mods/nomain" : nullptr;
}

// A list that pushes a shader that cannot build gets the combiner's default
// program, with one line per template naming it and the first error line
// (glslang's, before any compiler; or the driver's); the refused program is
// not built again for the pair, and the draw goes on. The process does not
// end: a refusal here aborted it.
TEST_F(ProgramsOGL, APushedShaderTheDriverRefusesDrawsWithTheDefault) {
    ServeTemplates(
        {{"mods/unterminated.glsl", "@vitrel(type=glsl)\n#version 110\nvoid main() { gl_Position = vec4(0.0) }\n"},
         {"mods/nomain.glsl", "@vitrel(type=glsl)\n#version 110\nfloat unused() { return 1.0; }\n"}});
    const uint64_t id0 = PushedShader(RefusedTemplateLookup);
    LogCapture log;
    mApi->StartFrame();
    for (const uint64_t shader : {3, 4}) {
        const uint64_t pushed = shader << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT;
        SCOPED_TRACE(shader);
        for (const uint64_t options : {pushed, pushed | Fast::SHADER_OPT_ALPHA}) {
            Fast::ShaderProgram* program = mApi->CreateAndLoadNewShader(id0, options);
            ASSERT_NE(program, nullptr);
            GLint linked = GL_FALSE;
            glGetProgramiv(program->openglProgramId, GL_LINK_STATUS, &linked);
            EXPECT_EQ(linked, GL_TRUE);
            EXPECT_EQ(program->numFloats, ShaderTest::RecordFloats(ShaderTest::FeaturesFrom(id0, options)));
            EXPECT_EQ(mApi->LookupShader(id0, options), program) << "the default stands in the pool for the pair";
        }
        // The shade colour reaches the pixels through the default program.
        ExpectTheShadeColourDrawnBy(mApi->LookupShader(id0, pushed));
    }
    EXPECT_EQ(ErrorLines(log), 2u) << log.Text();
    EXPECT_TRUE(log.Contains("Shader template mods/unterminated.glsl: fragment shader does not parse: 0:2: "))
        << log.Text();
    EXPECT_TRUE(log.Contains("Shader template mods/nomain.glsl: program does not link: "));
    EXPECT_TRUE(log.Contains("; the pushed shader is skipped and the default shader draws"));
}

// The pushed shader of the next test: a counted loop whose body breaks on a
// comparison with the smallest int.
const char* TrapTemplateLookup(int16_t id) {
    return id == 3 ? "mods/trap" : nullptr;
}

// A pushed shader at which the driver stops is built by a trial first, and
// draws with the default: Mesa's loop analysis takes the break for the
// loop's exit and divides the smallest int by -1 to count its passes, which
// ended the process with SIGFPE. The text passes every check before the
// driver; only the trial stands between it and the game.
TEST_F(ProgramsOGL, APushedShaderAtWhichTheDriverStopsDrawsWithTheDefault) {
    ServeTemplates(
        {{"mods/trap.glsl", "@vitrel(type=glsl)\n@if(VERTEX_SHADER)\n#version 130\nin vec4 aVtxPos;\n"
                            "void main() { gl_Position = aVtxPos; }\n@else\n#version 130\nout vec4 c;\n"
                            "void main() { float acc = 0.0; for (int k = 0; k > -7; k--) { if (k < -2147483647 - 1) "
                            "break; acc += 0.1; } c = vec4(acc); }\n@end\n"}});
    ExpectThePushedShaderDrawsTheDefault(
        TrapTemplateLookup, "Shader template mods/trap.glsl: its driver stopped building it in a trial (signal 8, ");
}

// A trial builds a program the driver takes, and one past its deadline is
// ended and refused: the game waits for the trial, and some texts of a few
// hundred bytes cost the driver minutes to build.
TEST_F(ProgramsOGL, ATrialBuildsAProgramAndOnePastItsDeadlineIsEnded) {
    const std::string vertex = "#version 130\nin vec4 aVtxPos;\nvoid main() { gl_Position = aVtxPos; }\n";
    const std::string fragment = "#version 130\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    EXPECT_EQ(Fast::ShaderTrial::Run(vertex, fragment), "");
    const std::string late = Fast::ShaderTrial::Run(vertex, fragment, 1);
    EXPECT_EQ(late.rfind("its trial build did not end within 0.001 s", 0), 0u) << late;
}

// The pushed shader of the next test: its template declares arrays past the
// bound in both stages.
const char* ArraysTemplateLookup(int16_t id) {
    return id == 3 ? "mods/arrays" : nullptr;
}

// A list that pushes a shader whose arrays are past the bound gets the
// combiner's default program with one line naming the template; the driver
// never compiles the arrays (float[16777216] takes it gigabytes and minutes;
// 2048 here, seconds, should the bound be missed).
TEST_F(ProgramsOGL, APushedShaderWhoseArraysPassTheBoundDrawsWithTheDefault) {
    ServeTemplates({{"mods/arrays.glsl",
                     "@vitrel(type=glsl)\n@if(VERTEX_SHADER)\n#version 110\nattribute vec4 aVtxPos;\nuniform int n;\n"
                     "float g[2048];\nvoid main() { g[n] = 1.0; gl_Position = aVtxPos * g[n + 1]; }\n@else\n"
                     "#version 130\nuniform int n;\nvoid main() { float a[2048]; a[n] = 1.0; "
                     "gl_FragColor = vec4(a[n + 1]); }\n@end\n"}});
    ExpectThePushedShaderDrawsTheDefault(
        ArraysTemplateLookup, "Shader template mods/arrays.glsl: fragment shader declares arrays of 2048 components "
                              "(the largest \"a\"), past the 1024 a shader may; the pushed shader is skipped and the "
                              "default shader draws");
}

// Pushed shaders with a loop: id 3's 64 taps are counted by constants, id
// 4's bound is a uniform.
const char* LoopTemplateLookup(int16_t id) {
    return id == 3 ? "mods/taps" : id == 4 ? "mods/spin" : nullptr;
}

// A pushed shader whose loop constants count draws with its own program,
// whose size (what the meter weighs each of its pixels by) counts the body
// once a pass; one whose loop runs as long as a uniform says (the outside
// check's "i < 1000000 + frame_count" held llvmpipe minutes a frame) draws
// with the combiner's default program, with one line naming the template
// and the loop's line.
TEST_F(ProgramsOGL, APushedShaderDrawsItsCountedLoopAndTheDefaultStandsForAnUncountedOne) {
    const auto custom = (mFolder.Path() / "custom").string();
    std::filesystem::create_directories(std::filesystem::path(custom) / "mods");
    const auto shader = [](const std::string& loop) {
        return "@vitrel(type=glsl)\n@if(VERTEX_SHADER)\n#version 110\nattribute vec4 aVtxPos;\n"
               "void main() { gl_Position = aVtxPos; }\n@else\n#version 110\nuniform int n;\nvoid main() {\n"
               "float acc = 0.0;\n" +
               loop + "\ngl_FragColor = vec4(acc, 0.0, 0.0, 1.0);\n}\n@end\n";
    };
    WriteFileBytes(std::filesystem::path(custom) / "mods/taps.glsl",
                   shader("for (int i = 0; i < 64; i++) { acc += 0.5 / 64.0; }"));
    WriteFileBytes(std::filesystem::path(custom) / "mods/spin.glsl",
                   shader("for (int i = 0; i < n; i++) { acc += 0.5; }"));
    ASSERT_NE(Vorn::ActiveResourceManager()->GetArchiveManager()->AddArchive(custom), nullptr);
    Fast::SetCustomShaderLookup(LoopTemplateLookup);
    const auto gfx = std::make_shared<Fast::Interpreter>();
    Fast::GfxSetInstance(gfx);
    const int32_t codes[2][2][4] = {{{0, 0, 0, kShade}, {0, 0, 0, kShade}}, {{0, 0, 0, kShade}, {0, 0, 0, kShade}}};
    const uint64_t id0 = ShaderTest::CombinerId(codes);
    LogCapture log;
    mApi->StartFrame();
    Fast::ShaderProgram* taps = mApi->CreateAndLoadNewShader(id0, uint64_t{3} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT);
    ASSERT_NE(taps, nullptr);
    EXPECT_GT(mApi->ShaderTextSize(taps), 64u * std::string("{acc+=0.5/64.0;}").size());
    mApi->LoadShader(taps);
    std::vector<float> floats = FlatQuad(-1, -1, 1, 1, 0, {64, 128, 191});
    mApi->ClearFramebuffer(true, true);
    mApi->DrawTriangles(floats.data(), floats.size(), 2);
    const Rgb read = GlPixel(20, 20);
    EXPECT_NEAR(read[0], 128, 1);
    EXPECT_EQ(read[1], 0);
    EXPECT_EQ(read[2], 0);
    Fast::ShaderProgram* spin = mApi->CreateAndLoadNewShader(id0, uint64_t{4} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT);
    ASSERT_NE(spin, nullptr);
    ExpectTheShadeColourDrawnBy(spin);
    Fast::SetCustomShaderLookup(nullptr);
    Fast::GfxSetInstance(nullptr);
    EXPECT_EQ(ErrorLines(log), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Shader template mods/spin.glsl: a for loop whose start, bound or step is not a number "
                             "literal at line 5 of its shader, \"for (int i = 0; i < n; i++) { acc += 0.5; }\": a "
                             "loop runs its passes at every pixel, so a pushed shader's loops must count them with "
                             "constants; the pushed shader is skipped and the default shader draws"))
        << log.Text();
}

const char* PlacingTemplateLookup(int16_t id) {
    return id == 3 ? "mods/kept" : id == 4 ? "mods/spread" : nullptr;
}

// A pushed vertex stage may put its vertices elsewhere than the
// interpreter did: a quad of a few pixels it spreads over the window fills
// the window on the driver, and the renderer says so, for the meter weighs
// such a program's triangles as the whole target. The runtime's own form of
// the stage keeps the quad where it was. Neither template counts the floats
// of its vertex record: the driver reads the interpreter's record all the
// same, or the position would come from the record's other floats.
TEST_F(ProgramsOGL, APushedVertexStageThatPutsItsVerticesElsewhereIsReportedSo) {
    const auto vertex = [](const std::string& position) {
        return "@vitrel(type=glsl)\n@if(VERTEX_SHADER)\n#version 110\nattribute vec4 aVtxPos;\nvoid main() {\n"
               "    gl_Position = " +
               position + ";\n}\n@else\n#version 110\nvoid main() { gl_FragColor = vec4(1.0); }\n@end\n";
    };
    ServeTemplates(
        {{"mods/kept.glsl", vertex("aVtxPos")}, {"mods/spread.glsl", vertex("vec4(aVtxPos.xy * 100.0, aVtxPos.zw)")}});
    const uint64_t id0 = PushedShader(PlacingTemplateLookup);
    mApi->StartFrame();
    const struct {
        uint64_t id1;
        bool places;
        uint8_t corner; // the pixel at (4, 4), far from the quad
    } rows[] = {{kPushed, false, 0}, {uint64_t{4} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT, true, 255}};
    for (const auto& row : rows) {
        Fast::ShaderProgram* program = mApi->CreateAndLoadNewShader(id0, row.id1);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(mApi->ShaderOperations(program).placesVertices, row.places);
        // The interpreter's record for the shade combiner, whatever floats
        // the templates count: the driver reads the position from it.
        std::vector<float> floats = FlatQuad(-0.1f, -0.1f, 0.1f, 0.1f, 0, {0, 0, 0});
        mApi->ClearFramebuffer(true, true);
        mApi->DrawTriangles(floats.data(), floats.size(), 2);
        EXPECT_EQ(GlPixel(4, 4)[0], row.corner);
        EXPECT_EQ(GlPixel(kWidth / 2, kHeight / 2)[0], 255) << "the quad's own pixels";
    }
}

constexpr const char* kVertex = "#version 110\nattribute vec4 aVtxPos;\nvarying vec2 vValue;\n"
                                "void main() { vValue = aVtxPos.xy; gl_Position = aVtxPos; }\n";

// A stage that does not compile, or stages that do not link, give no program
// and the stage with the driver's first error line.
TEST_F(ProgramsOGL, RefusedShadersAndLinksGiveNoProgramAndTheDriversLine) {
    const std::string fragment =
        "#version 130\nvarying vec2 vValue;\nvoid main() { gl_FragColor = vec4(vValue, 0.0, 1.0); }\n";
    std::string error;
    const uint32_t program = Fast::BuildGlslProgram(kVertex, fragment, error);
    EXPECT_NE(program, 0u);
    EXPECT_EQ(error, "");
    glDeleteProgram(program);
    const struct {
        const char* name;
        std::string vertex;
        std::string fragment;
        const char* error;
    } cases[] = {
        // The two stages disagree on a varying's type: each compiles, the link fails.
        {"link", kVertex, "#version 130\nvarying vec4 vValue;\nvoid main() { gl_FragColor = vValue; }\n",
         "program does not link: "},
        {"fragment", kVertex, "#version 130\nvoid main() { gl_FragColor = nothing; }\n",
         "fragment shader does not compile: 0:2"},
        {"vertex", "#version 110\nvoid main() { gl_Position = nothing; }\n", fragment,
         "vertex shader does not compile: 0:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        error.clear();
        EXPECT_EQ(Fast::BuildGlslProgram(c.vertex, c.fragment, error), 0u);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

// Without a current context the entry points cannot load: Init says so and
// fails, and the interpreter's calls that follow reach no OpenGL.
TEST(RenderingAPIOGLWithoutContext, InitFailsAndLaterCallsDrawNothing) {
    LogCapture log;
    Fast::GfxRenderingAPIOGL api;
    api.Init();
    EXPECT_FALSE(api.IsInitialized());
    EXPECT_TRUE(log.Contains("[error] Failed to initialize the OpenGL entry points"));

    api.UpdateFramebufferParameters(0, 64, 48, 1, false, true, true, true);
    const int32_t fb = api.CreateFramebuffer();
    EXPECT_EQ(fb, 1) << "framebuffer 0 stays the window's";
    api.UpdateFramebufferParameters(fb, 64, 48, 4, false, true, true, true);
    api.StartDrawToFramebuffer(fb, 1.0f);
    api.ClearFramebuffer(true, true);
    const uint32_t texture = api.NewTexture();
    api.SelectTexture(0, texture);
    api.SetSamplerParameters(0, true, 0, 0);
    api.SelectTextureFb(fb);
    float floats[3 * 7] = {};
    api.DrawTriangles(floats, 3 * 7, 1);
    api.CopyFramebuffer(fb, fb, 0, 0, 1, 1, 0, 0, 1, 1);
    api.ResolveMSAAColorBuffer(fb, fb);
    uint16_t pixel = 0;
    api.ReadFramebufferToCPU(fb, 1, 1, &pixel);
    EXPECT_EQ(api.GetPixelDepth(fb, {{1, 1}, {2, 2}}).size(), 2u);
    EXPECT_EQ(api.GetFramebufferTextureId(fb), nullptr);
}

} // namespace
