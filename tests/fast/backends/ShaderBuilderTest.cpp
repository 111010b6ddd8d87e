/*
 * Checks how a CCFeatures record becomes HLSL and GLSL text through the Direct3D and OpenGL
 * builders. The first test reads the variable tables directly. The fixture tests open archives of
 * templates, may install a lookup that turns a shader id into a resource name, then build and
 * compare the text, the float count, the log line or the exception. The lookup, the OpenGL float
 * counter and the default logger are process-wide state. Archives must be open before a build, the
 * lookup set before a custom id is used, and a LogCapture alive before the call whose lines it
 * checks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "ShaderTestSupport.h"
#include "support/LogCapture.h"
#include "fast/backends/ShaderTemplate.h"
#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"
#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "vitrel/Errors.h"

namespace {

using ShaderTest::FeaturesFrom;

// The OpenGL API with its device operations stubbed out: only what the
// fragment builder reads is real.
class ShellOGL final : public Fast::GfxRenderingAPIOGL {
public:
    // The stubs answer with 0, null or empty values, so a test must not read a real limit, texture
    // or program from this object. Each is marked override, so a signature changed in the base
    // stops compilation here instead of leaving a stub that nothing calls.
    const char* GetName() override { return "OpenGL"; }
    int32_t GetMaxTextureSize() override { return 0; }
    Fast::GfxClipParameters GetClipParameters() override { return {}; }
    void UnloadShader(Fast::ShaderProgram*) override {}
    void LoadShader(Fast::ShaderProgram*) override {}
    void ClearShaderCache() override {}
    Fast::ShaderProgram* CreateAndLoadNewShader(uint64_t, uint64_t) override { return nullptr; }
    Fast::ShaderProgram* LookupShader(uint64_t, uint64_t) override { return nullptr; }
    void ShaderGetInfo(Fast::ShaderProgram*, uint8_t*, bool[2]) override {}
    uint32_t NewTexture() override { return 0; }
    void SelectTexture(int32_t, uint32_t) override {}
    void UploadTexture(const uint8_t*, uint32_t, uint32_t) override {}
    void SetSamplerParameters(int32_t, bool, uint32_t, uint32_t) override {}
    void SetDepthTestAndMask(bool, bool) override {}
    void SetZmodeDecal(bool) override {}
    void SetViewport(int32_t, int32_t, int32_t, int32_t) override {}
    void SetScissor(int32_t, int32_t, int32_t, int32_t) override {}
    void SetUseAlpha(bool) override {}
    void DrawTriangles(float[], size_t, size_t) override {}
    void Init() override {}
    void OnResize() override {}
    void StartFrame() override {}
    void EndFrame() override {}
    void FinishRender() override {}
    int32_t CreateFramebuffer() override { return 0; }
    void UpdateFramebufferParameters(int32_t, uint32_t, uint32_t, uint32_t, bool, bool, bool, bool) override {}
    void StartDrawToFramebuffer(int32_t, float) override {}
    void CopyFramebuffer(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t) override {}
    void ClearFramebuffer(bool, bool) override {}
    void ReadFramebufferToCPU(int32_t, uint32_t, uint32_t, uint16_t*) override {}
    void ResolveMSAAColorBuffer(int32_t, int32_t) override {}
    // The map needs the hash named in its type, because the standard library has no std::hash for
    // a std::pair.
    std::unordered_map<std::pair<float, float>, uint16_t, Fast::hash_pair_ff>
    GetPixelDepth(int32_t, const std::set<std::pair<float, float>>&) override {
        return {};
    }
    void* GetFramebufferTextureId(int32_t) override { return nullptr; }
    void SelectTextureFb(int32_t) override {}
    void DeleteTexture(uint32_t) override {}
    void* GetTextureById(int32_t) override { return nullptr; }
    void SetCurrentPrimDepth(float) override {}
};

// Drops the values and keeps the names in a sorted set, so two tables can be compared by name
// whatever order they iterate in.
std::set<std::string> Keys(const vitrel::VariableMap& table) {
    std::set<std::string> keys;
    for (const auto& [name, value] : table) {
        keys.insert(name);
    }
    return keys;
}

// Texture 0 modulated by the shade colour, with alpha and a clamp on S.
Fast::CCFeatures TexturedFeatures() {
    // The four rows are equal on purpose, and the array has the shape 2 x 2 x 4 that the o_c view
    // is later expected to report.
    const int32_t codes[2][2][4] = {{{8, 0, 4, 0}, {8, 0, 4, 0}}, {{8, 0, 4, 0}, {8, 0, 4, 0}}};
    // The shift sets every bit from the custom shader field upward. All ones read as an int16_t is
    // -1, an id both lookups here answer with nullptr, so a test gets the default templates until
    // it assigns shader_id itself. The uint64_t operand matters: a plain ~0 would be shifted as an
    // int, too narrow for the high bits of the options.
    return FeaturesFrom(ShaderTest::CombinerId(codes), Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_TEXEL0_CLAMP_S |
                                                           (~uint64_t{0} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT));
}

TEST(ShaderVariables, EachBuilderHandsItsTemplateItsOwnTable) {
    const Fast::CCFeatures features = TexturedFeatures();
    // One flag is false and two are true. Further down o_root_signature must be 0 while
    // o_three_point_filtering and srgb_mode must be 1, so a flag stored under the wrong one of
    // these names shows up.
    const auto hlsl = Fast::gfx_direct3d_common_variables(features, false, true, true);
    const auto fragment = Fast::GlslFragmentVariables(features, Fast::FILTER_LINEAR, false);
    const auto vertex = Fast::GlslVertexVariables(features);
    // The two sizes agree with the name sets below: 39 less the 2 names only HLSL has, and 47 less
    // the 10 only the GLSL fragment table has, both leave 37 shared names. A new shared variable
    // therefore raises both counts by one, while a new language-specific one changes one count and
    // one set.
    EXPECT_EQ(hlsl.size(), 39u);
    EXPECT_EQ(fragment.size(), 47u);
    // This set is compared whole because templates depend on what is absent too: the vertex table
    // has no append_formula, and TemplateErrorsReachTheCaller expects a template calling it to
    // fail in the vertex build.
    EXPECT_EQ(Keys(vertex),
              (std::set<std::string>{"o_alpha", "o_fog", "o_grayscale", "o_textures", "o_clamp", "o_inputs",
                                     "VERTEX_SHADER", "GLSL_VERSION", "attr", "out", "opengles", "update_floats"}));

    // The shared combiner names are the same in both fragment tables; each
    // table then has the names of its language.
    std::set<std::string> onlyHlsl, onlyGlsl;
    for (const auto& key : Keys(hlsl)) {
        if (!fragment.contains(key)) {
            onlyHlsl.insert(key);
        }
    }
    for (const auto& key : Keys(fragment)) {
        if (!hlsl.contains(key)) {
            onlyGlsl.insert(key);
        }
    }
    // update_floats is missing from the fragment table but present in the vertex table, so on the
    // OpenGL side the counting of floats belongs to the vertex build.
    EXPECT_EQ(onlyHlsl, (std::set<std::string>{"o_root_signature", "update_floats"}));
    EXPECT_EQ(onlyGlsl,
              (std::set<std::string>{"FILTER_THREE_POINT", "FILTER_LINEAR", "FILTER_NONE", "VERTEX_SHADER",
                                     "GLSL_VERSION", "attr", "opengles", "core_opengl", "texture", "vOutColor"}));

    // These reads check the type along with the value. A missing name makes at() throw
    // std::out_of_range, and a value held as another type makes std::get throw
    // std::bad_variant_access; either fails the test.
    EXPECT_EQ(std::get<int32_t>(hlsl.at("SHADER_TEXEL1A")), 11);
    EXPECT_EQ(std::get<int32_t>(hlsl.at("SHADER_NOISE")), 14);
    EXPECT_EQ(std::get<int32_t>(hlsl.at("o_three_point_filtering")), 1);
    EXPECT_EQ(std::get<int32_t>(hlsl.at("srgb_mode")), 1);
    EXPECT_EQ(std::get<int32_t>(hlsl.at("o_root_signature")), 0);
    EXPECT_EQ(std::get<int32_t>(hlsl.at("o_alpha")), 1);
    // The fragment table was made with FILTER_LINEAR, so the three-point flag is 0 here although
    // it is 1 in the HLSL table above.
    EXPECT_EQ(std::get<int32_t>(fragment.at("o_three_point_filtering")), 0);
    EXPECT_EQ(std::get<int32_t>(fragment.at("FILTER_NONE")), 2);
    EXPECT_EQ(std::get<std::string>(fragment.at("GLSL_VERSION")), "#version 130");
    EXPECT_EQ(std::get<std::string>(fragment.at("attr")), "varying");
    EXPECT_EQ(std::get<std::string>(fragment.at("texture")), "texture2D");
    EXPECT_EQ(std::get<std::string>(fragment.at("vOutColor")), "gl_FragColor");
    // The stages carry different version lines, and the same name attr gives a different keyword
    // in each: attribute in the vertex table, varying in the fragment table.
    EXPECT_EQ(std::get<std::string>(vertex.at("GLSL_VERSION")), "#version 110");
    EXPECT_EQ(std::get<std::string>(vertex.at("attr")), "attribute");
    EXPECT_EQ(std::get<std::string>(vertex.at("out")), "varying");
    EXPECT_EQ(std::get<int32_t>(vertex.at("o_inputs")), 4);

    // The views lie over the features record itself.
    const auto& c = std::get<vitrel::MTDArray<int32_t>>(hlsl.at("o_c"));
    // Addresses are compared rather than contents, so a table holding an equal copy would fail. It
    // follows that a features record must outlive every table made from it.
    EXPECT_EQ(c.data, &features.c[0][0][0]);
    EXPECT_EQ(c.dimensions, (std::vector<uint64_t>{2, 2, 4}));
    const auto& clamp = std::get<vitrel::MTDArray<bool>>(vertex.at("o_clamp"));
    EXPECT_EQ(clamp.data, &features.clamp[0][0]);
    EXPECT_EQ(clamp.dimensions, (std::vector<uint64_t>{2, 2}));
    const auto& same = std::get<vitrel::MTDArray<bool>>(fragment.at("o_color_alpha_same"));
    EXPECT_EQ(same.data, &features.color_alpha_same[0]);
    EXPECT_EQ(std::get<vitrel::MTDArray<bool>>(fragment.at("o_do_multiply")).data, &features.do_multiply[0][0]);
}

// Fixture for the tests that build from archives. It adds to the archive fixture only the clearing
// of the custom shader lookup.
class ShaderBuilders : public ShaderTest::ArchiveFixture {
protected:
    void TearDown() override {
        // The lookup outlives a test, so one left in place would redirect ids in whichever test
        // runs next. GoogleTest calls TearDown after a failed test body as well, which is why the
        // reset stands here and not at the end of each test.
        Fast::SetCustomShaderLookup(nullptr);
        ArchiveFixture::TearDown();
    }
};

TEST_F(ShaderBuilders, DefaultTemplatesComeFromF3dArchive) {
    OpenArchives();
    const Fast::CCFeatures features = TexturedFeatures();
    uint64_t floats = 0;
    const std::string hlsl = Fast::gfx_direct3d_common_build_shader(floats, features, false, false, false);
    EXPECT_NE(hlsl.find("PSInput VSMain(VSInput v)"), std::string::npos) << hlsl;
    // floats started at 0 and is filled by the build; the expected count is worked out from the
    // same record by the test support code, not written here as a number.
    EXPECT_EQ(floats, ShaderTest::RecordFloats(features));

    ShellOGL api;
    // 123 is an arbitrary mark. If the fragment build reset or added to the global counter, the
    // next check would see another number.
    Fast::gFloatsPerVertex.opengl = 123;
    const std::string fragment = api.BuildFsShader(features);
    EXPECT_EQ(Fast::gFloatsPerVertex.opengl, 123u) << "the fragment builder leaves the counter alone";
    // rfind with position 0 can match only at the very start, so this is a prefix test: the
    // version line must be the first text of the shader.
    EXPECT_EQ(fragment.rfind("#version 130\n", 0), 0u) << fragment;
    // Three-point filtering is the API's mode at construction.
    EXPECT_NE(fragment.find("filter3point"), std::string::npos);
    EXPECT_EQ(fragment.find("pow(texel.rgb"), std::string::npos);
    // The same object is used again, so this shows that filter and sRGB mode are read at each
    // build: filter3point disappears and the pow(texel.rgb call appears, the reverse of the first
    // text.
    api.SetTextureFilter(Fast::FILTER_LINEAR);
    api.SetSrgbMode();
    EXPECT_EQ(api.GetTextureFilter(), Fast::FILTER_LINEAR);
    const std::string linear = api.BuildFsShader(features);
    EXPECT_EQ(linear.find("filter3point"), std::string::npos);
    EXPECT_NE(linear.find("pow(texel.rgb"), std::string::npos);

    // What the OpenGL API locates by name, and the Direct3D API binds by slot.
    for (const char* declaration :
         {"uniform int frame_count;", "uniform float noise_scale;", "uniform float prim_depth;",
          "uniform int texture_width[2];", "uniform int texture_height[2];", "uniform int texture_filtering[2];",
          "uniform sampler2D uTex0;", "uniform sampler2D uTex1;", "uniform sampler2D uTexMask0;",
          "uniform sampler2D uTexMask1;", "uniform sampler2D uTexBlend0;", "uniform sampler2D uTexBlend1;"}) {
        EXPECT_NE(fragment.find(declaration), std::string::npos) << declaration;
    }
    for (const char* binding :
         {"cbuffer PerFrameCB : register(b0)", "cbuffer PerDrawCB : register(b1)",
          "cbuffer PerPrimDepthCB : register(b2)", "g_texture0 : register(t0)", "g_texture1 : register(t1)",
          "g_textureMask0 : register(t2)", "g_textureMask1 : register(t3)", "g_textureBlend0 : register(t4)",
          "g_textureBlend1 : register(t5)", "g_sampler0 : register(s0)", "g_samplerBlend1 : register(s5)"}) {
        EXPECT_NE(hlsl.find(binding), std::string::npos) << binding;
    }

    const std::string vertex = Fast::BuildVsShader(features);
    EXPECT_EQ(vertex.rfind("#version 110\n", 0), 0u) << vertex;
    // The vertex build replaces the 123 left above instead of adding to it, so building the same
    // shader twice gives the same count.
    EXPECT_EQ(Fast::gFloatsPerVertex.opengl, ShaderTest::RecordFloats(features)) << "restarted at 4";
}

// Returns the resource name without its extension. The builder appends .hlsl or .glsl, so one id
// serves both languages; nullptr means the id has no custom shader.
const char* ProbeLookup(int16_t id) {
    return id == 7 ? "mods/probe" : nullptr;
}

TEST_F(ShaderBuilders, CustomShaderIdLoadsItsResourceNamePlusExtension) {
    // One GLSL resource holds both stages and picks its branch by VERTEX_SHADER, while the HLSL
    // resource is a single text. The update_floats calls are there for their effect on the counter
    // and put nothing into the output.
    OpenArchives({
        // Texts a pushed shader may be: they parse.
        {"mods/probe.hlsl", "@vitrel(type=hlsl)\n"
                            "static const int inputs = @{o_inputs};\n"
                            "@include(\"mods/part.hlsl\")\n"
                            "@{update_floats(3)}\n"
                            "@{update_floats(3)}\n"},
        {"mods/part.hlsl", "@vitrel(type=part)\nstatic const int part = 1;\n"},
        {"mods/probe.glsl", "@vitrel(type=glsl)\n"
                            "@if(VERTEX_SHADER)\n"
                            "@{out} vec4 probe;\n"
                            "@{update_floats(1)}\n"
                            "@else\n"
                            "void main() { @{vOutColor} = vec4(1.0); }\n"
                            "@end\n"},
    });
    Fast::SetCustomShaderLookup(ProbeLookup);
    Fast::CCFeatures features = TexturedFeatures();
    features.shader_id = 7;

    uint64_t floats = 0;
    // The expected text shows each template step: o_inputs becomes 4, the include is replaced by
    // the part's body without its @vitrel line, and the two update_floats lines leave no blank
    // lines behind.
    EXPECT_EQ(Fast::gfx_direct3d_common_build_shader(floats, features, false, false, false),
              "static const int inputs = 4;\nstatic const int part = 1;\n");
    // The count starts at 4 and each update_floats(3) adds 3: 4 + 3 + 3 = 10.
    EXPECT_EQ(floats, 10u);

    Fast::gFloatsPerVertex.opengl = 99;
    // A pushed shader reaches its compiler as glslang's preprocessor writes it.
    EXPECT_EQ(Fast::BuildGlslFragmentShader(features, Fast::FILTER_NONE, false),
              "void main(){ gl_FragColor = vec4(1.0);}\n");
    // The only update_floats call in this template lies in the vertex branch, which the fragment
    // build skips, so the mark of 99 survives.
    EXPECT_EQ(Fast::gFloatsPerVertex.opengl, 99u);
    EXPECT_EQ(Fast::BuildVsShader(features), "varying vec4 probe;\n");
    // 4 to start with plus the vertex branch's update_floats(1) gives 5; the 99 is discarded.
    EXPECT_EQ(Fast::gFloatsPerVertex.opengl, 5u);

    // An id the lookup does not know keeps the default template.
    features.shader_id = 8;
    EXPECT_NE(Fast::gfx_direct3d_common_build_shader(floats, features, false, false, false).find("PSMain"),
              std::string::npos);
}

TEST_F(ShaderBuilders, TemplateErrorsReachTheCaller) {
    // Each text breaks in its own way: the HLSL one includes a resource that is in no archive, and
    // the GLSL one passes the integer o_inputs to append_formula.
    OpenArchives({
        {"mods/probe.hlsl", "@vitrel(type=hlsl)\n@include(\"mods/none.hlsl\")\n"},
        {"mods/probe.glsl", "@vitrel(type=glsl)\n@{append_formula(o_inputs, 0, 0, 0, 0, 0, 0, 0)}\n"},
    });
    Fast::SetCustomShaderLookup(ProbeLookup);
    Fast::CCFeatures features = TexturedFeatures();
    features.shader_id = 7;
    uint64_t floats = 0;
    // Written as try and catch because the message is checked too. ADD_FAILURE covers a build that
    // returns normally, and an exception of another type leaves the block and fails the test.
    try {
        Fast::gfx_direct3d_common_build_shader(floats, features, false, false, false);
        ADD_FAILURE() << "a missing include must fail";
    } catch (const vitrel::SyntaxError& e) {
        EXPECT_STREQ(e.what(), "Failed to load include frommods/none.hlsl");
    }
    // The fragment table does have append_formula, so the call is made and fails on the type of
    // its argument. The exception comes out as the standard variant error, not wrapped in a vitrel
    // type.
    EXPECT_THROW(Fast::BuildGlslFragmentShader(features, Fast::FILTER_NONE, false), std::bad_variant_access);
    // The vertex table has no append_formula.
    EXPECT_THROW(Fast::BuildVsShader(features), vitrel::SyntaxError);
}

using BuildFn = void (*)(const Fast::CCFeatures&);

using ShaderTest::BuildFragment;
using ShaderTest::BuildHlsl;
using ShaderTest::BuildVertex;

// The names of the bound test's templates, one per custom shader id.
const char* BoundLookup(int16_t id) {
    // The position is the shader id. Id 0 must stay the text that exactly meets the bound, because
    // the test below treats that id separately.
    static const char* const kNames[] = {"bound/at", "bound/line", "bound/loop", "bound/include"};
    // The limit 4 repeats the number of names here and the loop limit in the bound test; a name
    // added to the array needs both raised. The lower check keeps negative ids from indexing
    // before the array.
    return id >= 0 && id < 4 ? kNames[id] : nullptr;
}

// A pushed shader reaches its compiler as glslang's preprocessor reads it, the
// reading its checks judge: two preprocessors choose groups apart (glslang
// holds no macro __VERSION__, the driver does), and a divisor of 1 to the
// checks was -1 to the driver, which stopped the program.
TEST_F(ShaderBuilders, APushedShaderReachesItsCompilerAsItsChecksReadIt) {
    OpenArchives({
        {"mods/probe.glsl", "@vitrel(type=glsl)\n"
                            "@if(VERTEX_SHADER)\n"
                            "void main() { gl_Position = vec4(0.0); }\n"
                            "@else\n"
                            "#version 130\n"
                            "#ifdef __VERSION__\n#define QD (-1)\n#else\n#define QD 1\n#endif\n"
                            "uniform int u;\nout vec4 c;\n"
                            "void main() { c = vec4(float((-2147483647 - 1) / QD), float(__LINE__), 0.0, 1.0); }\n"
                            "@end\n"},
    });
    Fast::SetCustomShaderLookup(ProbeLookup);
    Fast::CCFeatures features = TexturedFeatures();
    features.shader_id = 7;
    // Declared before the build so that the lines the build writes are captured.
    LogCapture log;
    const std::string fragment = Fast::BuildGlslFragmentShader(features, Fast::FILTER_NONE, false);
    EXPECT_EQ(log.Text().find("[error]"), std::string::npos) << log.Text();
    EXPECT_EQ(fragment.rfind("#version 130\n", 0), 0u) << fragment;
    // Apart from the version line, the directives must be gone and the macros replaced, so that
    // the driver's preprocessor has no group left to choose.
    for (const char* gone : {"#if", "#define", "QD", "__LINE__", "__VERSION__"}) {
        EXPECT_EQ(fragment.find(gone), std::string::npos) << gone << " in\n" << fragment;
    }
    // The divisor 1 comes from the #else branch, the one taken when __VERSION__ is not defined. A
    // -1 here would mean the other branch had been chosen.
    EXPECT_NE(fragment.find("/ 1)"), std::string::npos) << fragment;
}

// Every builder stops a template at the shader text bound, however the text
// is made: one line, a loop, an include. At the bound the text is made;
// past it the build fails as a template does, with the line naming it.
TEST_F(ShaderBuilders, EveryBuilderStopsATemplateAtTheShaderTextBound) {
    constexpr size_t kBound = Fast::ShaderTemplate::kMaxShaderBytes;
    // A loop pass writes 15 letters and an end of line, 16 bytes. kBound / 16 passes fill the
    // bound and the extra one goes past it: for 65536 bytes that is 4096 passes, so 4097.
    const std::string passes = std::to_string(kBound / 16 + 1);
    std::vector<std::pair<std::string, std::string>> templates;
    for (const char* extension : {".hlsl", ".glsl"}) {
        // extension + 1 moves the pointer past the dot, so ".hlsl" gives the type name hlsl.
        const std::string header = std::string("@vitrel(type=") + (extension + 1) + ")\n";
        const std::string e = extension;
        // A line and its end of line: exactly the bound.
        templates.emplace_back("bound/at" + e, header + std::string(kBound - 1, 'a') + "\n");
        // One letter more than the text above: kBound letters and the end of line make kBound + 1
        // bytes, the smallest excess.
        templates.emplace_back("bound/line" + e, header + std::string(kBound, 'a') + "\n");
        templates.emplace_back("bound/loop" + e, header + "@for(i in 0.." + passes + ")\nbbbbbbbbbbbbbbb\n@end\n");
        // Each half is kBound / 2 + 1 bytes with its end of line, so one alone fits and two do
        // not. This fails only if included text counts toward the including template's output.
        templates.emplace_back("bound/include" + e,
                               header + "@include(\"bound/half" + e + "\")\n@include(\"bound/half" + e + "\")\n");
        // Has no shader id of its own; it is reached only through the includes above.
        templates.emplace_back("bound/half" + e, header + std::string(kBound / 2, 'c') + "\n");
    }
    OpenArchives(templates);
    Fast::SetCustomShaderLookup(BoundLookup);

    struct Builder {
        const char* name;
        BuildFn build;
        const char* extension;
    };
    const Builder builders[] = {
        {"hlsl", BuildHlsl, ".hlsl"}, {"fragment", BuildFragment, ".glsl"}, {"vertex", BuildVertex, ".glsl"}};
    for (const Builder& builder : builders) {
        for (int16_t id = 0; id < 4; id++) {
            const std::string path = std::string(BoundLookup(id)) + builder.extension;
            SCOPED_TRACE(std::string(builder.name) + " " + path);
            Fast::CCFeatures features = TexturedFeatures();
            features.shader_id = id;
            LogCapture log;
            if (id == 0) {
                // Generated whole; a program of 64 KiB of text from its first
                // byte then weighs too much to build.
                EXPECT_THROW(builder.build(features), std::runtime_error);
                EXPECT_FALSE(log.Contains("Output too large")) << log.Text();
                EXPECT_TRUE(log.Contains("[error] Shader template " + path + ": its program's build weighs "))
                    << log.Text();
                continue;
            }
            try {
                builder.build(features);
                ADD_FAILURE() << "a template past the bound must fail";
            } catch (const vitrel::RuntimeError& e) {
                // The exception carries the bare reason. The template's path appears only in the
                // log line, which is why both are checked.
                EXPECT_STREQ(e.what(), "Output too large");
            }
            EXPECT_TRUE(log.Contains("[error] Shader template " + path + ": Output too large")) << log.Text();
        }
    }
}

// The child writes the log to standard error, where the death test reads it.
void LogToStderr() {
    // Replaces the default logger of the whole process, so it is called inside the death test's
    // statement, where only the child process is affected.
    auto logger = std::make_shared<spdlog::logger>("stderr", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    // The level in brackets followed by the message gives the "[error] ..." form that the expected
    // patterns match.
    logger->set_pattern("[%l] %v");
    spdlog::set_default_logger(logger);
}

TEST_F(ShaderBuilders, MissingTemplateEndsTheProcessWithItsLine) {
    // In this style the child runs the test binary anew and repeats this test up to the death
    // statement, instead of continuing from a bare fork, which is unreliable once a process has
    // threads. The archive setup below therefore runs in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second argument, false, leaves the default templates out; with no templates listed
    // either, the builders find nothing to load.
    OpenArchives({}, false);
    struct Row {
        const char* name;
        BuildFn build;
        const char* line;
    };
    // These are regular expressions, so the brackets, dot and question mark are escaped to match
    // literally.
    const Row rows[] = {
        {"hlsl", BuildHlsl, "\\[error\\] Failed to load default directx shader, missing f3d\\.k2a\\?"},
        {"fragment", BuildFragment, "\\[error\\] Failed to load default fragment shader, missing f3d\\.k2a\\?"},
        {"vertex", BuildVertex, "\\[error\\] Failed to load default vertex shader, missing f3d\\.k2a\\?"},
    };
    const Fast::CCFeatures features = TexturedFeatures();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DEATH(
            {
                LogToStderr();
                row.build(features);
            },
            row.line);
    }
}

// A custom template that is missing is no reason to end the process: the
// builder says which and why, and its renderer builds the default program.
TEST_F(ShaderBuilders, AMissingCustomTemplateIsNamedAndThrown) {
    // Neither the custom nor the default templates exist here. The build must stop at the missing
    // custom one and throw, not fall through to the default and end the process as in the test
    // above.
    OpenArchives({}, false);
    Fast::SetCustomShaderLookup(ProbeLookup);
    Fast::CCFeatures custom = TexturedFeatures();
    custom.shader_id = 7;
    EXPECT_TRUE(Fast::ShaderTemplate::UsesCustom(custom));
    struct Builder {
        const char* name;
        BuildFn build;
        const char* extension;
    };
    const Builder builders[] = {
        {"hlsl", BuildHlsl, ".hlsl"}, {"fragment", BuildFragment, ".glsl"}, {"vertex", BuildVertex, ".glsl"}};
    for (const auto& [name, build, extension] : builders) {
        SCOPED_TRACE(name);
        LogCapture log;
        EXPECT_THROW(build(custom), Fast::ShaderTemplate::CustomTemplateMissing);
        EXPECT_TRUE(log.Contains(std::string("[error] Shader template mods/probe") + extension +
                                 ": missing: no open archive holds it"))
            << log.Text();
        // While this object lives, the same features no longer count as custom. It must be a named
        // variable, since a temporary would end at the semicolon, and it ends with each pass of
        // the loop, so the next builder meets the custom id again.
        const Fast::ShaderTemplate::DefaultTemplatesOnly defaults;
        EXPECT_FALSE(Fast::ShaderTemplate::UsesCustom(custom));
    }
}

} // namespace
