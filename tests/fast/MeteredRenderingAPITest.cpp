#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fast/CustomShaderChoice.h"
#include "fast/PushedShaderTime.h"
#include "fast/kit/InterpreterFixture.h"
#include "fast/kit/RecordingRenderingAPI.h"
#include "fast/kit/SampleScene.h"
#include "vorn/fast/ColorCombiner.h"
#include "vorn/fast/MeteredRenderingAPI.h"
#include "support/LogCapture.h"

using namespace FastKit;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Combiner ids (the second word) of a program of the default templates, and
// of one of the custom template pushed as id 3.
constexpr uint64_t kDefaultIds = ~uint64_t{0} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT;
constexpr uint64_t kCustomIds = uint64_t{3} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT;

} // namespace

TEST(MeteredRenderingAPI, ATrianglesPixelsAreItsAreaAndTheBlocksAlongItsEdgesClampedToTheTarget) {
    // Vertices are clip positions (x, y, z, w) then a float of the program's;
    // the viewport is 640 x 480 and the target 640 x 480.
    constexpr uint64_t kTarget = 640 * 480;
    // Half the viewport: sides of 640, 480 and 800 pixels.
    constexpr uint64_t kHalf = kTarget / 2 + 2 * (640 + 480 + 800) + 16;
    struct Row {
        const char* what;
        float v[3][5];
        uint64_t pixels;
    };
    const Row rows[] = {
        {"half the viewport", {{-1, -1, 0, 1, 9}, {1, -1, 0, 1, 9}, {-1, 1, 0, 1, 9}}, kHalf},
        {"the same through w = 2", {{-2, -2, 0, 2, 9}, {2, -2, 0, 2, 9}, {-2, 2, 0, 2, 9}}, kHalf},
        // 0.32 x 0.24 pixels: a block of the renderer's, and its edges.
        {"a third of a pixel's side", {{0, 0, 0, 1, 9}, {0.001f, 0, 0, 1, 9}, {0, 0.001f, 0, 1, 9}}, 18},
        // 640 pixels long, a hundredth of a pixel wide: the blocks along it.
        {"a sliver across the viewport",
         {{-1, 0, 0, 1, 9}, {1, 0, 0, 1, 9}, {1, 0.0000417f, 0, 1, 9}},
         4 + 2 * 1280 + 16},
        {"no area: two vertices at one point", {{-1, -1, 0, 1, 9}, {1, 1, 0, 1, 9}, {1, 1, 0, 1, 9}}, 0},
        {"far past the viewport", {{-1e6f, -1e6f, 0, 1, 9}, {1e6f, -1e6f, 0, 1, 9}, {-1e6f, 1e6f, 0, 1, 9}}, kTarget},
        {"a vertex at w = 0", {{0, 0, 0, 0, 9}, {0, 0, 0, 1, 9}, {0, 0, 0, 1, 9}}, kTarget},
        {"a vertex behind the eye", {{0, 0, 0, -1, 9}, {0, 0, 0, 1, 9}, {0, 0, 0, 1, 9}}, kTarget},
        {"not a number", {{kNaN, 0, 0, 1, 9}, {0, 0, 0, 1, 9}, {0, 0, 0, 1, 9}}, kTarget},
        {"infinite", {{kInf, 0, 0, 1, 9}, {0, 0, 0, 1, 9}, {0, 1, 0, 1, 9}}, kTarget},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Fast::TriangleShadedPixels(&row.v[0][0], 5, 640, 480, kTarget), row.pixels);
    }
    EXPECT_EQ(Fast::ClampedArea(-5, 10, kTarget), 0u);
    EXPECT_EQ(Fast::ClampedArea(10, 20, kTarget), 200u);
    EXPECT_EQ(Fast::ClampedArea(int64_t{1} << 40, int64_t{1} << 40, kTarget), kTarget);
}

TEST(MeteredRenderingAPI, TheBudgetIsASecondOrSixteenTexturedScreensWhenTheyWeighMore) {
    EXPECT_EQ(Fast::ResourceWorkBudget(640, 480), Fast::kMaxResourceWorkPerFrame);
    EXPECT_EQ(Fast::ResourceWorkBudget(1920, 1080), Fast::kMaxResourceWorkPerFrame);
    EXPECT_EQ(Fast::ResourceWorkBudget(3840, 2160), uint64_t{16} * 3840 * 2160 * Fast::kWorkPerTexturedPixel);
    EXPECT_EQ(Fast::ResourceWorkBudget(UINT32_MAX, UINT32_MAX), UINT64_MAX) << "no overflow at the largest sides";
}

class MeteredFrame : public InterpreterFixture {};

TEST_F(MeteredFrame, TheSampleScenesFirstFrameWeighsFarUnderTheBudget) {
    // The first frame builds every program and uploads every texture: the
    // heaviest frame of the scene, which the list-resource budget must pass
    // many times over. The meter and the kit weigh it alike.
    auto scene = BuildSampleScene({.background = true});
    const uint64_t meterBefore = mGfx->mMeteredApi.Work();
    const uint64_t kitBefore = mApi.mWork;
    const uint64_t ownBefore = mGfx->mMeteredApi.ChargedWork();
    Frame(scene->list.data());
    const uint64_t weighed = mGfx->mMeteredApi.Work() - meterBefore;
    RecordProperty("weighed_ps", std::to_string(weighed));
    // The renderer's share; the rest is the interpreter's own (its vertices).
    EXPECT_EQ(weighed - (mGfx->mMeteredApi.ChargedWork() - ownBefore), mApi.mWork - kitBefore);
    EXPECT_GT(weighed, Fast::kWorkPerProgramBuild) << "the frame built programs and drew";
    EXPECT_LT(weighed, Fast::kMaxResourceWorkPerFrame / 5) << weighed << " of " << Fast::kMaxResourceWorkPerFrame;
}

namespace {

// A meter in front of the kit's renderer, drawing one triangle of no area
// (every vertex at the origin) with a chosen program.
struct ProgramMeter {
    ProgramMeter() { meter.Wrap(&kit); }
    Fast::ShaderProgram* Build(uint64_t id0) { return meter.CreateAndLoadNewShader(id0, 0); }
    // The work of a draw with `program`, loaded first when `load`.
    uint64_t Draw(Fast::ShaderProgram* program, bool load = true) {
        const uint64_t before = meter.Work();
        if (load) {
            meter.LoadShader(program);
        }
        const size_t stride = reinterpret_cast<FastKit::ProgramInfo*>(program)->floatsPerVertex;
        std::vector<float> vertices(3 * stride);
        for (size_t v = 0; v < 3; v++) {
            vertices[v * stride + 3] = 1.0f; // w
        }
        meter.DrawTriangles(vertices.data(), vertices.size(), 1);
        return meter.Work() - before;
    }
    FastKit::RecordingRenderingAPI kit;
    Fast::MeteredRenderingAPI meter;
};

} // namespace

// llvmpipe compiles a variant for a program and the state its pixels depend
// on: one program drawn under many sampler and depth states compiles each.
TEST(MeteredRenderingAPI, AProgramDrawnUnderANewSamplerOrDepthStateIsChargedAnotherVariant) {
    ProgramMeter m;
    Fast::ShaderProgram* program = m.Build(uint64_t{8} << 12); // samples tile 0
    m.meter.SelectTexture(0, 0);
    m.Draw(program, false);
    const uint64_t plain = m.Draw(program);
    const uint64_t variant = Fast::kWorkPerProgramVariant + Fast::kWorkPerProgramSwitch;
    const std::vector<uint8_t> texels(32 * 32 * 4);
    const struct {
        const char* mName;
        std::function<void()> mSet;
        uint64_t mExtra;
    } rows[] = {
        {"filter", [&] { m.meter.SetSamplerParameters(0, true, 0, 0); }, variant},
        {"mirror on S", [&] { m.meter.SetSamplerParameters(0, true, 1, 0); }, variant},
        {"clamp on T of the second tile, which it does not sample",
         [&] { m.meter.SetSamplerParameters(1, false, 0, 2); }, 0},
        {"depth test and write", [&] { m.meter.SetDepthTestAndMask(true, true); }, variant},
        {"blending", [&] { m.meter.SetUseAlpha(true); }, variant},
        {"the same again", [&] { m.meter.SetUseAlpha(true); }, 0},
        {"back to a state drawn before", [&] { m.meter.SetUseAlpha(false); }, Fast::kWorkPerProgramSwitch},
        // Filter and wrap modes are the texture's: another texture bound
        // brings its own.
        {"another texture for tile 0, of its own modes", [&] { m.meter.SelectTexture(0, 5); }, variant},
        {"the first texture again", [&] { m.meter.SelectTexture(0, 0); }, Fast::kWorkPerProgramSwitch},
        // llvmpipe's variant holds whether each sampled texture's sides are
        // powers of two.
        {"tile 0's texture 24 texels wide",
         [&] {
             m.meter.SelectTexture(0, 5);
             m.meter.UploadTexture(texels.data(), 24, 16);
         },
         variant},
        {"its texture 32 x 16 again", [&] { m.meter.UploadTexture(texels.data(), 32, 16); },
         Fast::kWorkPerProgramSwitch},
        {"a texture of 24 x 24 for tile 1, which it does not sample",
         [&] {
             m.meter.SelectTexture(1, 6);
             m.meter.UploadTexture(texels.data(), 24, 24);
         },
         0},
        {"a mask of 24 x 24 for tile 0",
         [&] {
             m.meter.SelectTexture(2, 7);
             m.meter.UploadTexture(texels.data(), 24, 24);
         },
         variant},
        {"the wrap modes of tile 0's mask", [&] { m.meter.SetSamplerParameters(2, false, 1, 1); }, variant},
        {"the depth test's decal mode", [&] { m.meter.SetZmodeDecal(true); }, variant},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mName);
        row.mSet();
        EXPECT_EQ(m.Draw(program, false), plain + row.mExtra);
    }
    EXPECT_EQ(m.meter.Work(), m.kit.mWork) << "the kit weighs variants alike";
}

TEST(MeteredRenderingAPI, ADrawWithAProgramNotAmongTheLastDrawnIsChargedItsCompilation) {
    ProgramMeter m;
    std::vector<Fast::ShaderProgram*> programs;
    for (uint64_t i = 0; i <= Fast::kRecentPrograms; i++) {
        programs.push_back(m.Build(i << 32));
    }
    const uint64_t variant = Fast::kWorkPerProgramVariant;
    const uint64_t switched = Fast::kWorkPerProgramSwitch;
    // The first draw of the last program built compiles its variant; the
    // next with it is a plain draw.
    const uint64_t first = m.Draw(programs.back(), false);
    const uint64_t plain = m.Draw(programs.back());
    EXPECT_EQ(first, plain + switched + variant);
    // A rotation through as many programs as llvmpipe keeps pays the
    // compilations once, then only the switches.
    for (int pass = 0; pass < 2; pass++) {
        uint64_t work = 0;
        for (size_t i = 0; i < Fast::kRecentPrograms; i++) {
            work += m.Draw(programs[i]);
        }
        SCOPED_TRACE(pass);
        const uint64_t compiled = pass == 0 ? Fast::kRecentPrograms : 0;
        EXPECT_EQ(work, Fast::kRecentPrograms * (plain + switched) + compiled * variant);
    }
    // One more program in the rotation: after a pass, each draw finds its
    // variant gone.
    for (Fast::ShaderProgram* program : programs) {
        m.Draw(program);
    }
    uint64_t work = 0;
    for (int pass = 0; pass < 2; pass++) {
        for (Fast::ShaderProgram* program : programs) {
            work += m.Draw(program);
        }
    }
    EXPECT_EQ(work, 2 * programs.size() * (plain + switched + variant));
    // Back and forth between two recent programs: switches only.
    Fast::ShaderProgram* last = programs.back();
    Fast::ShaderProgram* before = programs[programs.size() - 2];
    EXPECT_EQ(m.Draw(before) + m.Draw(last) + m.Draw(before), 3 * (plain + switched));
    // Programs built anew, at the addresses of dropped ones, compile again.
    m.meter.ClearShaderCache();
    Fast::ShaderProgram* rebuilt = m.Build(0);
    EXPECT_EQ(m.Draw(rebuilt), plain + switched + variant);
    EXPECT_EQ(m.meter.Work(), m.kit.mWork) << "the kit weighs switches alike";
}

TEST(MeteredRenderingAPI, AProgramsBuildAndFirstDrawWeighByItsText) {
    // A custom template's text may be 64 KiB of dense code from its first
    // line: llvmpipe takes about 0.5 s to build such a program and seconds to
    // draw with it first. The default templates' text is the program's own,
    // weighed past their size.
    struct Row {
        const char* what;
        uint64_t id1;
        size_t bytes;
        uint64_t text; // the bytes weighed
    };
    const Row rows[] = {
        {"a default program", kDefaultIds, Fast::kDefaultProgramTextBytes, 0},
        {"the largest default program", kDefaultIds, 4'745, 4'745 - Fast::kDefaultProgramTextBytes},
        {"an empty custom program", 0, 0, 0},
        {"a custom program as long as the default's", 0, Fast::kDefaultProgramTextBytes,
         Fast::kDefaultProgramTextBytes},
        {"a custom program of 64 KiB", 0, 64 * 1024, 64 * 1024},
    };
    ProgramMeter m;
    uint64_t id = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m.kit.mProgramTextBytes = row.bytes;
        const uint64_t before = m.meter.Work();
        Fast::ShaderProgram* program = m.meter.CreateAndLoadNewShader(id++ << 32, row.id1);
        EXPECT_EQ(m.meter.Work() - before, Fast::kWorkPerProgramBuild + row.text * Fast::kWorkPerProgramTextByte);
        const uint64_t first = m.Draw(program, false);
        EXPECT_EQ(first - m.Draw(program), Fast::kWorkPerProgramSwitch + Fast::kWorkPerProgramVariant +
                                               row.text * Fast::kWorkPerVariantTextByte +
                                               row.text * row.text * Fast::kWorkPerVariantTextByteSquared);
    }
    EXPECT_EQ(m.meter.Work(), m.kit.mWork);
}

// What llvmpipe took (bench/RendererWork.cpp, processor time) to build a
// program and draw with it first, against what the meter charges: never less.
TEST(MeteredRenderingAPI, AProgramsBuildAndFirstDrawAreChargedAtLeastWhatTheyCost) {
    constexpr uint64_t kTextured = uint64_t{8} << 12;
    constexpr uint64_t kMs = 1'000'000'000;
    struct Row {
        const char* what;
        uint64_t id0, id1;
        size_t bytes;
        uint64_t measured;
    };
    const Row rows[] = {
        {"the flat default program", 0, kDefaultIds, 1'455, 25 * kMs},
        {"the textured default program", kTextured, kDefaultIds, 2'025, 45 * kMs},
        {"the largest default program", 0, kDefaultIds, 4'745, 114 * kMs},
        {"2.4 KiB of powers", 0, 0, 2'448, 582 * kMs},
        {"9.3 KiB of sines", 0, 0, 9'300, 2'646 * kMs},
        {"9.5 KiB of powers", 0, 0, 9'565, 2'935 * kMs},
        {"18.5 KiB of sines", 0, 0, 18'516, 7'601 * kMs},
        {"19 KiB of powers", 0, 0, 19'058, 8'041 * kMs},
        {"34.6 KiB of sines", 0, 0, 34'644, 21'034 * kMs},
        {"35.7 KiB of powers", 0, 0, 35'657, 25'184 * kMs},
    };
    ProgramMeter m;
    uint64_t serial = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m.kit.mProgramTextBytes = row.bytes;
        const uint64_t before = m.meter.Work();
        Fast::ShaderProgram* program = m.meter.CreateAndLoadNewShader(row.id0 | serial++ << 40, row.id1);
        const uint64_t charged = m.meter.Work() - before + m.Draw(program, false);
        EXPECT_GE(charged, row.measured) << charged / kMs << " ms charged";
    }
}

// llvmpipe runs a fragment program's every instruction at every pixel: a
// custom template's long straight-line body makes every pixel it draws cost
// in proportion, from its first line. The default templates' programs weigh
// as plain pixels whatever their text's size (they are the program's own),
// or by their operations when those weigh more: two cycles of noise with fog
// and grayscale, and no texture, cost some ten flat pixels.
TEST(MeteredRenderingAPI, APixelOfACustomTemplatesProgramWeighsItsTextFromItsFirstByteOrItsOperations) {
    constexpr uint64_t kTextured = uint64_t{8} << 12; // texel 0 as the first cycle's input d
    // Half the viewport, and the blocks along its edges.
    constexpr uint64_t kPixels = 640 * 480 / 2 + 2 * (640 + 480 + 800) + 16;
    const uint64_t perByte = Fast::kWorkPerPixelPerProgramByte;
    struct Row {
        const char* what;
        uint64_t id0, id1;
        size_t bytes;
        uint64_t perPixel;
        uint64_t operations = 0; // of each pixel, as the renderer counts them
    };
    const uint64_t perOperation = Fast::kWorkPerProgramOperation;
    const Row rows[] = {
        {"a default program", 0, kDefaultIds, 2'000, Fast::kWorkPerFlatPixel},
        {"a default program of a long text", 0, kDefaultIds, 60'000, Fast::kWorkPerFlatPixel},
        {"a default program's operations", 0, kDefaultIds, 2'000, 50'000 * perOperation, 50'000},
        {"a default program's few operations", 0, kDefaultIds, 2'000, Fast::kWorkPerFlatPixel, 20},
        {"a custom one of a few bytes", 0, kCustomIds, 4, Fast::kWorkPerFlatPixel},
        {"a textured custom one of a few lines", kTextured, kCustomIds, 40, Fast::kWorkPerTexturedPixel},
        {"a custom one as long as the default's", 0, kCustomIds, Fast::kDefaultProgramTextBytes,
         Fast::kDefaultProgramTextBytes * perByte},
        {"a custom one of 32 KiB", 0, kCustomIds, 32'768, 32'768 * perByte},
        {"a textured custom one of 64 KiB", kTextured, kCustomIds, 65'536, 65'536 * perByte},
        {"a custom one of a few bytes whose operations weigh more", 0, kCustomIds, 40, 50'000 * perOperation, 50'000},
        {"a custom one whose text weighs more than its operations", 0, kCustomIds, 32'768, 32'768 * perByte, 100},
    };
    ProgramMeter m;
    m.meter.UpdateFramebufferParameters(0, 640, 480, 1, false, true, true, true);
    m.meter.SetViewport(0, 0, 640, 480);
    uint64_t serial = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m.kit.mProgramTextBytes = row.bytes;
        m.kit.mProgramOperations = {0, row.operations};
        Fast::ShaderProgram* program = m.meter.CreateAndLoadNewShader(row.id0 | serial++ << 60, row.id1);
        m.Draw(program, false);
        // Half the viewport, beside the same draw of no area.
        const size_t stride = reinterpret_cast<FastKit::ProgramInfo*>(program)->floatsPerVertex;
        std::vector<float> half(3 * stride);
        const float corners[3][2] = {{-1, -1}, {1, -1}, {-1, 1}};
        for (size_t v = 0; v < 3; v++) {
            half[v * stride] = corners[v][0];
            half[v * stride + 1] = corners[v][1];
            half[v * stride + 3] = 1.0f;
        }
        const uint64_t before = m.meter.Work();
        m.meter.DrawTriangles(half.data(), half.size(), 1);
        const uint64_t drawn = m.meter.Work() - before;
        EXPECT_EQ(drawn - m.Draw(program, false), kPixels * row.perPixel);
    }
    EXPECT_EQ(m.meter.Work(), m.kit.mWork) << "the kit weighs pixels alike";
    // The tester's template: a body unrolled 900 times, ~50 KB of text,
    // over a 640 x 480 window: seconds of llvmpipe's work a frame, far past
    // what the textured pixel alone would say.
    const uint64_t screen = 640 * 480 * Fast::ProgramPixelWork(Fast::kWorkPerFlatPixel, 50'000);
    EXPECT_GT(screen, Fast::kMaxResourceWorkPerFrame) << "one screen of it passes the frame's budget";
    // A first 2 KiB of the densest code (a power of four channels a line)
    // costs llvmpipe ~300 ns a pixel, not the flat pixel's 1.5 ns.
    EXPECT_GE(Fast::ProgramPixelWork(Fast::kWorkPerFlatPixel, 2'048), uint64_t{600'000});
}

// A list resource's draws stop at the frame's budget however much one batch
// weighs: the renderer is handed only the triangles within the limit, and
// the work then passes it, so the frame's further list commands are skipped.
TEST(MeteredRenderingAPI, ADrawHandsTheRendererOnlyTheTrianglesWithinItsLimit) {
    ProgramMeter m;
    m.meter.UpdateFramebufferParameters(0, 640, 480, 1, false, true, true, true);
    m.meter.SetViewport(0, 0, 640, 480);
    m.kit.mProgramTextBytes = 32'768;
    Fast::ShaderProgram* program = m.meter.CreateAndLoadNewShader(0, kCustomIds);
    m.Draw(program, false);
    // Ten triangles of half the viewport each.
    constexpr size_t kTriangles = 10;
    const size_t stride = reinterpret_cast<FastKit::ProgramInfo*>(program)->floatsPerVertex;
    std::vector<float> halves(kTriangles * 3 * stride);
    const float corners[3][2] = {{-1, -1}, {1, -1}, {-1, 1}};
    for (size_t v = 0; v < kTriangles * 3; v++) {
        halves[v * stride] = corners[v % 3][0];
        halves[v * stride + 1] = corners[v % 3][1];
        halves[v * stride + 3] = 1.0f;
    }
    const uint64_t one =
        (640 * 480 / 2 + 2 * (640 + 480 + 800) + 16) * Fast::ProgramPixelWork(Fast::kWorkPerFlatPixel, 32'768);
    struct Row {
        const char* what;
        uint64_t allowance; // past the work before the draw; UINT64_MAX for no limit
        size_t drawn;
    };
    const Row rows[] = {
        {"no limit", UINT64_MAX, kTriangles},
        {"room for three and a half", Fast::kWorkPerDrawCall + 3 * one + one / 2, 3},
        {"room for none", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const uint64_t before = m.meter.Work();
        const size_t triangles = m.kit.mTriangleCount;
        const size_t draws = m.kit.mDrawCount;
        m.meter.LimitDraws(row.allowance == UINT64_MAX ? UINT64_MAX : before + row.allowance);
        m.meter.DrawTriangles(halves.data(), halves.size(), kTriangles);
        EXPECT_EQ(m.kit.mTriangleCount - triangles, row.drawn);
        EXPECT_EQ(m.kit.mDrawCount - draws, row.drawn == 0 ? 0u : 1u);
        if (row.allowance != UINT64_MAX) {
            EXPECT_GT(m.meter.Work(), before + row.allowance) << "the next list command sees the budget spent";
        }
    }
    // A new variant of the program (blending) weighs far more than the
    // limit: it is compiled whole, and the triangles keep their room.
    m.meter.SetUseAlpha(true);
    const uint64_t before = m.meter.Work();
    const uint64_t programBefore = m.meter.ProgramWork();
    const size_t triangles = m.kit.mTriangleCount;
    m.meter.LimitDraws(before + Fast::kWorkPerDrawCall + 3 * one + one / 2);
    m.meter.DrawTriangles(halves.data(), halves.size(), kTriangles);
    const uint64_t variant = m.meter.ProgramWork() - programBefore;
    EXPECT_GT(variant, Fast::ProgramVariantWork(32'768) - 1);
    EXPECT_EQ(m.kit.mTriangleCount - triangles, 3u);
    EXPECT_GT(m.meter.Work(), before + variant + Fast::kWorkPerDrawCall + 3 * one + one / 2);
    m.meter.LimitDraws(UINT64_MAX);
}

// A pushed vertex stage that writes its own position can spread three
// vertices the interpreter put at one point over the whole window: each of
// its triangles weighs the whole target, and a list resource's draw of many
// stops at the frame's budget as any other.
TEST(MeteredRenderingAPI, ATriangleOfAProgramThatPlacesItsVerticesWeighsTheWholeTarget) {
    ProgramMeter m;
    m.meter.UpdateFramebufferParameters(0, 640, 480, 1, false, true, true, true);
    m.meter.SetViewport(0, 0, 640, 480);
    m.kit.mProgramTextBytes = 40;
    Fast::ShaderProgram* kept = m.meter.CreateAndLoadNewShader(0, kCustomIds);
    m.kit.mProgramOperations.placesVertices = true;
    Fast::ShaderProgram* placed = m.meter.CreateAndLoadNewShader(uint64_t{1} << 60, kCustomIds);
    const uint64_t screen = 640 * 480 * Fast::ProgramPixelWork(Fast::kWorkPerFlatPixel, 40);
    m.Draw(kept);
    const uint64_t keptDraw = m.Draw(kept, false);
    m.Draw(placed);
    const uint64_t placedDraw = m.Draw(placed, false);
    EXPECT_EQ(placedDraw - keptDraw, screen) << "a triangle of no area weighs the window";
    EXPECT_EQ(m.meter.Work(), m.kit.mWork) << "the kit weighs alike";

    // Room for two and a half of them: two are drawn.
    const uint64_t triangle = m.Draw(placed, false) - Fast::kWorkPerDrawCall;
    constexpr size_t kTriangles = 1'000;
    const size_t stride = reinterpret_cast<FastKit::ProgramInfo*>(placed)->floatsPerVertex;
    std::vector<float> points(kTriangles * 3 * stride);
    for (size_t v = 0; v < kTriangles * 3; v++) {
        points[v * stride + 3] = 1.0f;
    }
    const uint64_t before = m.meter.Work();
    const size_t triangles = m.kit.mTriangleCount;
    m.meter.LimitDraws(before + Fast::kWorkPerDrawCall + 2 * triangle + triangle / 2);
    m.meter.DrawTriangles(points.data(), points.size(), kTriangles);
    EXPECT_EQ(m.kit.mTriangleCount - triangles, 2u);
    m.meter.LimitDraws(UINT64_MAX);
}

// llvmpipe runs a program's vertex stage at each of a triangle's three
// vertices, whatever its area: a custom template's text weighs there too,
// from its first byte, so a million triangles of no area under a long pushed
// vertex program are not a million plain triangles.
TEST(MeteredRenderingAPI, AVertexOfACustomTemplatesProgramWeighsItsTextFromItsFirstByteOrItsOperations) {
    constexpr size_t kTriangles = 1'000;
    struct Row {
        const char* what;
        uint64_t id1;
        size_t bytes;
        uint64_t perVertex;
        uint64_t operations = 0; // of each vertex, as the renderer counts them
    };
    const Row rows[] = {
        {"a default program of a long text", kDefaultIds, 60'000, 0},
        {"a custom one of a few bytes", kCustomIds, 4, 4 * Fast::kWorkPerVertexPerProgramByte},
        {"a custom one of 14 KB", kCustomIds, 14'000, 14'000 * Fast::kWorkPerVertexPerProgramByte},
        // red-gfx23's loop: 200 passes of 30 products of 4x4 matrices.
        {"a custom one of 12 KB of products of matrices", kCustomIds, 12'000,
         200 * 30 * 128 * Fast::kWorkPerProgramOperation, 200 * 30 * 128},
        {"a custom one whose text weighs more", kCustomIds, 14'000, 14'000 * Fast::kWorkPerVertexPerProgramByte, 10},
        {"a default program's operations", kDefaultIds, 60'000, 200 * 30 * 128 * Fast::kWorkPerProgramOperation,
         200 * 30 * 128},
    };
    ProgramMeter m;
    uint64_t serial = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m.kit.mProgramTextBytes = row.bytes;
        m.kit.mProgramOperations = {row.operations, 0};
        Fast::ShaderProgram* program = m.meter.CreateAndLoadNewShader(serial++ << 60, row.id1);
        m.Draw(program, false);
        const size_t stride = reinterpret_cast<FastKit::ProgramInfo*>(program)->floatsPerVertex;
        std::vector<float> points(kTriangles * 3 * stride);
        for (size_t v = 0; v < kTriangles * 3; v++) {
            points[v * stride + 3] = 1.0f;
        }
        const uint64_t before = m.meter.Work();
        m.meter.DrawTriangles(points.data(), points.size(), kTriangles);
        EXPECT_EQ(m.meter.Work() - before,
                  Fast::kWorkPerDrawCall + kTriangles * (Fast::kWorkPerTriangle + 3 * row.perVertex));
    }
    EXPECT_EQ(m.meter.Work(), m.kit.mWork) << "the kit weighs vertices alike";
}

namespace {

// A clock the test moves, and a renderer whose builds of a pushed shader's
// program take it `buildTime` on, as a trial and a driver's build would.
Fast::PushedShaderTime::Clock::time_point gTestNow;

Fast::PushedShaderTime::Clock::time_point TestNow() {
    return gTestNow;
}

class TimedBuilds : public FastKit::RecordingRenderingAPI {
public:
    Fast::ShaderProgram* CreateAndLoadNewShader(uint64_t shaderId0, uint64_t shaderId1) override {
        Fast::CCFeatures features{};
        gfx_cc_get_features(shaderId0, shaderId1, &features);
        const bool custom = Fast::ShaderTemplate::UsesCustom(features);
        (custom ? pushed : defaults)++;
        if (custom) {
            gTestNow += buildTime;
        }
        return RecordingRenderingAPI::CreateAndLoadNewShader(shaderId0, shaderId1);
    }
    void DrawTriangles(float bufVbo[], size_t bufVboLen, size_t numTris) override {
        gTestNow += drawTime;
        RecordingRenderingAPI::DrawTriangles(bufVbo, bufVboLen, numTris);
    }
    std::chrono::seconds buildTime{6};
    std::chrono::seconds drawTime{0};
    int pushed = 0;
    int defaults = 0;
};

const char* HeavyTemplate(int16_t id) {
    return id == 3 ? "kelv/scene/heavy" : nullptr;
}

// A meter in front of TimedBuilds, counting pushed shaders' time on the
// test's clock, with "kelv/scene/heavy" pushed as custom id 3.
struct PushedShaderMeter {
    PushedShaderMeter() {
        Fast::SetCustomShaderLookup(HeavyTemplate);
        meter.Wrap(&renderer);
        meter.CountPushedShadersIn(&time);
    }
    ~PushedShaderMeter() { Fast::SetCustomShaderLookup(nullptr); }
    LogCapture log{spdlog::level::err};
    Fast::PushedShaderTime time{&TestNow};
    TimedBuilds renderer;
    Fast::MeteredRenderingAPI meter;
};

} // namespace

// One pushed template under many combiners makes a program for each, and
// each build may take the trial's deadline and the driver's build: past the
// time allowed, further programs come from the default templates, with a
// line, and the allowance grows as the game runs.
TEST(MeteredRenderingAPI, PushedShadersBuildForAtMostTheirTimeAndThenDrawWithTheDefault) {
    PushedShaderMeter m;
    auto& [log, time, renderer, meter] = m;
    uint64_t combiner = 0;
    const auto build = [&](int programs) {
        for (int i = 0; i < programs; i++) {
            meter.CreateAndLoadNewShader(combiner++ << 4, kCustomIds);
        }
    };

    // 6 s each: three fit in the first 20 s, and the fourth starts under it.
    build(16);
    EXPECT_EQ(renderer.pushed, 4);
    EXPECT_EQ(renderer.defaults, 12);
    EXPECT_EQ(time.Spent(), std::chrono::seconds(24));
    EXPECT_TRUE(log.Contains("kelv/scene/heavy: pushed shaders' programs have taken 24.0 s to build, 3.1 s more "
                             "than they may take by now"))
        << log.Text();
    EXPECT_TRUE(log.Contains("the default shader draws")) << log.Text();

    // A second comes back for every 20 s the game runs (the builds' own
    // time included): 100 s later, 1.9 s are left, and one more builds.
    gTestNow += std::chrono::seconds(100);
    build(2);
    EXPECT_EQ(renderer.pushed, 5);
    EXPECT_EQ(renderer.defaults, 13);

    // Time left unused does not bank past the first 20 s: hours later, a
    // list may hold the frames no longer than at the start.
    gTestNow += std::chrono::hours(3);
    build(16);
    EXPECT_EQ(renderer.pushed, 9);
    EXPECT_EQ(renderer.defaults, 25);

    // The runtime's own programs are neither timed nor refused.
    renderer.pushed = renderer.defaults = 0;
    for (int i = 0; i < 4; i++) {
        meter.CreateAndLoadNewShader(combiner++ << 4, kDefaultIds);
    }
    EXPECT_EQ(renderer.defaults, 4);
    EXPECT_EQ(time.Spent(), std::chrono::seconds(54));
}

// llvmpipe compiles a program's variant for each sampler and depth state at
// its first draw in it: for a pushed program that is build time too.
TEST(MeteredRenderingAPI, APushedProgramsNewVariantsCountAsItsBuildTime) {
    PushedShaderMeter m;
    auto& [log, time, renderer, meter] = m;
    renderer.drawTime = std::chrono::seconds(4);
    const auto draw = [&](Fast::ShaderProgram* program, uint32_t wrap) {
        meter.LoadShader(program);
        meter.SetSamplerParameters(0, false, wrap & 3, wrap >> 2);
        const size_t stride = reinterpret_cast<FastKit::ProgramInfo*>(program)->floatsPerVertex;
        std::vector<float> vertices(3 * stride);
        meter.DrawTriangles(vertices.data(), vertices.size(), 1);
    };

    // Both sample tile 0, whose wrap modes each draw sets.
    Fast::ShaderProgram* pushed = meter.CreateAndLoadNewShader(uint64_t{8} << 12, kCustomIds);
    Fast::ShaderProgram* plain = meter.CreateAndLoadNewShader(uint64_t{8} << 12 | 1 << 4, kDefaultIds);
    for (uint32_t wrap = 0; wrap < 5; wrap++) {
        draw(pushed, wrap);
    }
    EXPECT_EQ(time.Spent(), std::chrono::seconds(6 + 5 * 4));
    // A variant drawn before, and the runtime's own programs, are not timed.
    draw(pushed, 2);
    draw(plain, 9);
    EXPECT_EQ(time.Spent(), std::chrono::seconds(26));

    renderer.pushed = renderer.defaults = 0;
    meter.CreateAndLoadNewShader(2 << 4, kCustomIds);
    EXPECT_EQ(renderer.pushed, 0);
    EXPECT_EQ(renderer.defaults, 1);
}
