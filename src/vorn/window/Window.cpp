#include "vorn/window/Window.h"

#include "vorn/ActiveContext.h"
#include "vorn/config/Config.h"

namespace Vorn {

Window::Window() : Window(std::shared_ptr<Gui>()) {}

Window::Window(std::shared_ptr<Gui> gui) : mGui(std::move(gui)), mConfig(ActiveConfig()) {}

Window::~Window() = default;

void Window::MakeCurrent() {}

std::shared_ptr<Gui> Window::GetGui() {
    return mGui;
}

std::shared_ptr<Config> Window::GetConfig() {
    return mConfig;
}

void Window::SaveWindowToConfig() {
    if (!mConfig) {
        return;
    }
    const bool fullscreen = IsFullscreen();
    mConfig->SetBool("Window.Fullscreen.Enabled", fullscreen);
    if (fullscreen) {
        mConfig->SetInt("Window.Fullscreen.Width", static_cast<int32_t>(GetWidth()));
        mConfig->SetInt("Window.Fullscreen.Height", static_cast<int32_t>(GetHeight()));
    } else {
        mConfig->SetInt("Window.Width", static_cast<int32_t>(GetWidth()));
        mConfig->SetInt("Window.Height", static_cast<int32_t>(GetHeight()));
        mConfig->SetInt("Window.PositionX", GetPosX());
        mConfig->SetInt("Window.PositionY", GetPosY());
    }
}

} // namespace Vorn
