#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TriangleFixture.h"
#include "support/LogCapture.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;

namespace {

class Framebuffers : public TriangleFixture {
protected:
    // Runs the commands as one F3DEX2 list; returns the indexes of the commands executed.
    std::vector<size_t> Run(std::vector<Fast::F3DGfx> commands) {
        commands.push_back(Gbi::SPEndDisplayList(ucode_f3dex2));
        mList = std::move(commands);
        std::vector<size_t> executed;
        for (const Step& step : StepTrace(mList.data())) {
            executed.push_back(static_cast<size_t>(step.cmd - mList.data()));
        }
        return executed;
    }
    // One triangle waiting in the buffer.
    void BufferTriangle() {
        SetCombine1(Cc::ZERO, Cc::ZERO, Cc::ZERO, Cc::SHADE, Cc::A_ZERO, Cc::A_ZERO, Cc::A_ZERO, Cc::A_SHADE);
        PlaceTriangle();
        mGfx->GfxSpTri1(0, 1, 2, false);
        ASSERT_EQ(mGfx->mBufVboNumTris, 1u);
    }
    // The renderer calls from the first line that starts with `prefix` on.
    std::vector<std::string> CallsFrom(const std::string& prefix) { return mLog.From(prefix); }

    std::vector<Fast::F3DGfx> mList;
};

TEST_F(Framebuffers, CreatedFramebuffersFollowTheRenderSizeOnlyWhenResized) {
    SetGameView(1280, 960, 1280, 960);
    mLog.lines.clear();
    const int resized = mGfx->CreateFrameBuffer(320, 240, 320, 240, 1, false);
    const int fixed = gfx_create_framebuffer(100, 50, 320, 240, 0, true);
    EXPECT_EQ(resized, 3) << "after the game framebuffer and its resolve target";
    EXPECT_EQ(fixed, 4);
    EXPECT_EQ(mLog.lines, (std::vector<std::string>{
                              "CreateFramebuffer() = 3",
                              "UpdateFramebufferParameters(3, 1280, 960, 1, true, true, true, true)",
                              "CreateFramebuffer() = 4",
                              "UpdateFramebufferParameters(4, 100, 50, 1, true, true, true, true)",
                          }));
    const Fast::FBInfo& r = mGfx->mFramebuffers.at(resized);
    EXPECT_EQ(std::make_tuple(r.orig_width, r.orig_height, r.applied_width, r.applied_height, r.native_width,
                              r.native_height, r.resize, r.skip_aspect_adjust),
              std::make_tuple(320u, 240u, 1280u, 960u, 320u, 240u, true, false));
    const Fast::FBInfo& f = mGfx->mFramebuffers.at(fixed);
    EXPECT_EQ(std::make_tuple(f.applied_width, f.applied_height, f.resize, f.skip_aspect_adjust),
              std::make_tuple(100u, 50u, false, true));

    // A new render size reaches the resized one at the next frame, not the fixed one.
    SetGameView(640, 480, 640, 480);
    mLog.lines.clear();
    mGfx->StartFrame();
    EXPECT_EQ(mLog.Matching("UpdateFramebufferParameters(3"),
              std::vector<std::string>{"UpdateFramebufferParameters(3, 640, 480, 1, true, true, true, true)"});
    EXPECT_TRUE(mLog.Matching("UpdateFramebufferParameters(4").empty());
}

// G_SETFB draws what waits into the old target first, clears only depth, and
// makes the framebuffer the one coordinates refer to; id 0 and G_RESETFB go
// back to the window (or the game framebuffer standing for it).
TEST_F(Framebuffers, SetAndResetCommandsSwitchTheTargetAfterDrawingWhatWaits) {
    const int fb = mGfx->CreateFrameBuffer(160, 120, 320, 240, 0, false);
    BufferTriangle();
    mLog.lines.clear();
    Run({Gbi::SetFb(fb)});
    EXPECT_EQ(CallsFrom("DrawTriangles"),
              (std::vector<std::string>{"DrawTriangles(21, 1)", "StartDrawToFramebuffer(3, 1)",
                                        "ClearFramebuffer(false, true)"}))
        << mLog.Text();
    EXPECT_EQ(mApi.mDraws.back().framebuffer, 0) << "the waiting triangle went to the old target";
    EXPECT_TRUE(mGfx->mDrawingToFramebuffer);
    ASSERT_NE(mGfx->mActiveFramebuffer, mGfx->mFramebuffers.end());
    EXPECT_EQ(mGfx->mActiveFramebuffer->first, fb);

    // Resetting asks for the viewport and scissor again.
    mGfx->mRenderingState.viewport = {1, 2, 3, 4};
    mGfx->mRdp->viewport_or_scissor_changed = false;
    mLog.lines.clear();
    Run({Gbi::ResetFb()});
    EXPECT_EQ(mLog.lines, std::vector<std::string>{"StartDrawToFramebuffer(0, 2)"});
    EXPECT_FALSE(mGfx->mDrawingToFramebuffer);
    EXPECT_EQ(mGfx->mActiveFramebuffer, mGfx->mFramebuffers.end());
    EXPECT_TRUE(mGfx->mRdp->viewport_or_scissor_changed);
    EXPECT_EQ(mGfx->mRenderingState.viewport.width, 0u);

    // An id never created reaches no renderer: the command is skipped.
    {
        LogCapture log;
        mLog.lines.clear();
        Run({Gbi::SetFb(9)});
        EXPECT_TRUE(mLog.lines.empty()) << mLog.Text();
        EXPECT_FALSE(mGfx->mDrawingToFramebuffer);
        EXPECT_TRUE(log.Contains("[error] G_SETFB: framebuffer 9 was never made")) << log.Text();
    }
    Run({Gbi::SetFb(fb)});
    mLog.lines.clear();
    Run({Gbi::SetFb(0)});
    EXPECT_EQ(mLog.lines, std::vector<std::string>{"StartDrawToFramebuffer(0, 2)"});
    EXPECT_FALSE(mGfx->mDrawingToFramebuffer);

    // With the game framebuffer in use, G_RESETFB returns to it; G_SETFB 0 to the window.
    SetGameView(320, 240, 640, 480);
    mGfx->StartFrame();
    ASSERT_TRUE(mGfx->mUseGameFramebuffer);
    mLog.lines.clear();
    Run({Gbi::SetFb(fb), Gbi::ResetFb(), Gbi::SetFb(0)});
    EXPECT_EQ(mLog.lines, (std::vector<std::string>{"StartDrawToFramebuffer(3, 1)", "ClearFramebuffer(false, true)",
                                                    "StartDrawToFramebuffer(1, 1)", "StartDrawToFramebuffer(0, 1)"}));
}

TEST_F(Framebuffers, TheEnginesSetAndResetMethodsOnlyRetargetTheRenderer) {
    const int fb = mGfx->CreateFrameBuffer(160, 120, 320, 240, 0, false);
    mLog.lines.clear();
    mGfx->SetFrameBuffer(fb, 0.5f);
    mGfx->ResetFrameBuffer();
    EXPECT_EQ(mLog.lines, (std::vector<std::string>{"StartDrawToFramebuffer(3, 0.5)", "ClearFramebuffer(false, true)",
                                                    "StartDrawToFramebuffer(0, 2)"}));
    EXPECT_FALSE(mGfx->mDrawingToFramebuffer);
    EXPECT_EQ(mGfx->mActiveFramebuffer, mGfx->mFramebuffers.end());
}

// Which source and rectangle a copy takes, with the game view at (16, 8).
TEST_F(Framebuffers, CopiesTakeTheGameViewOfTheWindowOrTheWholeFramebuffer) {
    while (mGfx->CreateFrameBuffer(640, 480, 640, 480, 0, false) < 6) {
    }
    struct Case {
        const char* what;
        uint32_t renderW, renderH, msaa;
        int src;
        RecordingRenderingAPI::CopyRecord expected;
    };
    const Case cases[] = {
        {"window, no game framebuffer", 640, 480, 1, 0, {5, 0, {16, 8, 656, 488}, {0, 0, 640, 480}}},
        {"game framebuffer stands for the window", 320, 240, 1, 0, {5, 1, {0, 0, 320, 240}, {0, 0, 320, 240}}},
        {"anti-aliased game image at the view's size", 640, 480, 4, 0, {5, 1, {16, 8, 656, 488}, {0, 0, 640, 480}}},
        {"another framebuffer", 640, 480, 1, 6, {5, 6, {0, 0, 640, 480}, {0, 0, 640, 480}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetGameView(c.renderW, c.renderH, 640, 480);
        mGfx->mGameWindowViewport.x = 16;
        mGfx->mGameWindowViewport.y = 8;
        mGfx->SetMsaaLevel(c.msaa);
        mGfx->StartFrame();
        mApi.mCopies.clear();
        mGfx->CopyFrameBuffer(5, c.src, false, nullptr);
        ASSERT_EQ(mApi.mCopies.size(), 1u);
        const auto& got = mApi.mCopies[0];
        EXPECT_EQ(std::make_tuple(got.dst, got.src, got.from, got.to),
                  std::make_tuple(c.expected.dst, c.expected.src, c.expected.from, c.expected.to));
    }
}

// A framebuffer created at a fixed size smaller than the current size takes
// only what lies inside it, source and destination alike, at the same scale.
TEST_F(Framebuffers, CopiesStayInsideFramebuffersSmallerThanTheCurrentSize) {
    SetGameView(640, 480, 640, 480);
    mGfx->mGameWindowViewport.x = 16;
    mGfx->mGameWindowViewport.y = 8;
    mGfx->StartFrame();
    const int small = mGfx->CreateFrameBuffer(320, 240, 320, 240, 0, false);
    const int narrow = mGfx->CreateFrameBuffer(100, 480, 640, 480, 0, false);
    const int full = mGfx->CreateFrameBuffer(640, 480, 640, 480, 1, false);
    struct Case {
        const char* what;
        int dst, src;
        RecordingRenderingAPI::CopyRecord expected;
    };
    const Case cases[] = {
        {"window into a smaller one", small, 0, {small, 0, {16, 8, 336, 248}, {0, 0, 320, 240}}},
        {"full-size into a smaller one", small, full, {small, full, {0, 0, 320, 240}, {0, 0, 320, 240}}},
        {"smaller into a full-size one", full, small, {full, small, {0, 0, 320, 240}, {0, 0, 320, 240}}},
        {"between two smaller ones", narrow, small, {narrow, small, {0, 0, 100, 240}, {0, 0, 100, 240}}},
        {"same size, untouched", full, full, {full, full, {0, 0, 640, 480}, {0, 0, 640, 480}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mApi.mCopies.clear();
        mGfx->CopyFrameBuffer(c.dst, c.src, false, nullptr);
        ASSERT_EQ(mApi.mCopies.size(), 1u);
        const auto& got = mApi.mCopies[0];
        EXPECT_EQ(std::make_tuple(got.dst, got.src, got.from, got.to),
                  std::make_tuple(c.expected.dst, c.expected.src, c.expected.from, c.expected.to));
    }

    // Nothing that fits: no copy, an error line, and a copy-once flag left unset.
    const int empty = mGfx->CreateFrameBuffer(0, 0, 640, 480, 0, false);
    LogCapture log;
    bool copied = false;
    mApi.mCopies.clear();
    mGfx->CopyFrameBuffer(empty, 0, true, &copied);
    EXPECT_TRUE(mApi.mCopies.empty());
    EXPECT_FALSE(copied);
    EXPECT_TRUE(log.Contains("[error] CopyFrameBuffer: nothing of framebuffer 0 fits framebuffer")) << log.Text();
}

TEST_F(Framebuffers, CopyCommandDecodesItsFieldsAndCopiesOnceWhenAsked) {
    bool copied = false;
    while (mGfx->CreateFrameBuffer(640, 480, 640, 480, 0, false) < 2047) {
    }
    BufferTriangle();
    mLog.lines.clear();
    // Ids that fill their 11-bit fields.
    const std::vector<size_t> executed = Run(
        {Gbi::CopyFb(2047, 1029, true, &copied), Gbi::CopyFb(7, 0, true, &copied), Gbi::CopyFb(7, 0, false, &copied)});
    EXPECT_EQ(executed, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(
        CallsFrom("DrawTriangles"),
        (std::vector<std::string>{"DrawTriangles(21, 1)", "CopyFramebuffer(2047, 1029, 0, 0, 640, 480, 0, 0, 640, 480)",
                                  "CopyFramebuffer(7, 0, 0, 0, 640, 480, 0, 0, 640, 480)"}))
        << "the second copy-once is skipped, the plain one is not";
    EXPECT_TRUE(copied);

    // Without a flag a copy-once copies every time.
    mApi.mCopies.clear();
    mGfx->CopyFrameBuffer(3, 4, true, nullptr);
    mGfx->CopyFrameBuffer(3, 4, true, nullptr);
    EXPECT_EQ(mApi.mCopies.size(), 2u);
}

TEST_F(Framebuffers, ReadBackFillsTheBufferWithOrWithoutSwappedBytes) {
    mApi.mPixelAt = [](int32_t fb, uint32_t x, uint32_t y, uint32_t) {
        return static_cast<uint16_t>(0x1200 * fb + 0x10 * y + x);
    };
    std::array<uint16_t, 6> plain{}, swapped{};
    BufferTriangle();
    mLog.lines.clear();
    const std::vector<size_t> executed =
        Run(List(Gbi::ReadFb(2, false, plain.data(), 3, 2), Gbi::ReadFb(2, true, swapped.data(), 3, 2),
                 Gbi::ReadFb(2, true, nullptr, 3, 2)));
    EXPECT_EQ(executed, (std::vector<size_t>{0, 2, 4, 6})) << "each data command is passed";
    EXPECT_EQ(CallsFrom("DrawTriangles"),
              (std::vector<std::string>{"DrawTriangles(21, 1)", "ReadFramebufferToCPU(2, 3, 2)",
                                        "ReadFramebufferToCPU(2, 3, 2)"}))
        << "a null buffer reads nothing";
    EXPECT_EQ(plain, (std::array<uint16_t, 6>{0x2400, 0x2401, 0x2402, 0x2410, 0x2411, 0x2412}));
    EXPECT_EQ(swapped, (std::array<uint16_t, 6>{0x0024, 0x0124, 0x0224, 0x1024, 0x1124, 0x1224}));

    // The id takes bits 0-7 and the swap bit 8 (bit 9 is no part of either);
    // width and height take their 16-bit halves of the data command's w1.
    std::vector<uint16_t> wide(300, 0);
    Run({Gbi::Cmd(Gbi::Sh(0x3E, 24, 8) | 0x302, Gbi::Ptr(wide.data())), Gbi::Cmd(0xFFFFFFFF, (1u << 16) | 300)});
    EXPECT_EQ(mLog.lines.back(), "ReadFramebufferToCPU(2, 300, 1)");
    EXPECT_EQ(wide[299], 0x2B25) << "0x2400 + 299, swapped";
}

TEST_F(Framebuffers, FramebufferAsTextureBindsItWithoutImporting) {
    const int fb = mGfx->CreateFrameBuffer(64, 64, 320, 240, 0, false);
    BufferTriangle();
    mGfx->mRdp->textures_changed[0] = mGfx->mRdp->textures_changed[1] = true;
    mLog.lines.clear();
    Run({Gbi::SetTimgFb(fb)});
    EXPECT_EQ(CallsFrom("DrawTriangles"),
              (std::vector<std::string>{"DrawTriangles(21, 1)", "SelectTextureFb(" + std::to_string(fb) + ")"}));
    EXPECT_FALSE(mGfx->mRdp->textures_changed[0]);
    EXPECT_FALSE(mGfx->mRdp->textures_changed[1]);
}

TEST_F(Framebuffers, TextureAddressesStandForTheLastFramebufferRegistered) {
    static const uint8_t texels[16] = {};
    mGfx->RegisterFbTexture(texels, 3);
    gfx_register_fb_texture(texels, 4);
    gfx_register_fb_texture(texels + 8, 5);
    EXPECT_EQ(mGfx->mFbTextures.at(texels), 4);
    gfx_unregister_fb_texture(texels);
    mGfx->UnregisterFbTexture(texels + 1); // never registered
    EXPECT_EQ(mGfx->mFbTextures, (std::unordered_map<const void*, int>{{texels + 8, 5}}));
}

// Points prepared in a frame are read in the renderer call that the first
// uncached read makes; a point read once is not read again in that frame.
TEST_F(Framebuffers, DepthReadsAreBatchedAndCachedForTheFrame) {
    std::vector<Fast::F3DGfx> list = {Gbi::SPEndDisplayList(ucode_f3dex2)};
    Frame(list.data());
    mApi.mDepthAt = [](float x, float y) { return static_cast<uint16_t>(x * 1000 + y); };
    mGfx->GetPixelDepthPrepare(1, 2);
    mGfx->GetPixelDepthPrepare(3, 4);
    mGfx->GetPixelDepthPrepare(5, 6);
    EXPECT_EQ(mApi.mPixelDepthCalls, 0);
    EXPECT_EQ(mGfx->GetPixelDepth(3, 4), 6008) << "(3, 4) is read at (6, 8) of the 640 x 480 window";
    ASSERT_EQ(mApi.mPixelDepthQueries.size(), 1u);
    EXPECT_EQ(mApi.mPixelDepthQueries[0], (std::set<std::pair<float, float>>{{2, 4}, {6, 8}, {10, 12}}));
    EXPECT_EQ(mLog.lines.back(), "GetPixelDepth(0, 3 points)");
    EXPECT_EQ(mGfx->GetPixelDepth(1, 2), 2004);
    EXPECT_EQ(mGfx->GetPixelDepth(5, 6), 10012);
    EXPECT_EQ(mApi.mPixelDepthCalls, 1) << "the other two came with the first read";

    // The scene changes; the frame keeps what it read.
    mApi.mDepthAt = [](float, float) { return uint16_t{7}; };
    EXPECT_EQ(mGfx->GetPixelDepth(1, 2), 2004);
    EXPECT_EQ(mGfx->GetPixelDepth(7, 8), 7) << "a point never prepared is read on its own";
    EXPECT_EQ(mApi.mPixelDepthCalls, 2);
    EXPECT_TRUE(mGfx->mPixelDepthQueries.empty());

    Frame(list.data());
    EXPECT_EQ(mGfx->GetPixelDepth(1, 2), 7) << "the next frame reads again";
    EXPECT_EQ(mApi.mPixelDepthCalls, 3);
}

// Native coordinates to renderer pixels: the scale of the target (the window
// against the native size, or the drawn framebuffer against its requested
// size) and, when the game is drawn into the window, the game view's place.
TEST_F(Framebuffers, DepthPointsAreMovedIntoTheDrawnTargetsPixels) {
    const int resized = mGfx->CreateFrameBuffer(160, 120, 320, 240, 1, false); // 320 x 240 at 640 x 480
    const int odd = mGfx->CreateFrameBuffer(161, 121, 161, 121, 0, false);     // counts as 160 x 120
    struct Case {
        const char* what;
        uint32_t renderW, renderH, viewX, viewY;
        int fb; // -1: none
        float x, y, expectedX, expectedY;
    };
    const Case cases[] = {
        // Window 800 x 600: the view at (80, 60) sits 60 pixels above the
        // bottom; a framebuffer drawn into the window gets that too.
        {"window, offset view", 640, 480, 80, 60, -1, 10, 20, 100, 100},
        {"game framebuffer", 320, 240, 80, 60, -1, 10, 20, 10, 20},
        // r = 320 / 160 = 2: x = 2 x 10 - (2 x 320 - 640) / 2.
        {"resized framebuffer, into the window", 640, 480, 0, 0, resized, 10, 20, 20, 160},
        // r = 161 / 160 at a render width of 640: x = r x 10 - (r x 320 - 640) / 2.
        {"odd requested size", 640, 480, 0, 0, odd, 10, 20, 169.0625f, 140.16667f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mBackend.SetDimensions(800, 600, 0, 0);
        SetGameView(c.renderW, c.renderH, 640, 480);
        mGfx->StartFrame();
        mGfx->mGameWindowViewport.x = static_cast<int16_t>(c.viewX);
        mGfx->mGameWindowViewport.y = static_cast<int16_t>(c.viewY);
        if (c.fb >= 0) {
            Run({Gbi::SetFb(c.fb)});
        }
        float x = c.x;
        float y = c.y;
        mGfx->AdjustPixelDepthCoordinates(x, y);
        EXPECT_FLOAT_EQ(x, c.expectedX);
        EXPECT_FLOAT_EQ(y, c.expectedY);
        Run({Gbi::ResetFb()});
    }
}

} // namespace
