#include "vorn/fast/Interpreter.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "fast/GfxCurrent.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/GfxRenderingAPI.h"
#include "vorn/fast/GfxWindowBackend.h"

namespace Fast {

namespace {

// The current interpreter held for one frame's commands, and the one held
// before it restored afterwards.
class FrameHold {
public:
    FrameHold() : mHeld(GfxGetInstance()), mOuter(gFrameInterpreter) { gFrameInterpreter = mHeld.get(); }
    ~FrameHold() { gFrameInterpreter = mOuter; }
    FrameHold(const FrameHold&) = delete;
    FrameHold& operator=(const FrameHold&) = delete;

private:
    std::shared_ptr<Interpreter> mHeld;
    Interpreter* mOuter;
};

} // namespace

float Interpreter::NoiseScale() const {
    // A native height of 0 (an engine's mistake) counts as 1.
    return static_cast<float>(mCurDimensions.height) / static_cast<float>(std::max(mNativeDimensions.height, 1u));
}

void Interpreter::StartFrame() {
    mWindowBackend->GetDimensions(&mWindowDimensions.width, &mWindowDimensions.height, &mWindowDimensions.posX,
                                  &mWindowDimensions.posY);
    // The GUI writes the render size every frame; a height of 0 would leave no aspect ratio.
    if (mCurDimensions.height == 0) {
        mCurDimensions.height = 1;
    }
    // A window made larger may leave the game image no room at this multiplier.
    if (mCurDimensions.internal_mul > 1.0f) {
        mCurDimensions.internal_mul = ClampResolutionMultiplier(mCurDimensions.internal_mul);
    }
    FitGameImage();
    mCurDimensions.aspect_ratio = static_cast<float>(mCurDimensions.width) / static_cast<float>(mCurDimensions.height);

    if (mCurDimensions.width != mPrevDimensions.width || mCurDimensions.height != mPrevDimensions.height ||
        mNativeDimensions.width != mPrevNativeDimensions.width ||
        mNativeDimensions.height != mPrevNativeDimensions.height) {
        for (auto& [id, fb] : mFramebuffers) {
            uint32_t width = fb.orig_width;
            uint32_t height = fb.orig_height;
            if (fb.resize) {
                AdjustWidthHeightForScale(width, height, fb.native_width, fb.native_height);
            }
            if (width != fb.applied_width || height != fb.applied_height) {
                mRenderingApi->UpdateFramebufferParameters(id, width, height, 1, true, true, true, true);
                fb.applied_width = width;
                fb.applied_height = height;
            }
        }
    }
    mPrevDimensions = mCurDimensions;
    mPrevNativeDimensions = mNativeDimensions;

    const bool sameSizeAsView = ViewportMatchesRendererResolution();
    if (sameSizeAsView && mMsaaLevel < 2) {
        // The game draws straight into the window.
        mDrawingToFramebuffer = false;
        mUseGameFramebuffer = false;
        return;
    }
    mUseGameFramebuffer = true;
    if (sameSizeAsView) {
        mRenderingApi->UpdateFramebufferParameters(mGameFb, mWindowDimensions.width, mWindowDimensions.height,
                                                   mMsaaLevel, false, true, true, true);
    } else {
        mRenderingApi->UpdateFramebufferParameters(mGameFb, mCurDimensions.width, mCurDimensions.height, mMsaaLevel,
                                                   true, true, true, true);
    }
    if (mMsaaLevel > 1 && !sameSizeAsView) {
        mRenderingApi->UpdateFramebufferParameters(mGameFbMsaaResolved, mCurDimensions.width, mCurDimensions.height, 1,
                                                   false, false, false, false);
    }
    mDrawingToFramebuffer = false;
}

void Interpreter::Run(F3DGfx* commands, const std::unordered_map<MtxS*, MtxF>& mtxReplacements) {
    SpReset();
    mPixelDepthQueries.clear();
    mPixelDepthResults.clear();
    mCurMtxReplacements = &mtxReplacements;
    mListFaults.NextFrame();

    mRenderingApi->UpdateFramebufferParameters(0, mWindowDimensions.width, mWindowDimensions.height, 1, false, true,
                                               true, !mUseGameFramebuffer);
    mRenderingApi->StartFrame();
    mRenderingApi->StartDrawToFramebuffer(mUseGameFramebuffer ? mGameFb : 0, NoiseScale());
    mRenderingApi->ClearFramebuffer(true, true);
    mRdp->viewport_or_scissor_changed = true;
    mRenderingState.viewport = {};
    mRenderingState.scissor = {};

    // Held for the whole run, whatever the window does with its own reference.
    std::shared_ptr<GfxDebugger> debugger = mGfxDebugger;
    g_exec_stack.start(commands);
    bool stoppedAtBreakPoint = false;
    // The handlers read one pointer instead of locking the current reference on every command.
    const FrameHold hold;
    for (size_t executed = 0; !g_exec_stack.cmd_stack.empty(); executed++) {
        if (executed == kMaxCommandsPerFrame) {
            if (FirstListFault(kListFaultTooLong)) {
                SPDLOG_ERROR("The frame's display lists ran {} commands without ending; the frame ends here",
                             kMaxCommandsPerFrame);
            }
            g_exec_stack.stop();
            break;
        }
        if (debugger != nullptr && debugger->IsDebugging()) {
            g_exec_stack.gfx_path.push_back(g_exec_stack.currCmd());
            if (debugger->HasBreakPoint(g_exec_stack.gfx_path)) {
                // The path keeps the entry: it names where the frame stopped.
                stoppedAtBreakPoint = true;
                break;
            }
            g_exec_stack.gfx_path.pop_back();
        }
        gfx_step();
    }
    if (stoppedAtBreakPoint && mDrawingToFramebuffer) {
        mDrawingToFramebuffer = false;
        mRenderingApi->StartDrawToFramebuffer(mUseGameFramebuffer ? mGameFb : 0, 1.0f);
    }

    Flush();
    // The next frame's game lists draw without a list resource's limit.
    mMeteredApi.LimitDraws(UINT64_MAX);
    // The map belongs to the caller and lives only for this call: a matrix
    // loaded outside a frame must not look into it.
    mCurMtxReplacements = nullptr;
    mGfxFrameBuffer = 0;
    while (!currentDir.empty()) {
        currentDir.pop();
    }
    FinishFrameTarget();
}

void Interpreter::RunGuiOnly() {
    SpReset();
    mPixelDepthQueries.clear();
    mPixelDepthResults.clear();
    mRenderingApi->UpdateFramebufferParameters(0, mWindowDimensions.width, mWindowDimensions.height, 1, false, true,
                                               true, !mUseGameFramebuffer);
    mRenderingApi->StartFrame();
    mRenderingApi->StartDrawToFramebuffer(mUseGameFramebuffer ? mGameFb : 0, NoiseScale());
    mRenderingApi->ClearFramebuffer(true, true);
    mRdp->viewport_or_scissor_changed = true;
    mRenderingState.viewport = {};
    mRenderingState.scissor = {};
    Flush();
    mGfxFrameBuffer = 0;
    FinishFrameTarget();
}

void Interpreter::FinishFrameTarget() {
    if (mUseGameFramebuffer) {
        mRenderingApi->StartDrawToFramebuffer(0, 1.0f);
        mRenderingApi->ClearFramebuffer(true, true);
        if (mMsaaLevel > 1) {
            if (ViewportMatchesRendererResolution()) {
                // Resolved straight into the window: the GUI shows no game texture.
                mRenderingApi->ResolveMSAAColorBuffer(0, mGameFb);
            } else {
                mRenderingApi->ResolveMSAAColorBuffer(mGameFbMsaaResolved, mGameFb);
                mGfxFrameBuffer =
                    reinterpret_cast<uintptr_t>(mRenderingApi->GetFramebufferTextureId(mGameFbMsaaResolved));
            }
        } else {
            mGfxFrameBuffer = reinterpret_cast<uintptr_t>(mRenderingApi->GetFramebufferTextureId(mGameFb));
        }
    } else if (mDrawingToFramebuffer) {
        mDrawingToFramebuffer = false;
        mRenderingApi->StartDrawToFramebuffer(0, 1.0f);
    }
}

void Interpreter::EndFrame() {
    mRenderingApi->EndFrame();
    mWindowBackend->SwapBuffersBegin();
    mRenderingApi->FinishRender();
    mWindowBackend->SwapBuffersEnd();
}

} // namespace Fast
