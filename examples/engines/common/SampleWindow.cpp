#include "SampleWindow.h"

#include <SDL2/SDL.h>

#include "vorn/Context.h"
#include "vorn/bridge/LogBridge.h"
#include "vorn/config/Config.h"

namespace Sample {

namespace {

constexpr int32_t kDefaultWidth = 640;
constexpr int32_t kDefaultHeight = 480;
constexpr int kLogError = 4;

} // namespace

SampleWindow::SampleWindow(std::string title) : mTitle(std::move(title)) {}

SampleWindow::~SampleWindow() {
    if (mWindow != nullptr) {
        SDL_DestroyWindow(mWindow);
    }
}

void SampleWindow::Init() {
    if (mWindow != nullptr) {
        return;
    }
    // The frame goes to X as it is. With a texture framebuffer SDL would
    // recreate the window at the first frame, losing what the host or a
    // window manager did to the first one (its title, a close request).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0) {
        qnzprintf(__FILE__, __LINE__, kLogError, "Failed to start SDL video: %s", SDL_GetError());
        return;
    }
    int32_t width = kDefaultWidth;
    int32_t height = kDefaultHeight;
    // The context stores its window after its settings exist.
    if (Vorn::Context* context = Vorn::Context::GetRawInstance()) {
        if (const auto config = context->GetConfig()) {
            width = config->GetInt("Window.Width", kDefaultWidth);
            height = config->GetInt("Window.Height", kDefaultHeight);
        }
    }
    if (width < 64 || height < 64) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    mWindow = SDL_CreateWindow(mTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (mWindow == nullptr) {
        qnzprintf(__FILE__, __LINE__, kLogError, "Failed to open the window: %s", SDL_GetError());
    }
}

uint32_t SampleWindow::GetWidth() {
    int width = 0;
    if (mWindow != nullptr) {
        SDL_GetWindowSize(mWindow, &width, nullptr);
    }
    return static_cast<uint32_t>(width);
}

uint32_t SampleWindow::GetHeight() {
    int height = 0;
    if (mWindow != nullptr) {
        SDL_GetWindowSize(mWindow, nullptr, &height);
    }
    return static_cast<uint32_t>(height);
}

int32_t SampleWindow::GetPosX() {
    int x = 0;
    if (mWindow != nullptr) {
        SDL_GetWindowPosition(mWindow, &x, nullptr);
    }
    return x;
}

int32_t SampleWindow::GetPosY() {
    int y = 0;
    if (mWindow != nullptr) {
        SDL_GetWindowPosition(mWindow, nullptr, &y);
    }
    return y;
}

bool SampleWindow::IsFullscreen() {
    return false;
}

SDL_Window* SampleWindow::GetSdlWindow() const {
    return mWindow;
}

} // namespace Sample
