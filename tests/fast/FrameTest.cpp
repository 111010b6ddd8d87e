/*
 * Checks what an interpreter asks of its window backend and renderer as it starts up, draws frames
 * and shuts down. The fixture's recording doubles write calls from both into one shared log as
 * text, so a test can compare the exact order across the two. Many tests set the window and game
 * view, clear the log, run one step, then compare the log or read the interpreter's members.
 * Clearing comes after the setup, because Init and StartFrame write to the log as well. StartFrame
 * decides which framebuffer a frame goes to, and Run and RunGuiOnly act on that decision, so the
 * order of these calls matters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "fast/kit/InterpreterFixture.h"
#include "fast/kit/SampleScene.h"
#include "support/LogCapture.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/GfxExecStack.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;

namespace {

class InterpreterFrame : public InterpreterFixture {};

// Gives EXPECT_EQ a vector of std::string to set against mLog.lines, so texts are compared and not
// pointers. The call's parentheses also keep the commas of the braced list from splitting the
// macro's arguments.
std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    return {lines.begin(), lines.end()};
}

} // namespace

// The fixture has already run Init when the body starts, so the log is compared without clearing
// it first.
TEST_F(InterpreterFrame, InitOpensTheWindowThenTheRendererAndCreatesTwoFramebuffers) {
    EXPECT_EQ(mLog.lines, Lines({
                              "Backend.Init(fast test, Recording, false, 640, 480, 10, 20)",
                              "Init",
                              "UpdateFramebufferParameters(0, 640, 480, 1, false, true, true, true)",
                              "CreateFramebuffer() = 1",
                              "CreateFramebuffer() = 2",
                          }));
    // The ids are the ones CreateFramebuffer returned, in order; id 0 stands for the window
    // itself.
    EXPECT_EQ(mGfx->mGameFb, 1);
    EXPECT_EQ(mGfx->mGameFbMsaaResolved, 2);
    EXPECT_EQ(mGfx->mNativeDimensions.width, 320u);
    EXPECT_EQ(mGfx->mNativeDimensions.height, 240u);
    // The size is the largest texture side squared, times four: 1024 x 1024 x 4 = 4,194,304 bytes.
    EXPECT_EQ(mGfx->mUploadBufferSize, 1024u * 1024u * 4u) << "the recording renderer accepts 1024-texel sides";
    EXPECT_EQ(Fast::gfx_get_target_ucode(), ucode_f3dex2);
}

TEST_F(InterpreterFrame, AFrameDrawnStraightIntoTheWindowMakesTheExactCallSequence) {
    Fast::F3DGfx list[] = {Gbi::DPPipeSync(), Gbi::SPEndDisplayList(ucode_f3dex2)};
    mLog.lines.clear();
    Frame(list);
    // The 2 in StartDrawToFramebuffer is the drawn height over the native height, 480 / 240. The
    // two flags of ClearFramebuffer are colour and depth.
    EXPECT_EQ(mLog.lines, Lines({
                              "UpdateFramebufferParameters(0, 640, 480, 1, false, true, true, true)",
                              "StartFrame",
                              "StartDrawToFramebuffer(0, 2)",
                              "ClearFramebuffer(true, true)",
                              "EndFrame",
                              "Backend.SwapBuffersBegin",
                              "FinishRender",
                              "Backend.SwapBuffersEnd",
                          }))
        << mLog.Text();
    // The view fills the window and there is one sample per pixel, so the image is already in the
    // window and there is no texture to hand over.
    EXPECT_FALSE(mGfx->mUseGameFramebuffer);
    EXPECT_EQ(mGfx->mGfxFrameBuffer, 0u);
    // The stack is global: a list left on it would leak into the next frame.
    EXPECT_TRUE(Fast::g_exec_stack.cmd_stack.empty());
}

// Framebuffer 1 comes into use when the view differs from the window size or when there is more
// than one sample. Framebuffer 2 is needed when both hold, because the samples must then be
// resolved into an image of the view's size before it is handed over as a texture.
TEST_F(InterpreterFrame, TheGameViewAndAntiAliasingDecideWhereAFrameIsDrawn) {
    struct Case {
        const char* name;
        uint32_t viewWidth, viewHeight;
        uint32_t msaa;
        // Empty means the frame goes straight into the window; the checks below use that to pick
        // the expected target.
        std::vector<std::string> startFrame; // framebuffer calls of StartFrame
        std::vector<std::string> endOfRun;   // from the first call after the list
        uint64_t gfxFrameBuffer;
    };
    // With a window-sized view the samples resolve straight into framebuffer 0, so the handle
    // stays 0. With a smaller view they resolve into 2 and the texture of 2 is handed over.
    // Without anti-aliasing, framebuffer 1 can be read as it is, so its own texture is used.
    const Case cases[] = {
        {"window-sized view, no anti-aliasing", 1280, 720, 1, {}, {}, 0},
        {"window-sized view, 4 samples",
         1280,
         720,
         4,
         {"UpdateFramebufferParameters(1, 1280, 720, 4, false, true, true, true)"},
         {"StartDrawToFramebuffer(0, 1)", "ClearFramebuffer(true, true)", "ResolveMSAAColorBuffer(0, 1)"},
         0},
        {"smaller view, 4 samples",
         960,
         540,
         4,
         {"UpdateFramebufferParameters(1, 960, 540, 4, true, true, true, true)",
          "UpdateFramebufferParameters(2, 960, 540, 1, false, false, false, false)"},
         {"StartDrawToFramebuffer(0, 1)", "ClearFramebuffer(true, true)", "ResolveMSAAColorBuffer(2, 1)",
          "GetFramebufferTextureId(2)"},
         RecordingRenderingAPI::TextureHandleOf(2)},
        {"smaller view, no anti-aliasing",
         960,
         540,
         1,
         {"UpdateFramebufferParameters(1, 960, 540, 1, true, true, true, true)"},
         {"StartDrawToFramebuffer(0, 1)", "ClearFramebuffer(true, true)", "GetFramebufferTextureId(1)"},
         RecordingRenderingAPI::TextureHandleOf(1)},
    };
    // The list draws nothing, so what follows the opening calls in the log belongs to the end of
    // Run.
    auto list = List(Gbi::SPEndDisplayList(ucode_f3dex2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mBackend.SetDimensions(1280, 720, 0, 0);
        mGfx->SetMsaaLevel(c.msaa);
        SetGameView(c.viewWidth, c.viewHeight, 1280, 720);
        mLog.lines.clear();
        mGfx->StartFrame();
        EXPECT_EQ(mLog.lines, c.startFrame);
        EXPECT_EQ(mGfx->mUseGameFramebuffer, !c.startFrame.empty());
        // Dropping StartFrame's calls makes index 0 the first call of Run, which the indexes below
        // count on.
        mLog.lines.clear();
        mGfx->Run(list.data(), mNoReplacements);
        const std::string target = c.startFrame.empty() ? "0" : "1";
        // The scale follows the view's height, not the window's: 720 / 240 = 3 and 540 / 240 =
        // 2.25.
        const float scale = static_cast<float>(c.viewWidth == 1280 ? 720 : 540) / 240.0f;
        // The last flag for the window turns false as soon as the frame is drawn into framebuffer
        // 1.
        EXPECT_EQ(mLog.lines.at(0), "UpdateFramebufferParameters(0, 1280, 720, 1, false, true, true, " +
                                        std::string(c.startFrame.empty() ? "true" : "false") + ")");
        EXPECT_EQ(mLog.lines.at(2), fmt::format("StartDrawToFramebuffer({}, {})", target, scale));
        // Skips the four opening calls: the window's parameters, StartFrame, the draw target and
        // the clear.
        EXPECT_EQ(std::vector<std::string>(mLog.lines.begin() + 4, mLog.lines.end()), c.endOfRun) << mLog.Text();
        EXPECT_EQ(mGfx->mGfxFrameBuffer, c.gfxFrameBuffer);
    }
}

// Raising the height to 1 keeps the ratio from dividing by zero: 640 / 1 = 640.
TEST_F(InterpreterFrame, AZeroHeightCountsAsOneBeforeTheAspectRatio) {
    SetGameView(640, 0, 640, 480);
    mGfx->StartFrame();
    EXPECT_EQ(mGfx->mCurDimensions.height, 1u);
    EXPECT_FLOAT_EQ(mGfx->mCurDimensions.aspect_ratio, 640.0f);
}

// The native size is scaled as the view is: 960 / 240 = 4, so 320 x 240 becomes 1280 x 960. Native
// sides are first rounded down to even, 321 x 241 to 320 x 240. Sides of 0 and 1 both end at 0,
// which leaves nothing to scale, so the requested 320 x 240 stays. A fixed framebuffer still gets
// its call, with its own size.
TEST_F(InterpreterFrame, ResizableFramebuffersFollowTheRenderSizeFromTheirNativeSize) {
    struct Case {
        const char* name;
        uint32_t nativeWidth, nativeHeight;
        bool resize;
        uint32_t expectWidth, expectHeight;
    };
    const Case cases[] = {
        {"even native size", 320, 240, true, 1280, 960},
        {"odd native size counts as the even one below", 321, 241, true, 1280, 960},
        {"native sides of 0 and 1 keep the requested size", 0, 1, true, 320, 240},
        {"fixed framebuffer", 320, 240, false, 320, 240},
    };
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids start at 11, clear of the game's own 1 and 2. The applied size starts at 1 x 1, so
        // the check on applied_width shows that StartFrame wrote it.
        mGfx->mFramebuffers[++id] = Fast::FBInfo{320, 240, 1, 1, c.nativeWidth, c.nativeHeight, c.resize, false};
        SetGameView(1280, 960, 1280, 960);
        // The view is the same in each case, so without this reset the later ones would look
        // unchanged and their framebuffers would be left alone.
        mGfx->mPrevDimensions = {};
        mLog.lines.clear();
        mGfx->StartFrame();
        EXPECT_EQ(mLog.Matching(fmt::format("UpdateFramebufferParameters({},", id)),
                  std::vector<std::string>{fmt::format("UpdateFramebufferParameters({}, {}, {}, 1, true, true, true, "
                                                       "true)",
                                                       id, c.expectWidth, c.expectHeight)});
        EXPECT_EQ(mGfx->mFramebuffers[id].applied_width, c.expectWidth);
        mGfx->mFramebuffers.erase(id);
    }
    // Nothing changed since the last frame: no framebuffer is touched.
    mGfx->mFramebuffers[99] = Fast::FBInfo{320, 240, 1, 1, 320, 240, true, false};
    // The last case's StartFrame has stored the current dimensions, and they are not reset here.
    mLog.lines.clear();
    mGfx->StartFrame();
    EXPECT_TRUE(mLog.Matching("UpdateFramebufferParameters(99").empty());
}

TEST_F(InterpreterFrame, TheGuiOnlyFrameSkipsTheListButHandsOverTheGameImage) {
    SetGameView(960, 540, 1280, 720);
    mBackend.SetDimensions(1280, 720, 0, 0);
    // Needed first: it compares the 960 x 540 view with the 1280 x 720 window and settles on
    // framebuffer 1, which RunGuiOnly then clears and hands over.
    mGfx->StartFrame();
    mLog.lines.clear();
    mGfx->RunGuiOnly();
    EXPECT_EQ(mLog.lines, Lines({
                              "UpdateFramebufferParameters(0, 1280, 720, 1, false, true, true, false)",
                              "StartFrame",
                              "StartDrawToFramebuffer(1, 2.25)",
                              "ClearFramebuffer(true, true)",
                              "StartDrawToFramebuffer(0, 1)",
                              "ClearFramebuffer(true, true)",
                              "GetFramebufferTextureId(1)",
                          }));
    EXPECT_EQ(mGfx->mGfxFrameBuffer, RecordingRenderingAPI::TextureHandleOf(1));
}

TEST_F(InterpreterFrame, InitReadsTheResolutionAndAntiAliasingSettings) {
    SetConsoleVariables(2.5f, 8);
    // 2.5 x 800 = 2000 fits into 2048. With the usual 1024 the multiplier would be cut to 1024 /
    // 800 = 1.28. Both this and the settings must be in place before Init, which reads them.
    mApi.mMaxTextureSize = 2048; // room for 2.5 x 800
    InitInterpreter(800, 600);
    EXPECT_FLOAT_EQ(mGfx->mCurDimensions.internal_mul, 2.5f);
    EXPECT_EQ(mGfx->mMsaaLevel, 8u);
    EXPECT_EQ(mGfx->mCurDimensions.width, 800u);
}

TEST_F(InterpreterFrame, TheResolutionSettingIsClampedToWhatTheRendererHoldsWithOneWarning) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A 640 x 480 window and the recording renderer's 1024-texel textures: at most 1.6.
    struct Case {
        float setting;
        float expected;
    };
    // The upper bound is the texture side over the longer window side, 1024 / 640 = 1.6, and the
    // lower bound is 0.1. Infinities land on the bound of their sign; NaN has no nearer bound and
    // becomes 1.
    const Case cases[] = {{1.5f, 1.5f}, {0.5f, 0.5f},  {100.0f, 1.6f}, {1e30f, 1.6f}, {inf, 1.6f},
                          {0.0f, 0.1f}, {-3.0f, 0.1f}, {-inf, 0.1f},   {0.01f, 0.1f}, {nan, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // A new interpreter per case, so that a warning given for an earlier setting can't affect
        // the count.
        mGfx = std::make_shared<Fast::Interpreter>();
        Fast::GfxSetInstance(mGfx);
        SetConsoleVariables(c.setting, 1);
        LogCapture log(spdlog::level::warn);
        InitInterpreter();
        EXPECT_FLOAT_EQ(mGfx->mCurDimensions.internal_mul, c.expected);
        // NaN equals nothing, so its case counts as changed and expects the warning.
        const bool changed = !(c.setting == c.expected);
        EXPECT_EQ(log.Lines().size(), changed ? 1u : 0u) << log.Text();
        // Once: the engine's own call with the same value says nothing more.
        mGfx->SetResolutionMultiplier(c.setting);
        EXPECT_FLOAT_EQ(mGfx->mCurDimensions.internal_mul, c.expected);
        EXPECT_EQ(log.Lines().size(), changed ? 1u : 0u) << log.Text();
    }
    // A window made larger lowers a multiplier that no longer fits.
    mGfx->SetResolutionMultiplier(1.5f);
    // The longer side is now 1024, so the bound drops to 1024 / 1024 = 1 and StartFrame lowers the
    // 1.5.
    mBackend.SetDimensions(1024, 768, 0, 0);
    mGfx->StartFrame();
    EXPECT_FLOAT_EQ(mGfx->mCurDimensions.internal_mul, 1.0f);
}

TEST_F(InterpreterFrame, DestroyLeavesNoFramebufferBehind) {
    const int id = mGfx->CreateFrameBuffer(320, 240, 320, 240, 1, false);
    static const uint8_t kTexture[16] = {};
    // Together with the next line this leaves a texture entry and the active target both referring
    // to the framebuffer, so Destroy has to drop these references too.
    mGfx->RegisterFbTexture(kTexture, id);
    mGfx->SetFrameBuffer(id, 1.0f);
    mGfx->Destroy();
    EXPECT_TRUE(mGfx->mFramebuffers.empty());
    // The active framebuffer is an iterator into the map, so emptying the map must also move it to
    // the end.
    EXPECT_EQ(mGfx->mActiveFramebuffer, mGfx->mFramebuffers.end());
    EXPECT_TRUE(mGfx->mFbTextures.empty());
    EXPECT_FALSE(mGfx->mDrawingToFramebuffer);
    EXPECT_EQ(mGfx->mGameFb, 0);
    EXPECT_EQ(mGfx->mGameFbMsaaResolved, 0);
    // A new start makes the game's own framebuffers again and sizes no old one.
    InitInterpreter();
    EXPECT_NE(mGfx->mGameFb, 0);
    // A view unlike the window forces StartFrame to size framebuffers, so a leftover one would
    // show up in the log.
    SetGameView(1280, 960, 640, 480);
    mLog.lines.clear();
    mGfx->StartFrame();
    EXPECT_TRUE(mLog.Matching(fmt::format("UpdateFramebufferParameters({},", id)).empty()) << mLog.Text();
}

TEST_F(InterpreterFrame, DestroyThenInitAllocatesAFreshUploadBufferAndClearsTheSegments) {
    mGfx->mSegmentPointers[5] = 0x1000;
    mGfx->Destroy();
    EXPECT_EQ(mGfx->mUploadBuffer, nullptr);
    EXPECT_EQ(mBackend.mDestroys, 1);
    // A smaller limit tells a fresh buffer from a kept one by its size: 16 x 16 x 4 = 1024 bytes.
    mApi.mMaxTextureSize = 16;
    InitInterpreter();
    ASSERT_NE(mGfx->mUploadBuffer, nullptr);
    EXPECT_EQ(mGfx->mUploadBufferSize, 16u * 16u * 4u);
    EXPECT_EQ(mGfx->mSegmentPointers[5], 0u);
    // Writes the last byte, so a memory checker would catch an allocation shorter than the stated
    // size.
    mGfx->mUploadBuffer[mGfx->mUploadBufferSize - 1] = 1;
    // A second Init keeps the buffer it has.
    uint8_t* buffer = mGfx->mUploadBuffer;
    InitInterpreter();
    EXPECT_EQ(mGfx->mUploadBuffer, buffer);
    mGfx->Destroy();
    // Destroying twice in a row must not free the buffer twice; the backend still hears of both
    // calls, which with the first one above makes three.
    mGfx->Destroy();
    EXPECT_EQ(mBackend.mDestroys, 3);
}

TEST_F(InterpreterFrame, ForwardersReachTheWindowBackend) {
    mGfx->SetTargetFps(144);
    EXPECT_EQ(mGfx->GetTargetFps(), 144);
    mGfx->SetMaxFrameLatency(3);
    EXPECT_EQ(mBackend.mMaxFrameLatency, 3);
    mGfx->HandleWindowEvents();
    EXPECT_EQ(mBackend.mEventPolls, 1);
    mBackend.mFrameReady = false;
    EXPECT_FALSE(mGfx->IsFrameReady());
    mBackend.SetDimensions(1024, 768, -5, 7);
    uint32_t width = 0, height = 0;
    int32_t x = 0, y = 0;
    mGfx->GetDimensions(&width, &height, &x, &y);
    EXPECT_EQ(std::tie(width, height, x, y), std::make_tuple(1024u, 768u, -5, 7));
    // Fractions are cut off, not rounded: 400.9 becomes 400.
    mGfx->SetNativeDimensions(400.9f, 300.2f);
    EXPECT_EQ(mGfx->mNativeDimensions.width, 400u);
    EXPECT_EQ(mGfx->mNativeDimensions.height, 300u);
    EXPECT_EQ(mGfx->GetCurrentRenderingAPI(), &mApi);
}

TEST_F(InterpreterFrame, ClearingTheShaderCacheForgetsCombinersAndPrograms) {
    mGfx->mColorCombinerPool[{1, 2}] = {};
    // An iterator into the pool would dangle once the pool is emptied, so the clear must reset it
    // to the end.
    mGfx->mPrevCombiner = mGfx->mColorCombinerPool.begin();
    mGfx->mRenderingState.shader_program = mApi.CreateAndLoadNewShader(1, 2);
    mLog.lines.clear();
    // The free function takes no interpreter: it works on the instance set globally, which here is
    // the fixture's.
    gfx_shader_cache_clear();
    EXPECT_TRUE(mGfx->mColorCombinerPool.empty());
    EXPECT_EQ(mGfx->mPrevCombiner, mGfx->mColorCombinerPool.end());
    EXPECT_EQ(mGfx->mRenderingState.shader_program, nullptr);
    EXPECT_EQ(mLog.lines, Lines({"ClearShaderCache"}));
    EXPECT_EQ(mApi.LookupShader(1, 2), nullptr);
}

TEST_F(InterpreterFrame, TheMembersShaderCacheClearForgetsTheCombinersWithThePrograms) {
    // The recording renderer frees its programs on a clear, as the real ones do:
    // a combiner left in the pool would hand the next frame a freed program.
    auto scene = BuildSampleScene({});
    Frame(scene->list.data());
    const size_t programs = mLog.Matching("CreateAndLoadNewShader").size();
    const size_t draws = mApi.mDraws.size();
    // With no program created, the equal counts further down would hold without proving anything.
    ASSERT_GT(programs, 0u);
    mGfx->ShaderCacheClear();
    EXPECT_TRUE(mGfx->mColorCombinerPool.empty());
    EXPECT_EQ(mGfx->mPrevCombiner, mGfx->mColorCombinerPool.end());
    EXPECT_EQ(mGfx->mRenderingState.shader_program, nullptr);
    mLog.lines.clear();
    Frame(scene->list.data());
    EXPECT_EQ(mLog.Matching("CreateAndLoadNewShader").size(), programs);
    // The draws add up over both frames, so the same scene drawn again doubles the count.
    EXPECT_EQ(mApi.mDraws.size(), 2 * draws);
}

TEST_F(InterpreterFrame, TheBaseDepthRegionClearClearsAllDepth) {
    mLog.lines.clear();
    // The recording API logs the region itself: the base's own clear is asked for.
    mApi.Fast::GfxRenderingAPI::ClearDepthRegion(10, 10, 20, 20);
    EXPECT_EQ(mLog.lines, Lines({"ClearFramebuffer(false, true)"}));
}

TEST_F(InterpreterFrame, ResolvedResourcesAreKeptByTheNameTextsAddressWhileEnabled) {
    static const char kPath[] = "dl/resolved";
    ServeLists({{"dl/resolved", List(Gbi::SPEndDisplayList(ucode_f3dex2))}});
    EXPECT_EQ(mGfx->ResolveResourceCached(nullptr), nullptr);
    auto first = mGfx->ResolveResourceCached(kPath);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(mGfx->mResolvedResources.empty()) << "the map is off by default";
    mGfx->SetResolvedResourceCacheEnabled(true);
    EXPECT_EQ(mGfx->ResolveResourceCached(kPath), first);
    // The key is the pointer, not the characters, so the name must stay at its address while the
    // entry lives; kPath is static for that.
    EXPECT_EQ(mGfx->mResolvedResources.count(kPath), 1u);
    mGfx->SetResolvedResourceCacheEnabled(false);
    EXPECT_TRUE(mGfx->mResolvedResources.empty());
    // The "alt/" prefix is removed at the start of a path; further in, as in the next line, it
    // stays.
    EXPECT_EQ(Fast::Interpreter::GetBaseTexturePath("alt/textures/a"), "textures/a");
    EXPECT_EQ(Fast::Interpreter::GetBaseTexturePath("textures/alt/a"), "textures/alt/a");
}
