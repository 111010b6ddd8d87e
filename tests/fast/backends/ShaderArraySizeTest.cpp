// The arrays of generated shaders: glslang's reading of each form a shader
// declares them in, and every builder refusing a custom template whose
// arrays would take its compiler minutes and gigabytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ShaderTestSupport.h"
#include "fast/backends/ShaderArraySize.h"
#include "fast/backends/ShaderTemplate.h"
#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "support/LogCapture.h"

// A namespace of its own: the test sources build in one batch.
namespace ArraySizeTest {
namespace {

using Fast::ShaderArraySize::Of;
using Fast::ShaderArraySize::Source;

// Each case states the total over all counted arrays. Elements weigh by their components: 300 vec4
// and 10 mat4 give 1200 + 160 = 1360, and the HLSL case gives 1200 + 100 * 4 = 1600. An array of
// structs counts the whole struct per element, (2 + 2) * 100 = 400, while a plain struct counts
// only its member array, 1500 without the vec4 beside it. A local array that is never used counts
// nothing.
TEST(ShaderArraySize, CountsTheComponentsOfEveryFormOfArray) {
    struct Case {
        const char* name;
        // Selects the language and stage the text is parsed as; the same text would not parse
        // under another one.
        Source source;
        std::string text;
        uint64_t components;
        // The array with the most components, not the most elements or the first declared; empty
        // when nothing was counted. For a member array it is the name of the struct variable, as
        // with s.
        const char* largest;
    };
    const Case cases[] = {
        {"local used", Source::GlslFragment,
         "#version 130\nuniform int n;\nvoid main() { float big[16777216]; big[n] = 1.0; "
         "gl_FragColor = vec4(big[n + 1]); }\n",
         16777216, "big"},
        {"local never used", Source::GlslFragment,
         "#version 130\nvoid main() { float big[16777216]; gl_FragColor = vec4(1.0); }\n", 0, ""},
        {"global", Source::GlslFragment,
         "#version 130\nuniform int n;\nfloat g[2000];\nvoid main() { gl_FragColor = vec4(g[n]); }\n", 2000, "g"},
        {"uniform", Source::GlslVertex,
         "#version 110\nuniform float u[3000];\nattribute vec4 p;\nvoid main() { gl_Position = p * u[0]; }\n", 3000,
         "u"},
        {"define-sized", Source::GlslFragment,
         "#version 130\n#define N (1 << 12)\nuniform int n;\nvoid main() { float a[N]; a[n] = 1.0; "
         "gl_FragColor = vec4(a[n]); }\n",
         4096, "a"},
        {"const-sized", Source::GlslFragment,
         "#version 130\nconst int N = 300 * 7;\nuniform int n;\nvoid main() { float a[N]; a[n] = 1.0; "
         "gl_FragColor = vec4(a[n]); }\n",
         2100, "a"},
        {"two dimensions", Source::GlslFragment,
         "#version 430\nuniform int n;\nout vec4 c;\nvoid main() { float a[64][64]; a[n][n] = 1.0; "
         "c = vec4(a[n][1]); }\n",
         4096, "a"},
        {"vec4 and mat4 elements", Source::GlslFragment,
         "#version 130\nuniform int n;\nuniform vec4 v[300];\nuniform mat4 m[10];\n"
         "void main() { gl_FragColor = v[n] * m[n]; }\n",
         1360, "v"},
        {"struct member array", Source::GlslFragment,
         "#version 130\nstruct S { float a[1500]; vec4 b; };\nuniform S s;\nuniform int n;\n"
         "void main() { gl_FragColor = vec4(s.a[n]) + s.b; }\n",
         1500, "s"},
        {"array of structs", Source::GlslFragment,
         "#version 130\nstruct S { float a[2]; vec2 b; };\nuniform S s[100];\nuniform int n;\n"
         "void main() { gl_FragColor = vec4(s[n].a[1], s[n].b, 1.0); }\n",
         400, "s"},
        {"hlsl global and local", Source::Hlsl,
         "static float g[1200];\nfloat4 PSMain(float4 p : SV_Position) : SV_Target {\n"
         "  float4 l[100]; l[(int)p.x] = p; return l[(int)p.y] * g[(int)p.x]; }\n",
         1600, "g"},
        {"no arrays", Source::GlslVertex, "#version 110\nattribute vec4 p;\nvoid main() { gl_Position = p; }\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto measure = Of(c.text, c.source);
        // Checked along with the numbers, because a count of 0 from text that failed to parse
        // would look like a shader without arrays.
        EXPECT_TRUE(measure.parsed) << measure.error;
        EXPECT_EQ(measure.components, c.components);
        EXPECT_EQ(measure.largest, c.largest);
    }
}

// Covers the two results that are not an exact count: a size too large for the counter, and text
// that yields no count at all.
TEST(ShaderArraySize, SaturatesAndNamesWhatDoesNotParse) {
    // Four dimensions of 65536 multiply to 2 to the power 64, one more than a uint64_t can hold.
    // Wrapping would give 0 and slip under every bound, so the count has to stop at the maximum.
    const auto huge =
        Of("#version 430\nuniform int n;\nout vec4 c;\nvoid main() { float a[65536][65536][65536][65536]; "
           "a[n][n][n][n] = 1.0; c = vec4(a[n][0][0][0]); }\n",
           Source::GlslFragment);
    EXPECT_EQ(huge.components, UINT64_MAX);
    const auto broken = Of("#version 110\nvoid main() { gl_Position = vec4(0.0) }\n", Source::GlslVertex);
    EXPECT_FALSE(broken.parsed);
    EXPECT_NE(broken.error.find("0:2:"), std::string::npos) << broken.error;
    // Its arrays are unknown, so it may not go on: a driver may take it.
    EXPECT_EQ(Fast::ShaderArraySize::Check("#version 110\nvoid main() { gl_Position = vec4(0.0) }\n",
                                           Source::GlslVertex, 1024),
              "vertex shader does not parse: " + broken.error);
}

// A signed integer division a CPU renderer may trap on is refused: the
// smallest int divided by -1 overflows, and llvmpipe's shaders and Mesa's
// constant folding both ended the process with SIGFPE for it. Divisions by
// other constants, unsigned and float ones stay.
TEST(ShaderArraySize, RefusesASignedIntegerDivisionACpuRendererMayTrapOn) {
    // Wraps a body in a complete fragment shader. m comes from a float read at run time, so a
    // division of m is not a constant expression, while u and w supply a signed and an unsigned
    // uniform. The wrapper's last brace closes whatever the body leaves open, which lets one case
    // end main early and begin a second function.
    const auto shader = [](const std::string& body) {
        return "#version 330\nuniform int u;\nuniform uint w;\nout vec4 c;\nvoid main() {\n  int m = int(c.x);\n" +
               body + "\n}\n";
    };
    struct Case {
        const char* name;
        std::string body;
        const char* trap; // a word of the reason, or null when the text stays
    };
    const Case cases[] = {
        {"a quotient by a uniform", "c = vec4(float(m / u));", "quotient"},
        {"a remainder by a variable", "int d = -1; c = vec4(float(m % d));", "remainder"},
        {"a quotient by -1", "c = vec4(float(m / -1));", "quotient"},
        {"a vector by a vector holding -1", "c = vec4(vec2(ivec2(m) / ivec2(2, -1)), 0.0, 1.0);", "quotient"},
        {"a division assigned", "m /= u; c = vec4(float(m));", "quotient"},
        // glslang folds these; the driver folds them again itself.
        {"a quotient of constants", "c = vec4(float((-2147483647 - 1) / -1));", "quotient"},
        {"a remainder of constants", "const int n = -1; c = vec4(float((-2147483647 - 1) % (n)));", "remainder"},
        {"a quotient in a function never called", "}\nint f(int a) { return a / -1; ", "quotient"},
        // A divisor of divisions: each is read, the inner ones too.
        {"a quotient of constants in a divisor", "c = vec4(float(1 / ((-2147483647 - 1) / -1)));", "quotient"},
        {"a remainder of constants in a divisor", "c = vec4(c.x / float((-2147483647 - 1) % -1));", "remainder"},
        {"a quotient in what is assigned", "m /= 1 + (-2147483647 - 1) / -1; c = vec4(float(m));", "quotient"},
        // A computed divisor is the compilers' to fold: glslang folds in
        // double (1 here) what the driver folds in float (0, so -1), and
        // rounds halves away from zero where the driver rounds to even.
        {"a divisor folded from floats", "c = vec4(float(m / (int(16777217.0 - 16777216.0) - 1)));", "quotient"},
        {"a divisor folded from a built-in", "c = vec4(float(m % (int(round(0.5)) - 1)));", "remainder"},
        {"a divisor of integer constants", "c = vec4(float(m / (2 + 1)));", "quotient"},
        {"a quotient by a constant",
         "c = vec4(float(m / 4 + m % 3 + m / (-0x10) + m / (+5)), vec2(ivec2(m) / ivec2(2, 3)), "
         "float(m /= 2) * 1.0e-5);",
         nullptr},
        {"an integer quotient in a float divisor", "c = vec4(c.x / float(m / 2));", nullptr},
        {"a directive between statements", "c = vec4(1.0);\n#line 40\nc = vec4(float(m / 3));", nullptr},
        {"unsigned", "c = vec4(float(w / w + w % w));", nullptr},
        {"float", "c = vec4(c.x / c.y, c.x / float(u), 1.0 / 2.2, 0.0);", nullptr},
    };
    // Every body goes through both the measure and the check, so an accepted case proves as much
    // as a refused one: the check must not turn down harmless divisions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = shader(c.body);
        const auto measure = Of(text, Source::GlslFragment);
        // Check also refuses text that does not parse, so a typing error in a body has to stop the
        // test here before it can pass for a refused division.
        ASSERT_TRUE(measure.parsed) << measure.error;
        // The bodies declare no arrays, so the 1024 bound cannot be the reason for a refusal.
        const std::string why = Fast::ShaderArraySize::Check(text, Source::GlslFragment, 1024);
        if (c.trap == nullptr) {
            // An empty reason means the shader may go on to its compiler.
            EXPECT_EQ(why, "");
        } else {
            // rfind starting at position 0 can match only at the beginning, which makes this a
            // prefix test.
            EXPECT_EQ(why.rfind("fragment shader: it ", 0), 0u) << why;
            // Tells a quotient from a remainder, so a refusal for the wrong operator in the body
            // does not pass.
            EXPECT_NE(why.find(c.trap), std::string::npos) << why;
            EXPECT_NE(why.find("stops the program on a CPU renderer"), std::string::npos) << why;
        }
    }
}

// Fixture for tests that install a custom shader lookup and serve templates from archives they
// write themselves.
class ShaderArrayBound : public ShaderTest::ArchiveFixture {
protected:
    void TearDown() override {
        // The lookup outlives a single test, so it is removed before the base fixture tears down;
        // otherwise a later test could resolve its shader ids to templates from these archives.
        Fast::SetCustomShaderLookup(nullptr);
        ArchiveFixture::TearDown();
    }
};

// Id 3 leads to the template over the bound and id 4 to the one that just fits; other ids have no
// custom template. The paths carry no extension because each name exists as both a .glsl and a
// .hlsl file.
const char* ArraysLookup(int16_t id) {
    return id == 3 ? "mods/big" : id == 4 ? "mods/fits" : nullptr;
}

// One shader builder as the tests drive it, so that the same steps run for HLSL and for both GLSL
// stages.
struct Builder {
    const char* name;
    // Used where a refusal is expected; it reports one by throwing std::runtime_error.
    void (*build)(const Fast::CCFeatures&);
    // Returns the generated source, which the tests measure again with Of.
    std::string (*text)(const Fast::CCFeatures&);
    // Tells Of how to parse the text, and the tests which file extension and stage name to expect
    // in the log.
    Source source;
};
std::string HlslText(const Fast::CCFeatures& features) {
    // The builder takes a float counter; the tests look only at the text, so its final value is
    // dropped.
    uint64_t floats = 0;
    return Fast::gfx_direct3d_common_build_shader(floats, features, false, false, false);
}
std::string FragmentText(const Fast::CCFeatures& features) {
    return Fast::BuildGlslFragmentShader(features, Fast::FILTER_THREE_POINT, false);
}
std::string VertexText(const Fast::CCFeatures& features) {
    return Fast::BuildVsShader(features);
}
const Builder kBuilders[] = {
    {"hlsl", ShaderTest::BuildHlsl, HlslText, Source::Hlsl},
    {"fragment", ShaderTest::BuildFragment, FragmentText, Source::GlslFragment},
    {"vertex", ShaderTest::BuildVertex, VertexText, Source::GlslVertex},
};

// A custom template declaring float[16777216] (8 GB and growing in Mesa's
// compile) is refused by each builder with its line and the default builds
// in its place; one declaring 1024 components goes to its compiler.
TEST_F(ShaderArrayBound, EveryBuilderRefusesACustomTemplateWhoseArraysPassTheBound) {
    // One file serves both GLSL stages, and VERTEX_SHADER picks the branch. Each branch declares
    // the array, so either stage is over or within the bound by itself. The index n is a uniform
    // and the array is written and read, which keeps it from being left out as unused.
    const std::string glsl = "@vitrel(type=glsl)\n@if(VERTEX_SHADER)\n#version 110\nattribute vec4 p;\n"
                             "uniform int n;\nvoid main() { float a[SIZE]; a[n] = 1.0; gl_Position = p * a[n]; }\n"
                             "@else\n#version 130\nuniform int n;\nvoid main() { float a[SIZE]; a[n] = 1.0; "
                             "gl_FragColor = vec4(a[n]); }\n@end\n";
    // HLSL keeps both entry points in one text, so a single array in VSMain is enough and the
    // total equals SIZE.
    const std::string hlsl = "@vitrel(type=hlsl)\nfloat4 VSMain(float4 p : POSITION) : SV_Position {\n"
                             "  float a[SIZE]; a[(int)p.x] = 1.0; return p * a[(int)p.y]; }\n"
                             "float4 PSMain(float4 p : SV_Position) : SV_Target { return p; }\n";
    // Replaces every SIZE. The search resumes at the replaced spot, which ends because the
    // inserted digits never contain the word again.
    const auto sized = [](std::string text, const char* size) {
        for (size_t at = text.find("SIZE"); at != std::string::npos; at = text.find("SIZE", at)) {
            text.replace(at, 4, size);
        }
        return text;
    };
    // Each name is stored in both languages, since the HLSL and GLSL builders look for different
    // extensions.
    OpenArchives({{"mods/big.glsl", sized(glsl, "16777216")},
                  {"mods/big.hlsl", sized(hlsl, "16777216")},
                  {"mods/fits.glsl", sized(glsl, "1024")},
                  {"mods/fits.hlsl", sized(hlsl, "1024")}});
    Fast::SetCustomShaderLookup(ArraysLookup);
    for (const Builder& builder : kBuilders) {
        SCOPED_TRACE(builder.name);
        Fast::CCFeatures features = ShaderTest::FeaturesFrom(0, 0);
        features.shader_id = 3;
        {
            // Lives only in this block, so the lines it holds come from this refusal and not from
            // the builds that follow or from the previous builder.
            LogCapture log;
            EXPECT_THROW(builder.build(features), std::runtime_error);
            EXPECT_TRUE(log.Contains(std::string("Shader template mods/big.") +
                                     (builder.source == Source::Hlsl ? "hlsl" : "glsl")))
                << log.Text();
            // The total and the largest array agree because the template has just one array per
            // built text. The wording is compared closely since it is what a template's writer
            // gets to see.
            EXPECT_TRUE(log.Contains("declares arrays of 16777216 components (the largest \"a\"), past the 1024 a "
                                     "shader may; the pushed shader is skipped and the default shader draws"))
                << log.Text();
        }
        {
            // The default template builds for the same features, and its
            // arrays are a few dozen components.
            const Fast::ShaderTemplate::DefaultTemplatesOnly defaults;
            // The features still carry id 3 here; the guard above is what makes the build use the
            // default template instead of the refused one.
            const auto measure = Of(builder.text(features), builder.source);
            EXPECT_TRUE(measure.parsed) << measure.error;
            EXPECT_LE(measure.components, 64u);
        }
        // Exactly 1024 components is accepted, so the bound is inclusive. The measured count also
        // proves that the custom template was built, because the default stays at 64 or below.
        features.shader_id = 4;
        EXPECT_EQ(Of(builder.text(features), builder.source).components, 1024u);
    }
}

// Id 3 leads to text that does not parse, id 4 to text that parses but is too heavy, and id 5 to a
// lighter version of the same text that must be accepted.
const char* RefusedLookup(int16_t id) {
    return id == 3 ? "mods/broken" : id == 4 ? "mods/dense" : id == 5 ? "mods/light" : nullptr;
}

// Text glslang does not parse, and text whose build alone would hold a
// frame for many seconds (the same straight-line step 1200 times in a
// stage, ~58 KB; 200 times weighs some 3 s and goes on), are refused by every builder with
// one line naming the template and why, before any compiler sees them.
TEST_F(ShaderArrayBound, EveryBuilderRefusesACustomTemplateGlslangCannotParseOrTooHeavyToBuild) {
    // STEPS stands in both branches, so the vertex and the fragment stage each receive the faulty
    // or heavy statements. The type line is left out here and put in front when the archive is
    // filled.
    const std::string glslBody = "@if(VERTEX_SHADER)\n#version 110\nattribute vec4 p;\nvoid main() { vec4 c = p;\n"
                                 "STEPS gl_Position = c; }\n@else\n#version 130\nvoid main() { vec4 c = gl_FragCoord;\n"
                                 "STEPS gl_FragColor = c; }\n@end\n";
    // Only PSMain receives the steps; VSMain passes its input through, so a refusal here comes
    // from the pixel entry point.
    const std::string hlslBody = "float4 VSMain(float4 c : POSITION) : SV_Position { return c; }\n"
                                 "float4 PSMain(float4 c : SV_Position) : SV_Target {\nSTEPS return c; }\n";
    // Fills in the statements the way the array test fills in its size. The inserted text must not
    // contain STEPS itself, or the loop would not end.
    const auto with = [](std::string text, const std::string& steps) {
        for (size_t at = text.find("STEPS"); at != std::string::npos; at = text.find("STEPS", at)) {
            text.replace(at, 5, steps);
        }
        return text;
    };
    // Writes a template loop rather than the repeated text, so the archived file stays small and
    // the weight appears only once the template is expanded. With the count 1200 it gives a loop
    // over 0..1200 around one step.
    const auto repeated = [](const char* count, const char* step) {
        return std::string("\n@for(i in 0..") + count + ")\n" + step + "\n@end\n";
    };
    // Each step reads the result of the one before, so the steps form a chain that cannot be
    // shared or reordered. abs keeps the base from being negative, where pow is undefined.
    const char* glslStep = "c = pow(abs(c), vec4(1.01, 0.99, 1.02, 0.98));";
    const char* hlslStep = "c = pow(abs(c), float4(1.01, 0.99, 1.02, 0.98));";
    OpenArchives({{"mods/broken.glsl", "@vitrel(type=glsl)\n" + with(glslBody, "c = c + ;")},
                  {"mods/broken.hlsl", "@vitrel(type=hlsl)\n" + with(hlslBody, "c = c + ;")},
                  {"mods/dense.glsl", "@vitrel(type=glsl)\n" + with(glslBody, repeated("1200", glslStep))},
                  {"mods/dense.hlsl", "@vitrel(type=hlsl)\n" + with(hlslBody, repeated("1200", hlslStep))},
                  {"mods/light.glsl", "@vitrel(type=glsl)\n" + with(glslBody, repeated("200", glslStep))},
                  {"mods/light.hlsl", "@vitrel(type=hlsl)\n" + with(hlslBody, repeated("200", hlslStep))}});
    Fast::SetCustomShaderLookup(RefusedLookup);
    for (const Builder& builder : kBuilders) {
        SCOPED_TRACE(builder.name);
        const std::string extension = builder.source == Source::Hlsl ? ".hlsl" : ".glsl";
        // The parse error names its stage for GLSL, but says just shader for HLSL, whose text
        // holds both entry points.
        const std::string stage = builder.source == Source::GlslVertex     ? "vertex shader"
                                  : builder.source == Source::GlslFragment ? "fragment shader"
                                                                           : "shader";
        Fast::CCFeatures features = ShaderTest::FeaturesFrom(0, 0);
        // What a refused id must log. The weight in seconds is measured and may change, so line
        // stops before that number and why continues after it.
        const struct {
            int16_t id;
            std::string line;
            const char* why;
        } refusals[] = {
            {3, "Shader template mods/broken" + extension + ": " + stage + " does not parse: 0:", ""},
            {4, "Shader template mods/dense" + extension + ": its program's build weighs ",
             " s of the renderer's work, past the 8 s a pushed shader's may; "},
        };
        for (const auto& refusal : refusals) {
            features.shader_id = refusal.id;
            // Records errors only, so lines of a lower level do not disturb the count of one
            // below. A new capture for each id keeps the two refusals apart.
            LogCapture log(spdlog::level::err);
            EXPECT_THROW(builder.build(features), std::runtime_error);
            // One line per refusal: a second error would mean that the text got further than the
            // check, or that the reason was reported twice.
            EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
            EXPECT_TRUE(log.Contains(refusal.line)) << log.Text();
            EXPECT_TRUE(log.Contains(refusal.why)) << log.Text();
            EXPECT_TRUE(log.Contains("; the pushed shader is skipped and the default shader draws")) << log.Text();
        }
        // The same step repeated 200 times instead of 1200 stays below the 8 s limit, which shows
        // that the refusal depends on the weight and not on the form of the template.
        features.shader_id = 5;
        // Had the template been refused, building the text would throw here and fail the test.
        const auto measure = Of(builder.text(features), builder.source);
        EXPECT_TRUE(measure.parsed) << measure.error;
    }
}

} // namespace
} // namespace ArraySizeTest
