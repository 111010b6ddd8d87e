#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <SDL2/SDL.h>

#include "platform/windows/WindowsSdk.h"
#include "vorn/fast/GfxWindowBackend.h"
#include "vorn/window/WindowRect.h"

namespace Fast {

// The window backend of the OpenGL API: an SDL2 window with an OpenGL
// context (24-bit depth, 8-bit stencil, double buffered). It drains SDL's
// event queue into the GUI, the key and mouse callbacks and the file-drop
// manager, leaving game-controller arrivals and removals queued for the
// device watcher window; it hands keys on as PC set-1 scancodes (0x100 added
// for extended keys), the values the Win32 backend reports, so saved keyboard
// mappings mean the same keys with either; and it paces frames to the target
// rate with a waitable timer and a short spin before each swap. One window
// per process; everything runs on the frame thread.
class GfxWindowBackendSDL2 final : public GfxWindowBackend {
public:
    GfxWindowBackendSDL2();
    ~GfxWindowBackendSDL2() override = default;
    GfxWindowBackendSDL2(const GfxWindowBackendSDL2&) = delete;
    GfxWindowBackendSDL2& operator=(const GfxWindowBackendSDL2&) = delete;

    void Init(const char* gameName, const char* gfxApiName, bool startFullScreen, uint32_t width, uint32_t height,
              int32_t posX, int32_t posY) override;
    void Close() override;
    void SetKeyboardCallbacks(bool (*onKeyDown)(int32_t scancode), bool (*onKeyUp)(int32_t scancode),
                              void (*onAllKeysUp)()) override;
    void SetMouseCallbacks(bool (*onMouseButtonDown)(int32_t btn), bool (*onMouseButtonUp)(int32_t btn)) override;
    void SetFullscreenChangedCallback(void (*onFullscreenChanged)(bool isNowFullscreen)) override;
    void SetFullscreen(bool fullscreen) override;
    // 60 when the display reports no rate (as X servers without modes do).
    void GetActiveWindowRefreshRate(uint32_t* refreshRate) override;
    void SetCursorVisibility(bool visible) override;
    // Window coordinates.
    void SetMousePos(int32_t x, int32_t y) override;
    void GetMousePos(int32_t* x, int32_t* y) override;
    void GetMouseDelta(int32_t* x, int32_t* y) override;
    void GetMouseWheel(float* x, float* y) override;
    bool GetMouseState(uint32_t btn) override;
    void SetMouseCapture(bool capture) override;
    bool IsMouseCaptured() override;
    // Drawable size in pixels and the window's position.
    void GetDimensions(uint32_t* width, uint32_t* height, int32_t* posX, int32_t* posY) override;
    void SetDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) override;
    // The desktop mode of the window's display (display 0 when the window
    // is off every display); zeros when the mode cannot be read.
    Vorn::WindowRect GetPrimaryMonitorRect() override;
    void HandleEvents() override;
    // Always true: this backend never drops a frame.
    bool IsFrameReady() override;
    // Waits for the frame's due time, then swaps.
    void SwapBuffersBegin() override;
    void SwapBuffersEnd() override;
    double GetTime() override;
    int32_t GetTargetFps() override;
    // Takes effect at the next swap; a target below 1 is refused (with a
    // warning) and the old one kept.
    void SetTargetFps(int32_t fps) override;
    void SetMaxFrameLatency(int32_t latency) override;
    const char* GetKeyName(int32_t scancode) override;
    bool CanDisableVsync() override;
    std::string GetInitFailure() override;
    bool IsRunning() override;
    // Deletes the context and the window, and ends SDL's video; the other
    // SDL subsystems stay for the audio, the controllers and the timers.
    void Destroy() override;
    bool IsFullscreen() override;

    // One SDL event: to the GUI first, then to the backend's own handling.
    void HandleSingleEvent(SDL_Event& event);
    void SetFullscreenImpl(bool enable, bool callCallback);
    void OnKeydown(int32_t sdlScancode);
    void OnKeyup(int32_t sdlScancode);
    // Buttons 0 to 4 (Vorn::MouseBtn); others are ignored.
    void OnMouseButtonDown(int32_t btn);
    void OnMouseButtonUp(int32_t btn);
    // The set-1 scancode of an SDL scancode; 0 when it has none.
    int32_t TranslateScancode(int32_t sdlScancode) const;
    // The first SDL scancode with that set-1 scancode; 0 when none has it.
    int32_t UntranslateScancode(int32_t scancode) const;
    // The frame wait of SwapBuffersBegin, without the swap.
    void SyncFramerateWithTime();

    // Puts this backend's window procedure over SDL's on a native window
    // (what Init does on Windows, where SDL gives one).
    void InstallWindowProcedure(HWND window);
    // The procedure installed over SDL's: ends the run at the end of the
    // session, keeps SDL away from the DPI-scaled size, and passes the rest
    // on to SDL's procedure.
    static LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    SDL_Window* GetSdlWindow() const { return mWindow; }
    SDL_GLContext GetGlContext() const { return mGlContext; }

private:
    void FillScancodeTable();
    // Makes the process-wide pacing timer, high-resolution where offered.
    static void CreatePacingTimer();

    SDL_Window* mWindow = nullptr;
    SDL_Rect mMouseRect{};
    SDL_GLContext mGlContext = nullptr;
    std::array<uint32_t, 512> mScancodeTable{};
    float mWheelX = 0.0f;
    float mWheelY = 0.0f;
    uint32_t mWidth = 640;
    uint32_t mHeight = 480;
    void (*mOnAllKeysUp)() = nullptr;
    std::string mInitFailure;
};

} // namespace Fast
