#include "fast/backends/gfx_opengl/GlFixture.h"

#include "fast/backends/ShaderTestSupport.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace {

using GlTest::GlFixture;
using GlTest::Rgb;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};

// RGBA5551 as the read-back packs an opaque colour.
uint16_t Packed(Rgb c) {
    return static_cast<uint16_t>(((c[0] >> 3) << 11) | ((c[1] >> 3) << 6) | ((c[2] >> 3) << 1) | 1);
}

// A framebuffer's colour texture, rows bottom up.
std::vector<uint8_t> TexturePixels(uint32_t texture, int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return rgba;
}

Rgb TexturePixel(const std::vector<uint8_t>& rgba, int width, int x, int row) {
    const size_t i = (static_cast<size_t>(row) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

class RenderingAPIOGL : public GlFixture {
protected:
    // A single- or multi-sampled off-screen framebuffer with depth.
    int32_t NewFramebuffer(uint32_t width, uint32_t height, uint32_t msaa, bool invertY) {
        const int32_t id = mApi->CreateFramebuffer();
        mApi->UpdateFramebufferParameters(id, width, height, msaa, invertY, true, true, true);
        return id;
    }

    // Left half red, right half green on the named framebuffer, drawn there.
    void DrawHalves(int32_t fb, uint32_t width, uint32_t height) {
        mApi->StartDrawToFramebuffer(fb, 1.0f);
        mApi->SetViewport(0, 0, width, height);
        mApi->SetScissor(0, 0, width, height);
        mApi->ClearFramebuffer(true, true);
        DrawQuad(-1, -1, 0, 1, 0, kRed);
        DrawQuad(0, -1, 1, 1, 0, kGreen);
    }
};

// Three regions of known colour drawn with a scissor and a viewport, read
// back by the API, by the test's own glReadPixels and from the X server's
// screen after the swap: each region where the others say, the right way up.
TEST_F(RenderingAPIOGL, FlatRegionsReadThreeWaysAgree) {
    mApi->StartFrame();
    mApi->ClearFramebuffer(true, true);
    DrawQuad(-1, -1, 0, 1, 0, kRed);  // left half
    mApi->SetScissor(32, 24, 32, 24); // top right quarter (rows count from the bottom)
    DrawQuad(-1, -1, 1, 1, 0, kGreen);
    mApi->SetScissor(0, 0, kWidth, kHeight);
    mApi->SetViewport(32, 0, 32, 24); // bottom right quarter
    DrawQuad(-1, -1, 1, 1, 0, kBlue);
    mApi->EndFrame();

    struct Probe {
        int x;
        int row; // OpenGL row, from the bottom
        Rgb colour;
    };
    const Probe probes[] = {
        {4, 4, kRed}, {28, 44, kRed}, {36, 28, kGreen}, {60, 44, kGreen}, {36, 4, kBlue}, {60, 20, kBlue},
    };
    std::vector<uint16_t> packed(kWidth * kHeight);
    mApi->ReadFramebufferToCPU(0, kWidth, kHeight, packed.data());
    for (const auto& p : probes) {
        SCOPED_TRACE(::testing::Message() << "x " << p.x << " row " << p.row);
        EXPECT_EQ(packed[p.row * kWidth + p.x], Packed(p.colour));
        EXPECT_EQ(GlPixel(p.x, p.row), p.colour);
    }
    SwapAndSync();
    for (const auto& p : probes) {
        SCOPED_TRACE(::testing::Message() << "x " << p.x << " row " << p.row);
        EXPECT_EQ(ScreenPixel(p.x, kHeight - 1 - p.row), p.colour);
    }
}

TEST_F(RenderingAPIOGL, ClearIgnoresTheScissorAndLeavesItOn) {
    mApi->SetScissor(0, 0, 8, 8);
    glDisable(GL_SCISSOR_TEST);
    DrawQuad(-1, -1, 1, 1, 0, kBlue);
    mApi->ClearFramebuffer(true, false);
    EXPECT_EQ(GlPixel(40, 40), kBlack);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    DrawQuad(-1, -1, 1, 1, 0, kRed);
    EXPECT_EQ(GlPixel(4, 4), kRed);
    EXPECT_EQ(GlPixel(40, 40), kBlack) << "the scissor cuts the draw after the clear";
}

// Depth values from a triangle at z = 0.5 and from a cleared buffer, on the
// window (rows bottom up) and on an inverted framebuffer (rows from the top),
// read one point at a time and several at once.
TEST_F(RenderingAPIOGL, PixelDepthReadsTheAskedRows) {
    mApi->SetDepthTestAndMask(true, true);
    mApi->ClearFramebuffer(true, true);
    DrawQuad(-1, -1, 0, 1, 0.5f, kRed); // left half at depth 0.75 of the range
    uint32_t word = 0;
    glReadPixels(10, 10, 1, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, &word);
    ASSERT_EQ(word >> 8, 0xBFFFFFu) << "the driver's own depth";

    EXPECT_EQ(mApi->GetPixelDepth(0, {{10.0f, 10.0f}}).at({10.0f, 10.0f}), 49148);
    EXPECT_EQ(mApi->GetPixelDepth(0, {{50.5f, 10.0f}}).at({50.5f, 10.0f}), 0xFFFC);
    const std::set<std::pair<float, float>> points = {{10, 40}, {50, 0}, {31, 47}};
    auto depths = mApi->GetPixelDepth(0, points);
    EXPECT_EQ(depths.at({10, 40}), 49148);
    EXPECT_EQ(depths.at({50, 0}), 0xFFFC);
    EXPECT_EQ(depths.at({31, 47}), 49148);
    EXPECT_EQ(mApi->GetDepthReadbackCapacity(), 3u);
    mApi->GetPixelDepth(0, {{1, 1}, {2, 2}});
    EXPECT_EQ(mApi->GetDepthReadbackCapacity(), 3u) << "a smaller query reuses the row";

    // Inverted: the query's row 0 is the top row, the one drawn here.
    const int32_t fb = NewFramebuffer(kWidth, kHeight, 1, true);
    mApi->StartDrawToFramebuffer(fb, 1.0f);
    mApi->ClearFramebuffer(true, true);
    DrawQuad(-1, 0.5f, 1, 1, 0.5f, kRed); // the top quarter in OpenGL rows
    EXPECT_EQ(mApi->GetPixelDepth(fb, {{5, 0}}).at({5, 0}), 49148);
    EXPECT_EQ(mApi->GetPixelDepth(fb, {{5, 47}}).at({5, 47}), 0xFFFC);
    depths = mApi->GetPixelDepth(fb, {{5, 0}, {6, 47}, {7, 11}});
    EXPECT_EQ(depths.at({5, 0}), 49148);
    EXPECT_EQ(depths.at({6, 47}), 0xFFFC);
    EXPECT_EQ(depths.at({7, 11}), 49148);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), mApi->GetFramebuffer(fb)->fbo) << "the current framebuffer is bound again";
}

TEST_F(RenderingAPIOGL, DepthRegionClearKeepsTheScissor) {
    mApi->SetDepthTestAndMask(true, true);
    mApi->ClearFramebuffer(true, true);
    DrawQuad(-1, -1, 1, 1, 0.5f, kRed);
    mApi->SetScissor(1, 2, 3, 4);
    glDisable(GL_SCISSOR_TEST);
    mApi->ClearDepthRegion(0, 0, 16, 16);
    EXPECT_EQ(mApi->GetPixelDepth(0, {{4, 4}}).at({4, 4}), 0xFFFC);
    EXPECT_EQ(mApi->GetPixelDepth(0, {{20, 20}}).at({20, 20}), 49148);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{1, 2, 3, 4}));
}

TEST_F(RenderingAPIOGL, FramebufferParametersAreCappedAndRecorded) {
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const int32_t fb = mApi->CreateFramebuffer();
    EXPECT_EQ(fb, 1);
    mApi->UpdateFramebufferParameters(fb, 0, 20, 16, true, true, false, false);
    const Fast::FramebufferOGL* record = mApi->GetFramebuffer(fb);
    EXPECT_EQ(record->msaaLevel, static_cast<uint32_t>(std::min(maxSamples, 16)));
    EXPECT_EQ(record->width, 1u);
    EXPECT_EQ(record->height, 20u);
    EXPECT_TRUE(record->invertY);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    // Back to one sample with depth: the colour texture takes the pictures.
    mApi->UpdateFramebufferParameters(fb, 30, 20, 1, false, true, true, true);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLint attached = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &attached);
    EXPECT_EQ(static_cast<uint32_t>(attached), record->colorTexture);
    EXPECT_EQ(mApi->GetFramebufferTextureId(fb), reinterpret_cast<void*>(uintptr_t{record->colorTexture}));
    // Sampled through SelectTextureFb, the texture has the size the
    // three-point filter reads.
    const Fast::TextureInfo* sampled = mApi->GetTextureInfo(record->colorTexture);
    ASSERT_NE(sampled, nullptr);
    EXPECT_EQ(sampled->width, 30u);
    EXPECT_EQ(sampled->height, 20u);

    // The window's framebuffer: only recorded, and the default one bound.
    mApi->UpdateFramebufferParameters(0, 100, 90, 1, false, true, true, true);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(mApi->GetFramebuffer(0)->width, 100u);
    EXPECT_EQ(mApi->GetFramebuffer(0)->height, 90u);
}

TEST_F(RenderingAPIOGL, ClipParametersFollowTheFramebufferDrawnTo) {
    const int32_t inverted = NewFramebuffer(8, 8, 1, true);
    EXPECT_FALSE(mApi->GetClipParameters().invertY);
    mApi->StartDrawToFramebuffer(inverted, 0.0f);
    EXPECT_TRUE(mApi->GetClipParameters().invertY);
    EXPECT_FALSE(mApi->GetClipParameters().z_is_from_0_to_1);
    mApi->StartDrawToFramebuffer(0, 0.0f);
    EXPECT_FALSE(mApi->GetClipParameters().invertY);
}

// A multisampled picture resolved into a single-sampled framebuffer: the
// halves stay where they were drawn.
TEST_F(RenderingAPIOGL, MultisampledPictureResolves) {
    const int32_t msaa = NewFramebuffer(32, 16, 4, false);
    const int32_t plain = NewFramebuffer(32, 16, 1, false);
    ASSERT_GT(mApi->GetFramebuffer(msaa)->msaaLevel, 1u) << "the driver offers multisampling";
    DrawHalves(msaa, 32, 16);
    mApi->ResolveMSAAColorBuffer(plain, msaa);

    std::vector<uint16_t> packed(32 * 16);
    mApi->ReadFramebufferToCPU(plain, 32, 16, packed.data());
    EXPECT_EQ(packed[5 * 32 + 3], Packed(kRed));
    EXPECT_EQ(packed[10 * 32 + 28], Packed(kGreen));
    const auto texels = TexturePixels(mApi->GetFramebuffer(plain)->colorTexture, 32, 16);
    EXPECT_EQ(TexturePixel(texels, 32, 3, 5), kRed);
    EXPECT_EQ(TexturePixel(texels, 32, 28, 10), kGreen);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
}

// A copy between framebuffers of opposite orientation turns the picture
// upside down; one of equal orientation keeps it.
TEST_F(RenderingAPIOGL, CopyBetweenOrientationsFlips) {
    const int32_t src = NewFramebuffer(16, 16, 1, false);
    const int32_t flipped = NewFramebuffer(16, 16, 1, true);
    const int32_t same = NewFramebuffer(16, 16, 1, false);
    mApi->StartDrawToFramebuffer(src, 1.0f);
    mApi->SetViewport(0, 0, 16, 16);
    mApi->SetScissor(0, 0, 16, 16);
    mApi->ClearFramebuffer(true, true);
    DrawQuad(-1, -1, 1, 0, 0, kRed); // bottom half
    DrawQuad(-1, 0, 1, 1, 0, kBlue); // top half

    mApi->CopyFramebuffer(flipped, src, 0, 0, 16, 16, 0, 0, 16, 16);
    mApi->CopyFramebuffer(same, src, 0, 0, 16, 16, 0, 0, 16, 16);
    mApi->CopyFramebuffer(same, 99, 0, 0, 16, 16, 0, 0, 16, 16); // unknown: nothing

    const auto a = TexturePixels(mApi->GetFramebuffer(flipped)->colorTexture, 16, 16);
    EXPECT_EQ(TexturePixel(a, 16, 8, 2), kBlue);
    EXPECT_EQ(TexturePixel(a, 16, 8, 13), kRed);
    const auto b = TexturePixels(mApi->GetFramebuffer(same)->colorTexture, 16, 16);
    EXPECT_EQ(TexturePixel(b, 16, 8, 2), kRed);
    EXPECT_EQ(TexturePixel(b, 16, 8, 13), kBlue);

    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), mApi->GetFramebuffer(src)->fbo);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
}

// Scaled copies out of a multisampled framebuffer, whether one side or both
// change, are resolved first and arrive stretched.
TEST_F(RenderingAPIOGL, ScaledCopyOutOfMultisampledFramebufferArrives) {
    struct Case {
        uint32_t width;
        uint32_t height;
    };
    const int32_t msaa = NewFramebuffer(32, 16, 4, false);
    // The interpreter's resolve framebuffer is number 2; the window has another size.
    ASSERT_EQ(NewFramebuffer(32, 16, 1, false), 2);
    for (const Case c : {Case{16, 8}, Case{32, 8}, Case{16, 16}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const int32_t dst = NewFramebuffer(c.width, c.height, 1, false);
        DrawHalves(msaa, 32, 16);
        mApi->CopyFramebuffer(dst, msaa, 0, 0, 32, 16, 0, 0, c.width, c.height);
        const auto texels = TexturePixels(mApi->GetFramebuffer(dst)->colorTexture, c.width, c.height);
        EXPECT_EQ(TexturePixel(texels, c.width, 1, 1), kRed);
        EXPECT_EQ(TexturePixel(texels, c.width, c.width - 2, c.height - 2), kGreen);
    }
}

// The sampler set-up of the selected texture, read back from OpenGL.
TEST_F(RenderingAPIOGL, SamplerParametersReachTheTexture) {
    const uint32_t texture = mApi->NewTexture();
    mApi->SelectTexture(1, texture);
    const uint8_t texels[4 * 4] = {};
    mApi->UploadTexture(texels, 2, 2);
    EXPECT_EQ(mApi->GetTextureInfo(texture)->width, 2);
    EXPECT_EQ(mApi->GetTextureInfo(texture)->height, 2);

    const GLint wraps[4] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRROR_CLAMP_TO_EDGE};
    for (uint32_t cm = 0; cm < 4; cm++) {
        mApi->SetSamplerParameters(1, false, cm, 3 - cm);
        GLint s = 0;
        GLint t = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
        EXPECT_EQ(s, wraps[cm]) << cm;
        EXPECT_EQ(t, wraps[3 - cm]) << cm;
    }

    struct Case {
        Fast::FilteringMode mode;
        bool linear;
        GLint filter;
        uint16_t flag;
    };
    const Case cases[] = {
        {Fast::FILTER_THREE_POINT, true, GL_NEAREST, 0},  {Fast::FILTER_NONE, true, GL_NEAREST, 0},
        {Fast::FILTER_LINEAR, true, GL_LINEAR, 0},        {Fast::FILTER_LINEAR, false, GL_NEAREST, 1},
        {Fast::FILTER_THREE_POINT, false, GL_NEAREST, 1},
    };
    for (const auto& c : cases) {
        mApi->SetTextureFilter(c.mode);
        mApi->SetSamplerParameters(1, c.linear, 0, 0);
        GLint min = 0;
        GLint mag = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        EXPECT_EQ(min, c.filter) << c.mode << " " << c.linear;
        EXPECT_EQ(mag, c.filter) << c.mode << " " << c.linear;
        EXPECT_EQ(mApi->GetTextureInfo(texture)->filtering, c.flag) << c.mode << " " << c.linear;
    }
}

// A deleted texture leaves the binding cache: the name OpenGL hands out
// again is bound when selected, not skipped as already bound.
TEST_F(RenderingAPIOGL, DeletedTextureNameIsBoundAgain) {
    const uint32_t first = mApi->NewTexture();
    mApi->SelectTexture(0, first);
    mApi->DeleteTexture(first);
    const uint32_t second = mApi->NewTexture();
    mApi->SelectTexture(0, second);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), second);
    EXPECT_NE(mApi->GetTextureInfo(first), nullptr) << "the record stays";
}

TEST_F(RenderingAPIOGL, FrameCounterCountsEveryFrameAndReachesThePrograms) {
    for (int i = 0; i < 151; i++) {
        mApi->StartFrame();
    }
    EXPECT_EQ(mApi->GetFrameCount(), 151u);
    // Only a program with noise reads the two.
    const int32_t codes[2][2][4] = {{{0, 0, 0, 1}, {0, 0, 0, 1}}, {{0, 0, 0, 1}, {0, 0, 0, 1}}};
    Fast::ShaderProgram* program =
        mApi->CreateAndLoadNewShader(ShaderTest::CombinerId(codes), Fast::SHADER_OPT_NOISE | Fast::SHADER_OPT_ALPHA);
    mApi->StartDrawToFramebuffer(0, 0.25f);
    mApi->LoadShader(program);
    GLint frames = 0;
    GLfloat noise = 0;
    glGetUniformiv(program->openglProgramId, program->frameCountLocation, &frames);
    glGetUniformfv(program->openglProgramId, program->noiseScaleLocation, &noise);
    EXPECT_EQ(frames, 151);
    EXPECT_EQ(noise, 4.0f);
}

TEST_F(RenderingAPIOGL, NameAndLimits) {
    EXPECT_STREQ(mApi->GetName(), "OpenGL");
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    EXPECT_EQ(mApi->GetMaxTextureSize(), size);
    EXPECT_GE(mApi->GetMaxSamples(), 1);
    EXPECT_EQ(mApi->GetTextureById(7), reinterpret_cast<void*>(uintptr_t{7}));
}

} // namespace
