/*
 * Declares a window backend whose answers are either fixed or taken from its own fields, which
 * makes test runs repeatable. Calls from the interpreter change the public fields, and a test
 * reads them afterwards or sets them beforehand to steer the answers. Time, pointer position and
 * mouse buttons never change, so nothing here depends on the machine running the test.
 */
#pragma once

#include <string>

#include "FrameLog.h"
#include "vorn/fast/GfxWindowBackend.h"

namespace FastKit {

// A window backend without a window: a settable size and position, frames
// always ready, presents counted and logged.
class NullWindowBackend : public Fast::GfxWindowBackend {
public:
    // The log may be null, in which case calls are still counted but not logged. It is not owned
    // and must outlive the backend.
    explicit NullWindowBackend(FrameLog* log = nullptr) : mLog(log) {}

    void Init(const char* gameName, const char* gfxApiName, bool startFullScreen, uint32_t width, uint32_t height,
              int32_t posX, int32_t posY) override;
    // Only clears the flag that IsRunning returns; Destroy is separate and leaves that flag alone.
    void Close() override { mIsRunning = false; }
    void SetKeyboardCallbacks(bool (*onKeyDown)(int32_t), bool (*onKeyUp)(int32_t), void (*onAllKeysUp)()) override;
    void SetMouseCallbacks(bool (*onMouseButtonDown)(int32_t), bool (*onMouseButtonUp)(int32_t)) override;
    void SetFullscreenChangedCallback(void (*onFullscreenChanged)(bool)) override;
    void SetFullscreen(bool fullscreen) override;
    void GetActiveWindowRefreshRate(uint32_t* refreshRate) override { *refreshRate = 60; }
    void SetCursorVisibility(bool) override {}
    void SetMousePos(int32_t, int32_t) override {}
    void GetMousePos(int32_t* x, int32_t* y) override { *x = *y = 0; }
    void GetMouseDelta(int32_t* x, int32_t* y) override { *x = *y = 0; }
    void GetMouseWheel(float* x, float* y) override { *x = *y = 0.0f; }
    bool GetMouseState(uint32_t) override { return false; }
    void SetMouseCapture(bool capture) override { mCaptured = capture; }
    bool IsMouseCaptured() override { return mCaptured; }
    void GetDimensions(uint32_t* width, uint32_t* height, int32_t* posX, int32_t* posY) override;
    void SetDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) override;
    Vorn::WindowRect GetPrimaryMonitorRect() override;
    void HandleEvents() override;
    bool IsFrameReady() override;
    void SwapBuffersBegin() override;
    void SwapBuffersEnd() override;
    // The clock stands still, so the time between two calls is always zero.
    double GetTime() override { return 0.0; }
    int32_t GetTargetFps() override { return mTargetFps; }
    void SetTargetFps(int32_t fps) override { mTargetFps = fps; }
    void SetMaxFrameLatency(int32_t latency) override { mMaxFrameLatency = latency; }
    const char* GetKeyName(int32_t) override { return ""; }
    bool CanDisableVsync() override { return true; }
    bool IsRunning() override { return mIsRunning; }
    void Destroy() override;
    bool IsFullscreen() override { return mFullScreen; }

    // What Init was given.
    std::string mTitle;
    std::string mApiName;
    bool mStartFullscreen = false;
    // Init sets the size and position, but SetDimensions overwrites them, so they hold the latest
    // values rather than the first.
    uint32_t mWidth = 0, mHeight = 0;
    int32_t mPosX = 0, mPosY = 0;
    int mInits = 0;
    int mDestroys = 0;
    int mPresents = 0;
    int mEventPolls = 0;
    int32_t mMaxFrameLatency = 0;
    // A test can set this to false to make IsFrameReady refuse frames; nothing in the class
    // changes it.
    bool mFrameReady = true;
    bool mCaptured = false;

private:
    FrameLog* mLog;
};

} // namespace FastKit
