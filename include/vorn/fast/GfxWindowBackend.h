#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/window/WindowRect.h"

namespace Fast {

// The interpreter's and the window's view of a native window with its
// presentation (Win32 with DXGI, SDL2). Every operation runs on the frame
// thread; the callbacks are called from inside HandleEvents.
class QNZ_API GfxWindowBackend {
public:
    virtual ~GfxWindowBackend() = default;
    // Creates and shows the window with that title, size and position (in
    // fullscreen when asked); `gfxApiName` is the rendering API's GetName.
    virtual void Init(const char* gameName, const char* gfxApiName, bool startFullScreen, uint32_t width,
                      uint32_t height, int32_t posX, int32_t posY) = 0;
    // Clears the running flag.
    virtual void Close() = 0;
    // Stores the three keyboard callbacks (key down, key up, all keys up).
    virtual void SetKeyboardCallbacks(bool (*onKeyDown)(int32_t scancode), bool (*onKeyUp)(int32_t scancode),
                                      void (*onAllKeysUp)()) = 0;
    // Stores both mouse-button callbacks in the base fields.
    virtual void SetMouseCallbacks(bool (*onMouseButtonDown)(int32_t btn), bool (*onMouseButtonUp)(int32_t btn)) = 0;
    // Stores the callback in the base field.
    virtual void SetFullscreenChangedCallback(void (*onFullscreenChanged)(bool isNowFullscreen)) = 0;
    // Enters or leaves fullscreen; after a change the callback, when set, gets the new state.
    virtual void SetFullscreen(bool fullscreen) = 0;
    // Refresh rate in hertz of the window's monitor.
    virtual void GetActiveWindowRefreshRate(uint32_t* refreshRate) = 0;
    virtual void SetCursorVisibility(bool visible) = 0;
    // Moves the cursor (coordinate space per backend).
    virtual void SetMousePos(int32_t x, int32_t y) = 0;
    // Cursor position in client pixels.
    virtual void GetMousePos(int32_t* x, int32_t* y) = 0;
    // Motion since the previous call.
    virtual void GetMouseDelta(int32_t* x, int32_t* y) = 0;
    // Wheel motion gathered since the previous call, then reset to 0.
    virtual void GetMouseWheel(float* x, float* y) = 0;
    // Whether a mouse button (Vorn::MouseBtn) is down.
    virtual bool GetMouseState(uint32_t btn) = 0;
    virtual void SetMouseCapture(bool capture) = 0;
    virtual bool IsMouseCaptured() = 0;
    // Current client size and window position; read at every frame start.
    virtual void GetDimensions(uint32_t* width, uint32_t* height, int32_t* posX, int32_t* posY) = 0;
    virtual void SetDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) = 0;
    // A monitor rectangle (which one is the backend's).
    virtual Vorn::WindowRect GetPrimaryMonitorRect() = 0;
    // Handles every pending native event: first to the GUI, then keys and
    // buttons to the callbacks, dropped files to the file-drop manager, close
    // requests to the running flag.
    virtual void HandleEvents() = 0;
    // Whether to draw a frame now (frame pacing may say no).
    virtual bool IsFrameReady() = 0;
    // Presents the frame, waiting as the pacing requires.
    virtual void SwapBuffersBegin() = 0;
    // Work after the present.
    virtual void SwapBuffersEnd() = 0;
    // The backend's clock in seconds.
    virtual double GetTime() = 0;
    virtual int32_t GetTargetFps() = 0;
    virtual void SetTargetFps(int32_t fps) = 0;
    // How many frames may be queued ahead of the display.
    virtual void SetMaxFrameLatency(int32_t latency) = 0;
    // Display name of a scancode; the text may live in a buffer the next call reuses.
    virtual const char* GetKeyName(int32_t scancode) = 0;
    // Whether the present can run without vertical sync.
    virtual bool CanDisableVsync() = 0;
    virtual bool IsRunning() = 0;
    // Releases the window and its device objects.
    virtual void Destroy() = 0;
    virtual bool IsFullscreen() = 0;
    // Why the last Init made no window (the window system's own words);
    // empty when it made one or gives no reason.
    virtual std::string GetInitFailure() { return {}; }

protected:
    void (*mOnFullscreenChanged)(bool isNowFullscreen) = nullptr;
    bool (*mOnKeyDown)(int32_t scancode) = nullptr;
    bool (*mOnKeyUp)(int32_t scancode) = nullptr;
    bool (*mOnMouseButtonDown)(int32_t btn) = nullptr;
    bool (*mOnMouseButtonUp)(int32_t btn) = nullptr;
    int32_t mTargetFps = 60;
    bool mFullScreen = false;
    bool mIsRunning = true;
    bool mVsyncEnabled = true;
};

} // namespace Fast
