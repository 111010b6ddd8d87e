#include <gtest/gtest.h>

#include "fast/kit/InterpreterFixture.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/GfxExecStack.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;

namespace {

class InterpreterFrame : public InterpreterFixture {};

std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    return {lines.begin(), lines.end()};
}

} // namespace

TEST_F(InterpreterFrame, InitOpensTheWindowThenTheRendererAndCreatesTwoFramebuffers) {
    EXPECT_EQ(mLog.lines, Lines({
                              "Backend.Init(fast test, Recording, false, 640, 480, 10, 20)",
                              "Init",
                              "UpdateFramebufferParameters(0, 640, 480, 1, false, true, true, true)",
                              "CreateFramebuffer() = 1",
                              "CreateFramebuffer() = 2",
                          }));
    EXPECT_EQ(mGfx->mGameFb, 1);
    EXPECT_EQ(mGfx->mGameFbMsaaResolved, 2);
    EXPECT_EQ(mGfx->mNativeDimensions.width, 320u);
    EXPECT_EQ(mGfx->mNativeDimensions.height, 240u);
    EXPECT_EQ(mGfx->mUploadBufferSize, 1024u * 1024u * 4u) << "the recording renderer accepts 1024-texel sides";
    EXPECT_EQ(Fast::gfx_get_target_ucode(), ucode_f3dex2);
}

TEST_F(InterpreterFrame, AFrameDrawnStraightIntoTheWindowMakesTheExactCallSequence) {
    Fast::F3DGfx list[] = {Gbi::DPPipeSync(), Gbi::SPEndDisplayList(ucode_f3dex2)};
    mLog.lines.clear();
    Frame(list);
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
    EXPECT_FALSE(mGfx->mUseGameFramebuffer);
    EXPECT_EQ(mGfx->mGfxFrameBuffer, 0u);
    EXPECT_TRUE(Fast::g_exec_stack.cmd_stack.empty());
}
