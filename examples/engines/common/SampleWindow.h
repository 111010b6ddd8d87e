#pragma once

#include <cstdint>
#include <string>

#include "vorn/window/Window.h"

struct SDL_Window;

namespace Sample {

// The sample engines' game window until the runtime's own OpenGL window
// exists: a plain SDL window with a software surface. The first engine makes
// it and hands it to its context; a second engine's shared context holds the
// same object, and that engine draws through the SDL window it finds in the
// host's shared pointer table.
class SampleWindow : public Vorn::Window {
public:
    explicit SampleWindow(std::string title);
    ~SampleWindow() override;

    // Opens the window at the size in the active context's settings
    // ("Window.Width", "Window.Height", 640 × 480 when missing). Called by
    // the context when it stores the window; GetSdlWindow stays null when
    // SDL cannot open one.
    void Init() override;
    uint32_t GetWidth() override;
    uint32_t GetHeight() override;
    int32_t GetPosX() override;
    int32_t GetPosY() override;
    // The samples always run in a window.
    bool IsFullscreen() override;

    // The engine paints and presents the SDL window itself and drains its
    // events through its input, so the rest of the window's operations have
    // nothing to do: they answer as a window without those features does.
    void Close() override {}
    void RunGuiOnly() override {}
    void StartFrame() override {}
    void EndFrame() override {}
    bool IsFrameReady() override { return true; }
    void HandleEvents() override {}
    void SetCursorVisibility(bool) override {}
    float GetAspectRatio() override { return GetCurrentAspectRatio(); }
    void SetMousePos(Vorn::Coords) override {}
    Vorn::Coords GetMousePos() override { return {0, 0}; }
    Vorn::Coords GetMouseDelta() override { return {0, 0}; }
    Vorn::CoordsF GetMouseWheel() override { return {0.0f, 0.0f}; }
    bool GetMouseState(Vorn::MouseBtn) override { return false; }
    void SetMouseCapture(bool) override {}
    bool IsMouseCaptured() override { return false; }
    uint32_t GetCurrentRefreshRate() override { return 60; }
    bool SupportsWindowedFullscreen() override { return false; }
    bool CanDisableVerticalSync() override { return false; }
    void SetResolutionMultiplier(float) override {}
    void SetMsaaLevel(uint32_t) override {}
    void SetFullscreen(bool) override {}
    bool IsRunning() override { return mWindow != nullptr; }
    const char* GetKeyName(int32_t) override { return ""; }
    uint64_t GetGfxFrameBuffer() override { return 0; }
    void SetCurrentDimensions(bool, uint32_t, uint32_t, int32_t, int32_t) override {}
    void SetCurrentDimensions(bool, uint32_t, uint32_t) override {}
    void SetCurrentDimensions(uint32_t, uint32_t, int32_t, int32_t) override {}
    void SetCurrentDimensions(uint32_t, uint32_t) override {}
    Vorn::WindowRect GetPrimaryMonitorRect() override { return {0, 0, 0, 0}; }

    SDL_Window* GetSdlWindow() const;

private:
    std::string mTitle;
    SDL_Window* mWindow = nullptr;
};

} // namespace Sample
