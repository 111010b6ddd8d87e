#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/window/WindowRect.h"

namespace Vorn {

class Config;
class Gui;
class GuiWindow;
class MouseStateManager;

// A mouse position in client pixels, or a mouse motion.
struct Coords {
    int32_t x;
    int32_t y;
};

// The pairs of a window backend and a rendering API, stored under
// "Window.Backend.Id". Metal has no pair on this platform and is never offered.
enum WindowBackend : int32_t {
    FAST3D_DXGI_DX11 = 1,
    FAST3D_SDL_OPENGL = 2,
    FAST3D_SDL_METAL = 3,
};

// The abstract window of one engine's runtime. The context stores it, calls
// Init once, makes it current when the context becomes active and has it
// write its geometry into the settings at teardown. It owns the GUI, the
// mouse-state policy and the list of window backends this build offers.
// Every operation runs on the engine's frame thread.
class QNZ_API Window {
public:
    // Each constructor takes the settings of the context that is active at
    // that moment, so that context must exist first
    // (Context::CreateUninitializedInstance).
    Window(std::shared_ptr<Gui> gui, std::shared_ptr<MouseStateManager> mouseStateManager);
    // With a new mouse-state manager.
    explicit Window(std::shared_ptr<Gui> gui);
    // A new GUI over the given windows and a new mouse-state manager.
    explicit Window(std::vector<std::shared_ptr<GuiWindow>> guiWindows);
    Window();
    // Shuts the GUI's Dear ImGui side down, then releases the members.
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the native window and the renderer from the settings; called
    // once, when the context stores the window.
    virtual void Init() = 0;
    // Asks the window to close: IsRunning becomes false; nothing is destroyed.
    virtual void Close() = 0;
    // Draws and presents one frame that holds only the GUI.
    virtual void RunGuiOnly() = 0;
    // Starts a renderer frame.
    virtual void StartFrame() = 0;
    // Ends the renderer frame: finish, present with frame pacing.
    virtual void EndFrame() = 0;
    // Whether a frame is due now; false means the caller skips the frame entirely.
    virtual bool IsFrameReady() = 0;
    // Drains the window system's pending events, dispatching them to the GUI,
    // the keyboard and mouse callbacks and the file-drop manager.
    virtual void HandleEvents() = 0;
    // Shows or hides the mouse cursor over the window.
    virtual void SetCursorVisibility(bool visible) = 0;
    // Current client size in pixels.
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    // Aspect ratio of the renderer's current frame.
    virtual float GetAspectRatio() = 0;
    // Window position on the desktop.
    virtual int32_t GetPosX() = 0;
    virtual int32_t GetPosY() = 0;
    // Moves the cursor (desktop coordinates with the Win32 backend, window
    // coordinates with the SDL2 backend).
    virtual void SetMousePos(Coords pos) = 0;
    // Cursor position in client pixels.
    virtual Coords GetMousePos() = 0;
    // Mouse motion since the previous call.
    virtual Coords GetMouseDelta() = 0;
    // Wheel motion gathered since the previous call; reading resets it to 0.
    virtual CoordsF GetMouseWheel() = 0;
    // Whether that mouse button is down.
    virtual bool GetMouseState(MouseBtn btn) = 0;
    // Captures the mouse (cursor hidden and confined, relative motion) or releases it.
    virtual void SetMouseCapture(bool capture) = 0;
    virtual bool IsMouseCaptured() = 0;
    // Refresh rate in hertz of the monitor the window is on.
    virtual uint32_t GetCurrentRefreshRate() = 0;
    // Whether fullscreen can use the desktop mode instead of an exclusive mode.
    virtual bool SupportsWindowedFullscreen() = 0;
    // Whether switching vertical sync off has an effect.
    virtual bool CanDisableVerticalSync() = 0;
    // Scale of the game's internal resolution.
    virtual void SetResolutionMultiplier(float multiplier) = 0;
    // Multisample count of the game's framebuffer.
    virtual void SetMsaaLevel(uint32_t value) = 0;
    // Enters or leaves fullscreen.
    virtual void SetFullscreen(bool isFullscreen) = 0;
    virtual bool IsFullscreen() = 0;
    // False once the window was closed.
    virtual bool IsRunning() = 0;
    // The display name of a keyboard scancode (set 1, 0x100 added for
    // extended keys); the text may live in a buffer the next call reuses.
    virtual const char* GetKeyName(int32_t scancode) = 0;
    // Renderer handle of the texture holding the game's framebuffer, for the
    // GUI's game view; 0 when the frame was drawn straight into the window.
    virtual uint64_t GetGfxFrameBuffer() = 0;
    // Stores and applies a size, position and mode.
    virtual void SetCurrentDimensions(bool isFullscreen, uint32_t width, uint32_t height, int32_t posX,
                                      int32_t posY) = 0;
    // As above with the current position.
    virtual void SetCurrentDimensions(bool isFullscreen, uint32_t width, uint32_t height) = 0;
    // Applies a size and position in the current mode.
    virtual void SetCurrentDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) = 0;
    // As above with the current position.
    virtual void SetCurrentDimensions(uint32_t width, uint32_t height) = 0;
    // A monitor rectangle: the primary monitor's desktop rectangle (Win32),
    // or (0, 0, width, height) of the window's display (SDL2).
    virtual WindowRect GetPrimaryMonitorRect() = 0;
    // Display name of the current backend; the base names none ("").
    virtual std::string GetWindowBackendName();
    // Makes this window's renderer the one that display-list commands act
    // on; the base does nothing.
    virtual void MakeCurrent();

    std::shared_ptr<Gui> GetGui();
    std::shared_ptr<MouseStateManager> GetMouseStateManager();
    // The settings the window stores its geometry and backend choice in.
    std::shared_ptr<Config> GetConfig();
    // The window's own list of offered backend ids, in the order added.
    std::shared_ptr<std::vector<int32_t>> GetAvailableWindowBackends();
    // False for a negative id, else whether the id is offered.
    bool IsAvailableWindowBackend(int32_t backendId);
    // The id chosen at start-up (meaningful once Init ran).
    int32_t GetWindowBackend();
    // The window's shape: width / height. A height of 0 (a minimised
    // window) counts as 1, as the renderer counts it.
    float GetCurrentAspectRatio();
    void ToggleFullscreen();
    // Writes "Window.Fullscreen.Enabled" and, in fullscreen, the fullscreen
    // size, otherwise the windowed size and position; does not save the file.
    void SaveWindowToConfig();

    // The last key pressed, -1 after any key release.
    int32_t GetLastScancode();
    void SetLastScancode(int32_t scancode);
    // The keys that toggle fullscreen and mouse capture on release.
    int32_t GetFullscreenScancode();
    void SetFullscreenScancode(int32_t scancode);
    int32_t GetMouseCaptureScancode();
    void SetMouseCaptureScancode(int32_t scancode);

    // Forward to the mouse-state manager.
    void SetAutoCaptureMouse(bool capture);
    bool ShouldAutoCaptureMouse();
    void SetForceCursorVisibility(bool visible);
    bool ShouldForceCursorVisibility();

protected:
    void AddAvailableWindowBackend(int32_t backendId);
    // "Window.Backend.Id" when it is offered, else the first offered id
    // (-1 when none is).
    int32_t GetSavedWindowBackend();
    // Records the choice, writes "Window.Backend.Id" and "Window.Backend.Name"
    // and saves the settings file at once.
    void SetWindowBackend(int32_t backendId);

private:
    std::shared_ptr<Gui> mGui;
    int32_t mLastScancode = -1;
    int32_t mWindowBackend = -1;
    std::shared_ptr<MouseStateManager> mMouseStateManager;
    std::shared_ptr<std::vector<int32_t>> mAvailableWindowBackends;
    std::shared_ptr<Config> mConfig;
    int32_t mFullscreenScancode = 0;
    int32_t mMouseCaptureScancode = 0;
};

// The display name of a backend id: "DirectX 11", "OpenGL", "Metal", or ""
// for any other.
QNZ_API const char* WindowBackendName(int32_t backendId);

} // namespace Vorn
