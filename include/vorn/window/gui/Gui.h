#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "vorn/Export.h"
#include "vorn/window/gui/ImGuiIniFile.h"

// Dear ImGui's rectangle, from its internal header, which the GUI's own files
// include.
struct ImRect;

namespace Vorn {

class GameOverlay;
class GuiMenuBar;
class GuiWindow;
class Window;
struct GuiEngineState;

// The Dear ImGui shell of one game window. It owns the Dear ImGui context
// (made by Init), the window's GUI windows by name, the menu bar and menu,
// and the game overlay. Each drawn frame it starts the GUI (back ends, the
// dock host around the game view, hotkeys, menus and windows) before the
// display list runs and ends it after; window visibility lives in console
// variables, saved at most once per frame. When two engines share the window
// it adopts the second engine's windows and exchanges per-engine state.
//
// The base leaves every back-end hook empty; the rendering side's GUI
// (Fast::Fast3dGui) fills them. Frame thread only.
class QNZ_API Gui {
public:
    // Registers the given windows in order, then each default window
    // ("Stats", "SDLAddRemoveDeviceEventHandler", "Console", "FileBrowser")
    // whose name is still free; every added window is initialised at once.
    explicit Gui(std::vector<std::shared_ptr<GuiWindow>> guiWindows);
    Gui();
    virtual ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    // Whether the back end can show Dear ImGui windows in OS windows of their
    // own. False here: this build of Dear ImGui has no viewports.
    virtual bool SupportsViewports();
    // Re-reads the connected controllers for Dear ImGui's gamepad
    // navigation; the device watcher calls it after a rescan.
    virtual void RefreshImGuiGamepads();
    // Exchanges the GUI's windows, overlay, style, default font and font
    // scale with the state of an inactive engine. A fresh state gives an
    // empty window list, the overlay shared, Dear ImGui's default style, no
    // default font and scale 1; a second call with the same state restores
    // everything. An override calls this first.
    virtual void SwapEngineWindows(GuiEngineState& state);
    // After the frame is rendered: the OS windows of multi-viewport mode.
    virtual void DrawFloatingWindows();
    // Inside the frame end: the game's picture and the overlay.
    virtual void DrawGame();
    // At the end of the frame start: places the game view and tells the
    // interpreter the game's size.
    virtual void CalculateGameViewport();
    // The renderer back end's new frame.
    virtual void ImGuiBackendNewFrame();
    // The platform back end's new frame.
    virtual void ImGuiWMNewFrame();
    // Starts the platform back end (Init).
    virtual void ImGuiWMInit();
    // Stops the platform back end (ShutDownImGui).
    virtual void ImGuiWMShutdown();
    // Starts the renderer back end (Init, after ImGuiWMInit).
    virtual void ImGuiBackendInit();
    // Stops the renderer back end (ShutDownImGui).
    virtual void ImGuiBackendShutdown();
    // Renders the frame's draw data with the renderer back end.
    virtual void ImGuiRenderDrawData(ImDrawData* drawData);

    // Creates the Dear ImGui context, calls the context listeners, loads the
    // fonts, sets the settings paths, initialises the default windows and
    // the overlay, registers the GUI texture type with the active context's
    // loader and starts the back ends. Called once, when the rendering side
    // has its native handles; a second call does nothing.
    void Init();
    // The GUI's part of a drawn frame, before the display list runs: mouse
    // capture, the back ends' new frame, Dear ImGui's new frame, the menus
    // and windows, the game view.
    void StartDraw();
    // After the display list: the game view's picture, rendering, floating
    // windows and the requested console-variable save. Until Init ran, both
    // only call the back-end hooks: there is no Dear ImGui frame to draw.
    void EndDraw();

    // A window whose name is taken is dropped with an error log; otherwise it
    // is stored and initialised.
    void AddGuiWindow(std::shared_ptr<GuiWindow> guiWindow);
    // Removes the entry under the window's name (whichever window it holds).
    void RemoveGuiWindow(std::shared_ptr<GuiWindow> guiWindow);
    // Nothing when the name is absent.
    void RemoveGuiWindow(const std::string& name);
    void RemoveAllGuiWindows();
    // Null when the name is not registered.
    std::shared_ptr<GuiWindow> GetGuiWindow(const std::string& name);
    // Every registered window by name, in drawing order.
    const std::map<std::string, std::shared_ptr<GuiWindow>>& GetGuiWindows() const;
    std::shared_ptr<GameOverlay> GetGameOverlay();
    std::shared_ptr<GuiMenuBar> GetMenuBar();
    std::shared_ptr<GuiWindow> GetMenu();
    // Stores the menu bar (or menu) in place of the old one and initialises
    // a non-null one.
    void SetMenuBar(std::shared_ptr<GuiMenuBar> menuBar);
    void SetMenu(std::shared_ptr<GuiWindow> menu);
    // A menu bar is set and shown, or a menu is set and shown.
    bool GetMenuOrMenubarVisible();

    // Asks for one console-variable save at the end of this frame; any number
    // of requests in one frame cost one save.
    void SaveConsoleVariablesNextFrame();
    // Whether Dear ImGui has a hovered item this frame or the previous one.
    bool IsMouseOverAnyGuiItem();
    // Whether the pointer is over the window of the top-most open popup.
    bool IsMouseOverActivePopup();
    // The Dear ImGui id of the window "Main Game" (the game view), looked up
    // by name until found and then kept for the process; 0 before.
    uint32_t GetMainGameWindowID();
    // What the control deck asks before it hands input to the game. The
    // keyboard goes to the game unless a text field has it, a Dear ImGui
    // window other than "Main Game" owns the active item, or a modal popup is
    // open; the mouse only while the pointer hovers "Main Game". Without a
    // Dear ImGui context the game has the keyboard and not the mouse.
    bool GameHasKeyboard();
    bool GameHasMouse();

    // Gamepad navigation (ImGuiConfigFlags_NavEnableGamepad): whether it is
    // on; off; on again when "gSettings.ControlNav" is set and a menu or menu
    // bar is shown (otherwise unchanged); on exactly when "gSettings.ControlNav"
    // is set and a menu, menu bar or popup is shown. The first three need Init.
    bool GamepadNavigationEnabled();
    void BlockGamepadNavigation();
    void UnblockGamepadNavigation();
    void UpdateGamepadNavigation();

    // Takes over the windows of a second engine's GUI that offered its own
    // window: every window of `other` whose name is free here is registered
    // (not initialised again), `other` is left without windows, its overlay
    // (when it has one) becomes this GUI's; then the overlay and the "Stats",
    // "Console" and "FileBrowser" windows are initialised and the GUI texture
    // type is registered with the active (second) context's loader. Its menu
    // bar and menu stay with it. A null `other`, or this GUI, changes nothing.
    void AdoptEngineWindows(const std::shared_ptr<Gui>& other);
    // Exchanges the menu bar and menu with the state's; neither is initialised.
    void SwapMenu(GuiEngineState& state);

    // Writes the layout file now, once a frame has loaded the layout (before
    // that Dear ImGui holds nothing of it); a GUI that never ran Init writes
    // nothing. The context that holds the window calls it at its end, beside
    // the window's own settings: the window itself may outlive the run.
    void SaveLayout();
    // Stops the platform and renderer back ends and destroys the Dear ImGui
    // context this GUI made (saving the layout first, as SaveLayout); a GUI that never ran Init leaves every context
    // alone. The window's destructor calls it; the window is not read.
    void ShutDownImGui(Window* window);

    // Adds a function called with every Dear ImGui context a GUI creates,
    // and at once with the current one when a context exists.
    static void AddImGuiContextListener(std::function<void(ImGuiContext*)> listener);
    // The current Dear ImGui context, null when none.
    static ImGuiContext* GetImGuiContext();
    // Dear ImGui's frame counter; 0 without a Dear ImGui context.
    static int32_t FrameCount();

protected:
    // The dock host "Main - Deck", hotkeys, menu bar, menu and windows.
    virtual void DrawMenu();
    // Takes mouse input from every Dear ImGui window but the game view and
    // the overlay while the active window has the mouse captured.
    void HandleMouseCapture();
    // The frame start up to Dear ImGui's new frame.
    void StartFrame();
    // Rendering and the end of Dear ImGui's frame.
    void EndFrame();
    // The requested console-variable save.
    void CheckSaveCvars();
    // Whether this GUI's Dear ImGui context exists (Init ran, no shutdown since).
    bool IsImGuiStarted() const;
    // The area the game view fills: the dock host's content region below its
    // menu bar, in screen pixels, as the last DrawMenu found it.
    ImRect GetGameViewRect() const;

    ImVec2 mDeckWindowPos;
    ImGuiIO* mImGuiIo;
    std::map<std::string, std::shared_ptr<GuiWindow>> mGuiWindows;
    bool mNeedsConsoleVariableSave;
    std::string mImGuiIniPath;
    std::string mImGuiLogPath;
    ImGuiIniFile mImGuiIni;
    std::shared_ptr<GameOverlay> mGameOverlay;
    std::shared_ptr<GuiMenuBar> mMenuBar;
    std::shared_ptr<GuiWindow> mMenu;

private:
    // Init of whichever of "Stats", "Console" and "FileBrowser" is registered.
    void InitDefaultWindows();
    // Flips the menu or menu bar on F1, Escape and the gamepad's Back button.
    void HandleMenuHotkeys();

    // The context made by Init; the only one ShutDownImGui destroys.
    ImGuiContext* mImGuiContext = nullptr;
    // The corners of the game view's area (GetGameViewRect).
    ImVec2 mGameViewMin;
    ImVec2 mGameViewMax;
};

} // namespace Vorn
