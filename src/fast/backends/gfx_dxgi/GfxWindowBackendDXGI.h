#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/windows/WindowsSdk.h"
#include "vorn/fast/GfxWindowBackend.h"
#include "vorn/window/WindowRect.h"

namespace Fast {

class GfxRenderingAPIDX11;

// The window backend of Direct3D 11: a Win32 window ("N64GAME") with its own
// message procedure, raw mouse input while the mouse is captured, monitor
// tracking, borderless fullscreen, and a DXGI flip-model swap chain whose
// frames are paced to the target rate from the swap chain's frame
// statistics. The Direct3D 11 rendering API creates its device and the swap
// chain through CreateFactoryAndDevice and CreateSwapChain. One window per
// process; everything runs on the frame thread.
class GfxWindowBackendDXGI final : public GfxWindowBackend {
public:
    GfxWindowBackendDXGI();
    // Destroys the window and releases the resize hook, the device, the swap
    // chain and the factory.
    ~GfxWindowBackendDXGI() override;
    GfxWindowBackendDXGI(const GfxWindowBackendDXGI&) = delete;
    GfxWindowBackendDXGI& operator=(const GfxWindowBackendDXGI&) = delete;

    void Init(const char* gameName, const char* gfxApiName, bool startFullScreen, uint32_t width, uint32_t height,
              int32_t posX, int32_t posY) override;
    void Close() override;
    void SetKeyboardCallbacks(bool (*onKeyDown)(int32_t scancode), bool (*onKeyUp)(int32_t scancode),
                              void (*onAllKeysUp)()) override;
    void SetMouseCallbacks(bool (*onMouseButtonDown)(int32_t btn), bool (*onMouseButtonUp)(int32_t btn)) override;
    void SetFullscreenChangedCallback(void (*onFullscreenChanged)(bool isNowFullscreen)) override;
    void SetFullscreen(bool fullscreen) override;
    void GetActiveWindowRefreshRate(uint32_t* refreshRate) override;
    void SetCursorVisibility(bool visible) override;
    // Desktop coordinates.
    void SetMousePos(int32_t x, int32_t y) override;
    void GetMousePos(int32_t* x, int32_t* y) override;
    void GetMouseDelta(int32_t* x, int32_t* y) override;
    void GetMouseWheel(float* x, float* y) override;
    bool GetMouseState(uint32_t btn) override;
    void SetMouseCapture(bool capture) override;
    bool IsMouseCaptured() override;
    void GetDimensions(uint32_t* width, uint32_t* height, int32_t* posX, int32_t* posY) override;
    void SetDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) override;
    // The first primary monitor's rectangle, enumerated afresh; zeros when
    // no monitor is primary.
    Vorn::WindowRect GetPrimaryMonitorRect() override;
    void HandleEvents() override;
    bool IsFrameReady() override;
    void SwapBuffersBegin() override;
    void SwapBuffersEnd() override;
    double GetTime() override;
    int32_t GetTargetFps() override;
    // Keeps the target time of the next frame; a target below 1 is refused
    // (with a warning) and the old one kept.
    void SetTargetFps(int32_t fps) override;
    // Applied at the next SwapBuffersEnd.
    void SetMaxFrameLatency(int32_t latency) override;
    const char* GetKeyName(int32_t scancode) override;
    bool CanDisableVsync() override;
    bool IsRunning() override;
    // Forgets the pacing records (present history and frame statistics).
    void Destroy() override;
    bool IsFullscreen() override;

    // Creates the DXGI factory (with the debug flag when asked and offered),
    // notes flip-discard and tearing support, then has createDevice make the
    // hardware device, or else the software one. When both fail the process
    // ends after a critical log and a message box. A failed DXGI call throws
    // Vorn::HResultException.
    void CreateFactoryAndDevice(bool debugFactory, int32_t unused, GfxRenderingAPIDX11* api,
                                bool (*createDevice)(GfxRenderingAPIDX11* api, bool software));
    // Creates the flip-model swap chain of the window for the device, applies
    // the frame latency and keeps the device and the resize hook. The hook
    // runs whenever the window's client size changes, before the renderer
    // resizes the buffers. A failed DXGI call throws Vorn::HResultException.
    void CreateSwapChain(IUnknown* device, std::function<void()>&& resizeHook);
    IDXGISwapChain1* GetSwapChain();
    HWND GetWindowHandle();

    // Loads dxgi.dll and looks up both factory creators; false when the
    // module or CreateDXGIFactory1 is missing.
    bool LoadDxgi();
    // Confines the cursor to 2x2 pixels at the client area's centre.
    void ApplyMouseCaptureClip();
    void UpdateMousePrevPos();
    // Drains the buffered raw input, adding mouse motion while captured and
    // focused.
    void HandleRawInputBuffered();
    // The key and button callbacks as the window procedure runs them.
    void OnKeydown(WPARAM wParam, LPARAM lParam);
    void OnKeyup(WPARAM wParam, LPARAM lParam);
    void OnMouseButtonDown(uint32_t btn);
    void OnMouseButtonUp(uint32_t btn);

private:
    struct MonitorRecord {
        HMONITOR Handle = nullptr;
        RECT Rect{};
        bool Primary = false;
    };

    static LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void EnumerateMonitors();
    // Chooses the monitor for a client position and size; false when the
    // position is off every monitor.
    bool ChooseMonitor(int32_t x, int32_t y, uint32_t width, uint32_t height, MonitorRecord& chosen) const;
    void FollowMonitor();
    void ReadRefreshRate();
    void ToggleBorderlessWindowFullScreen(bool enable, bool callCallback);
    void ApplyMaxFrameLatency(uint32_t latency, bool first);
    void WaitOnLatencyObject();
    bool WindowsEightOrLater();
    void AddRawMouseMotion(const BYTE* record);

    MonitorRecord mCurrentMonitor;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::vector<MonitorRecord> mMonitors;
    int32_t mPosX = 0;
    int32_t mPosY = 0;
    double mRefreshRate = 60.0;
    void (*mOnAllKeysUp)() = nullptr;
    int32_t mRawMouseDeltaX = 0;
    int32_t mRawMouseDeltaY = 0;
    float mMouseWheelX = 0.0f;
    float mMouseWheelY = 0.0f;
    bool mMouseCaptured = false;
    bool mMouseInside = false;
    bool mFocused = false;
    bool mPrevMousePosValid = false;
    HWND mWindow = nullptr;
    HMODULE mDxgiModule = nullptr;
    HRESULT (*mCreateFactory1)(REFIID riid, void** factory) = nullptr;
    HRESULT (*mCreateFactory2)(UINT flags, REFIID riid, void** factory) = nullptr;
    bool mWasMaximized = false;
    bool mFlipDiscard = false;
    IDXGIFactory2* mFactory = nullptr;
    IDXGISwapChain1* mSwapChain = nullptr;
    bool mSwapChainWaitable = false;
    HANDLE mLatencyObject = nullptr;
    IUnknown* mDevice = nullptr;
    std::function<void()> mResizeHook;
    int64_t mPacingCounter = 0;
    std::map<uint32_t, DXGI_FRAME_STATISTICS> mFrameStats;
    std::set<std::pair<uint32_t, uint32_t>> mPendingFrames;
    bool mFrameDropped = false;
    uint32_t mMaxFrameLatency = 2;
    uint32_t mAppliedMaxFrameLatency = 0;
    HANDLE mTimer = nullptr;
    bool mTearingSupported = false;
    bool mMouseButtons[5] = {};
    int64_t mLastPresentTime = 0;
    RAWINPUTDEVICE mRawInputDevice{};
    int32_t mPrevMouseX = 0;
    int32_t mPrevMouseY = 0;
    // The client size the last WM_SIZE reported.
    uint32_t mClientWidth = 0;
    uint32_t mClientHeight = 0;
};

} // namespace Fast
