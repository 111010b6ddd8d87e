/*
 * Plays the part of a window by storing what callers set and handing it back on request. Init, the
 * swap calls and Destroy also add a line to the log when there is one, so a test can check their
 * order among other logged calls.
 */
#include "NullWindowBackend.h"

#include <fmt/format.h>

namespace FastKit {

void NullWindowBackend::Init(const char* gameName, const char* gfxApiName, bool startFullScreen, uint32_t width,
                             uint32_t height, int32_t posX, int32_t posY) {
    // A std::string must not be built from a null pointer, so null names become empty text.
    mTitle = gameName ? gameName : "";
    mApiName = gfxApiName ? gfxApiName : "";
    mStartFullscreen = startFullScreen;
    // Assigned directly rather than through SetFullscreen, so starting in fullscreen does not fire
    // the change callback.
    mFullScreen = startFullScreen;
    mWidth = width;
    mHeight = height;
    mPosX = posX;
    mPosY = posY;
    mInits++;
    if (mLog != nullptr) {
        mLog->Add(fmt::format("Backend.Init({}, {}, {}, {}, {}, {}, {})", mTitle, mApiName, startFullScreen, width,
                              height, posX, posY));
    }
}

void NullWindowBackend::SetKeyboardCallbacks(bool (*onKeyDown)(int32_t), bool (*onKeyUp)(int32_t),
                                             void (* /*onAllKeysUp*/)()) {
    // The third callback, for all keys up, is accepted but not kept.
    mOnKeyDown = onKeyDown;
    mOnKeyUp = onKeyUp;
}

void NullWindowBackend::SetMouseCallbacks(bool (*onMouseButtonDown)(int32_t), bool (*onMouseButtonUp)(int32_t)) {
    mOnMouseButtonDown = onMouseButtonDown;
    mOnMouseButtonUp = onMouseButtonUp;
}

void NullWindowBackend::SetFullscreenChangedCallback(void (*onFullscreenChanged)(bool)) {
    mOnFullscreenChanged = onFullscreenChanged;
}

void NullWindowBackend::SetFullscreen(bool fullscreen) {
    // Only a real change is reported: after a windowed Init, calling SetFullscreen(true) twice
    // notifies once.
    if (fullscreen == mFullScreen) {
        return;
    }
    // Stored before the callback runs, so a callback that asks IsFullscreen sees the new state.
    mFullScreen = fullscreen;
    if (mOnFullscreenChanged != nullptr) {
        mOnFullscreenChanged(fullscreen);
    }
}

void NullWindowBackend::GetDimensions(uint32_t* width, uint32_t* height, int32_t* posX, int32_t* posY) {
    *width = mWidth;
    *height = mHeight;
    *posX = mPosX;
    *posY = mPosY;
}

void NullWindowBackend::SetDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) {
    mWidth = width;
    mHeight = height;
    mPosX = posX;
    mPosY = posY;
}

Vorn::WindowRect NullWindowBackend::GetPrimaryMonitorRect() {
    // The monitor is always exactly as large as the window: after SetDimensions(800, 600, 10, 20)
    // it is 800 x 600, still at the origin.
    return {0, 0, static_cast<int32_t>(mWidth), static_cast<int32_t>(mHeight)};
}

void NullWindowBackend::HandleEvents() {
    mEventPolls++;
}

bool NullWindowBackend::IsFrameReady() {
    return mFrameReady;
}

void NullWindowBackend::SwapBuffersBegin() {
    // Counted here and not in SwapBuffersEnd, so a begin and end pair adds one.
    mPresents++;
    if (mLog != nullptr) {
        mLog->Add("Backend.SwapBuffersBegin");
    }
}

void NullWindowBackend::SwapBuffersEnd() {
    if (mLog != nullptr) {
        mLog->Add("Backend.SwapBuffersEnd");
    }
}

void NullWindowBackend::Destroy() {
    mDestroys++;
    if (mLog != nullptr) {
        mLog->Add("Backend.Destroy");
    }
}

} // namespace FastKit
