#pragma once

#include <cstdint>
#include <string>

#include "vorn/window/Window.h"

struct SDL_Window;

namespace Sample {

// The sample engines' game window until the runtime's own window backends
// exist: a plain SDL window with a software surface. The first engine makes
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

    SDL_Window* GetSdlWindow() const;

private:
    std::string mTitle;
    SDL_Window* mWindow = nullptr;
};

} // namespace Sample
