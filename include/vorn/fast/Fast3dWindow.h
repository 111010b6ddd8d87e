#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/Export.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/GfxTypes.h"
#include "vorn/fast/RspState.h"
#include "vorn/window/Window.h"

namespace Vorn {
class Gui;
class GuiWindow;
} // namespace Vorn

namespace Fast {

class FastMouseStateManager;
class GfxDebugger;
class GfxRenderingAPI;
class GfxWindowBackend;
class Interpreter;

// The window the engines build: it owns the display-list interpreter, one
// rendering API and one window backend (the pair chosen by the saved backend
// id) and the graphics debugger record. Init reads the window settings,
// creates the pair, starts the interpreter on it and binds the backend's key,
// mouse and fullscreen callbacks. Once per game frame the engine hands it a
// display list through DrawAndRunGraphicsCommands.
//
// When no pair could be created for the chosen id, Init logs and leaves the
// window failed: the interpreter is not started, IsRunning, IsFrameReady and
// DrawAndRunGraphicsCommands give false, and every other operation answers
// its default (0, false, nothing done). A window before Init is the same.
class QNZ_API Fast3dWindow : public Vorn::Window {
public:
    // Each constructor makes the new window's interpreter the process-wide
    // current one and offers this build's backend pairs, the one that shows
    // pixels on this platform first.
    Fast3dWindow(std::shared_ptr<Vorn::Gui> gui, std::shared_ptr<FastMouseStateManager> mouseStateManager);
    explicit Fast3dWindow(std::shared_ptr<Vorn::Gui> gui);
    explicit Fast3dWindow(std::vector<std::shared_ptr<Vorn::GuiWindow>> guiWindows);
    Fast3dWindow();
    // Destroys the interpreter's use of the pair, then the rendering API,
    // then the window backend.
    ~Fast3dWindow() override;

    void Init() override;
    void Close() override;
    void RunGuiOnly() override;
    void StartFrame() override;
    void EndFrame() override;
    bool IsFrameReady() override;
    void HandleEvents() override;
    void SetCursorVisibility(bool visible) override;
    uint32_t GetWidth() override;
    uint32_t GetHeight() override;
    // The interpreter's aspect ratio of its current frame.
    float GetAspectRatio() override;
    int32_t GetPosX() override;
    int32_t GetPosY() override;
    void SetMousePos(Vorn::Coords pos) override;
    Vorn::Coords GetMousePos() override;
    Vorn::Coords GetMouseDelta() override;
    Vorn::CoordsF GetMouseWheel() override;
    bool GetMouseState(Vorn::MouseBtn btn) override;
    void SetMouseCapture(bool capture) override;
    bool IsMouseCaptured() override;
    uint32_t GetCurrentRefreshRate() override;
    // True exactly with the SDL2 and OpenGL pair.
    bool SupportsWindowedFullscreen() override;
    bool CanDisableVerticalSync() override;
    // Both take effect at the interpreter's next frame.
    void SetResolutionMultiplier(float multiplier) override;
    void SetMsaaLevel(uint32_t value) override;
    // Saves the geometry of the mode being left, then switches.
    void SetFullscreen(bool isFullscreen) override;
    bool IsFullscreen() override;
    bool IsRunning() override;
    const char* GetKeyName(int32_t scancode) override;
    uint64_t GetGfxFrameBuffer() override;
    // Writes the size (and position) for the mode into the settings, switches
    // the mode, applies the geometry and records what the backend reports;
    // the settings file is not saved.
    void SetCurrentDimensions(bool isFullscreen, uint32_t width, uint32_t height, int32_t posX, int32_t posY) override;
    void SetCurrentDimensions(bool isFullscreen, uint32_t width, uint32_t height) override;
    void SetCurrentDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) override;
    void SetCurrentDimensions(uint32_t width, uint32_t height) override;
    Vorn::WindowRect GetPrimaryMonitorRect() override;
    // "DirectX 11", "OpenGL", "Metal" or "" by the current backend id.
    std::string GetWindowBackendName() override;
    // Makes this window's interpreter the current one.
    void MakeCurrent() override;

    // One game frame, when the active context's window says one is due:
    // mouse-state tick, the GUI's frame start, the interpreter's frame and
    // display list, the GUI's frame end, then the end of frame and present.
    // `mtxReplacements` maps matrices of the list to replacement matrices.
    // False when no frame was drawn.
    bool DrawAndRunGraphicsCommands(Gfx* commands, const std::unordered_map<MtxS*, MtxF>& mtxReplacements);
    // Records the saved backend choice and creates its pair; logs "Could not
    // load the correct rendering backend" and creates nothing when this
    // build has none for it. Init calls it once.
    void InitWindowManager();
    // Why Init left the window closed (no backend pair, or the window system
    // refused the window), in words for the user; empty once it started.
    const std::string& GetInitFailure() const;
    std::shared_ptr<GfxDebugger> GetGfxDebugger();
    std::weak_ptr<Interpreter> GetInterpreterWeak() const;
    // The backend's target frame rate; 0 without a backend.
    int32_t GetTargetFps();
    void SetTargetFps(int32_t fps);
    void SetMaximumFrameLatency(int32_t latency);
    void SetTextureFilter(FilteringMode mode);
    void EnableSRGBMode();
    void SetRendererUCode(UcodeHandlers ucode);
    // Queues a point (native coordinates) for the interpreter's next depth
    // read-back; GetPixelDepth gives its depth, reading every queued point in
    // one renderer call when it was not read this frame. 0 before the window starts.
    void GetPixelDepthPrepare(float x, float y);
    uint16_t GetPixelDepth(float x, float y);

protected:
    // The rendering API and window backend of one backend id.
    struct WindowPair {
        std::unique_ptr<GfxRenderingAPI> renderingApi;
        std::unique_ptr<GfxWindowBackend> windowBackend;
    };
    // Creates the pair for a backend id, or an empty pair when this build
    // has none for it. InitWindowManager calls it once, with the chosen id;
    // a test's window puts its own pair here.
    virtual WindowPair CreateWindowPair(int32_t backendId);

    // The backend's callbacks; they act on the active context's window and
    // control deck, on the frame thread, from inside HandleEvents.
    static bool KeyDown(int32_t scancode);
    static bool KeyUp(int32_t scancode);
    static void AllKeysUp();
    static bool MouseButtonDown(int32_t btn);
    static bool MouseButtonUp(int32_t btn);
    static void OnFullscreenChanged(bool isNowFullscreen);

private:
    // The window's mode, size and position as Init opens it.
    struct Geometry {
        bool fullscreen;
        uint32_t width;
        uint32_t height;
        int32_t posX;
        int32_t posY;
    };
    // Whether Init started the interpreter on a pair.
    bool IsStarted() const;
    // The geometry from the settings, each value the window system cannot
    // use replaced by its default with a warning naming its key.
    static Geometry ReadGeometry();
    // Opens the window through the interpreter; false, with the backend's
    // reason in mInitFailure, when no window could be made.
    bool OpenWindow(const Geometry& geometry);
    bool OpenWindowOnce(const Geometry& geometry);

    std::unique_ptr<GfxRenderingAPI> mRenderingApi;
    std::unique_ptr<GfxWindowBackend> mWindowBackend;
    // Shared with the GUI and the exports, which reach it weakly or for one call.
    std::shared_ptr<Interpreter> mInterpreter;
    // Shared with the interpreter (held for a whole Run) and the debugger window.
    std::shared_ptr<GfxDebugger> mGfxDebugger;
    bool mStarted = false;
    std::string mInitFailure;
};

} // namespace Fast
