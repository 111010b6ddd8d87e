/*
 * Holds what a window needs whatever its back end: the GUI, the mouse state manager, the list of
 * available back ends and the settings kept in the config. Back ends are added first;
 * GetSavedWindowBackend then picks the configured one from that list, and SetWindowBackend records
 * the one in use. Without a config nothing is stored, and the first back end added is the choice.
 */
#include "vorn/window/Window.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/Config.h"
#include "vorn/window/MouseStateManager.h"
#include "vorn/window/gui/Gui.h"

namespace Vorn {

// An unknown id gives an empty string, not null, so the result can be used as text without a
// check.
const char* WindowBackendName(int32_t backendId) {
    switch (backendId) {
    case FAST3D_DXGI_DX11:
        return "DirectX 11";
    case FAST3D_SDL_OPENGL:
        return "OpenGL";
    case FAST3D_SDL_METAL:
        return "Metal";
    default:
        return "";
    }
}

// The other constructors end up here. The active config is read once, so the window keeps it even
// if another context becomes active later.
Window::Window(std::shared_ptr<Gui> gui, std::shared_ptr<MouseStateManager> mouseStateManager)
    : mGui(std::move(gui)), mMouseStateManager(std::move(mouseStateManager)),
      mAvailableWindowBackends(std::make_shared<std::vector<int32_t>>()), mConfig(ActiveConfig()) {}

Window::Window(std::shared_ptr<Gui> gui) : Window(std::move(gui), std::make_shared<MouseStateManager>()) {}

Window::Window(std::vector<std::shared_ptr<GuiWindow>> guiWindows)
    : Window(std::make_shared<Gui>(std::move(guiWindows))) {}

Window::Window() : Window(std::vector<std::shared_ptr<GuiWindow>>()) {}

Window::~Window() {
    // The GUI is shared and may outlive this window, so ImGui is shut down while the window object
    // still exists.
    if (mGui) {
        mGui->ShutDownImGui(this);
    }
    SPDLOG_TRACE("destruct window");
}

std::string Window::GetWindowBackendName() {
    return "";
}

void Window::MakeCurrent() {}

std::shared_ptr<Gui> Window::GetGui() {
    return mGui;
}

std::shared_ptr<MouseStateManager> Window::GetMouseStateManager() {
    return mMouseStateManager;
}

std::shared_ptr<Config> Window::GetConfig() {
    return mConfig;
}

// Callers share the window's own list: a back end added later shows up in it.
std::shared_ptr<std::vector<int32_t>> Window::GetAvailableWindowBackends() {
    return mAvailableWindowBackends;
}

bool Window::IsAvailableWindowBackend(int32_t backendId) {
    if (backendId < 0) {
        return false;
    }
    return std::find(mAvailableWindowBackends->begin(), mAvailableWindowBackends->end(), backendId) !=
           mAvailableWindowBackends->end();
}

int32_t Window::GetWindowBackend() {
    return mWindowBackend;
}

float Window::GetCurrentAspectRatio() {
    // A height of 0 counts as 1, so a window of 1280 by 0 gives 1280 rather than a division by
    // zero.
    const uint32_t height = GetHeight();
    return static_cast<float>(GetWidth()) / static_cast<float>(height == 0 ? 1 : height);
}

void Window::ToggleFullscreen() {
    SetFullscreen(!IsFullscreen());
}

void Window::SaveWindowToConfig() {
    if (!mConfig) {
        return;
    }
    // A window with no size (none was opened, or it is minimised) would have
    // the next start open a window of 0 pixels: the stored geometry stays.
    if (GetWidth() == 0 || GetHeight() == 0) {
        return;
    }
    const bool fullscreen = IsFullscreen();
    mConfig->SetBool("Window.Fullscreen.Enabled", fullscreen);
    // Full screen has keys of its own, so saving in full screen leaves the windowed size and
    // position to return to.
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

int32_t Window::GetLastScancode() {
    return mLastScancode;
}

void Window::SetLastScancode(int32_t scancode) {
    mLastScancode = scancode;
}

int32_t Window::GetFullscreenScancode() {
    return mFullscreenScancode;
}

void Window::SetFullscreenScancode(int32_t scancode) {
    mFullscreenScancode = scancode;
}

int32_t Window::GetMouseCaptureScancode() {
    return mMouseCaptureScancode;
}

void Window::SetMouseCaptureScancode(int32_t scancode) {
    mMouseCaptureScancode = scancode;
}

void Window::SetAutoCaptureMouse(bool capture) {
    // This and the three methods below need a manager, so the two-argument constructor must be
    // given one that is not null.
    mMouseStateManager->SetAutoCaptureMouse(capture);
}

bool Window::ShouldAutoCaptureMouse() {
    return mMouseStateManager->ShouldAutoCaptureMouse();
}

void Window::SetForceCursorVisibility(bool visible) {
    mMouseStateManager->SetForceCursorVisibility(visible);
}

bool Window::ShouldForceCursorVisibility() {
    return mMouseStateManager->ShouldForceCursorVisibility();
}

void Window::AddAvailableWindowBackend(int32_t backendId) {
    mAvailableWindowBackends->push_back(backendId);
}

int32_t Window::GetSavedWindowBackend() {
    const int32_t saved = mConfig ? mConfig->GetInt("Window.Backend.Id", -1) : -1;
    // If the config says 2 and the list holds 0 and 1 in that order, the result is 0. The order in
    // which back ends are added therefore decides the default; an empty list gives -1.
    if (saved >= 0 && IsAvailableWindowBackend(saved)) {
        return saved;
    }
    SPDLOG_TRACE("Could not find available WindowBackend matching id from config file ({}). Returning default "
                 "WindowBackend.",
                 saved);
    return mAvailableWindowBackends->empty() ? -1 : mAvailableWindowBackends->front();
}

void Window::SetWindowBackend(int32_t backendId) {
    mWindowBackend = backendId;
    if (!mConfig) {
        return;
    }
    // The id is stored without a look at the available list; GetSavedWindowBackend makes that
    // check when it reads the id back.
    mConfig->SetInt("Window.Backend.Id", backendId);
    mConfig->SetString("Window.Backend.Name", GetWindowBackendName());
    mConfig->Save();
}

} // namespace Vorn
