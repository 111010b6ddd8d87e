#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"

namespace Vorn {

class GameOverlay;
class GuiWindow;
class Window;

// The GUI of one window: its GUI windows by name and its game overlay. So
// far the frame only runs the back-end hooks that a derived GUI fills; the
// Dear ImGui frame, the menus and the dock host come with the GUI itself.
class QNZ_API Gui {
public:
    // With a game overlay of its own.
    Gui();
    // Also registers the given windows, in order.
    explicit Gui(std::vector<std::shared_ptr<GuiWindow>> guiWindows);
    virtual ~Gui();

    // The GUI's part of a drawn frame, before the interpreter runs the
    // display list: the back ends' new frame, the menus, the game viewport.
    void StartDraw();
    // After the display list: the game view and overlay, rendering, floating
    // windows, the requested console-variable save.
    void EndDraw();
    // Stops the platform and renderer back ends; the window's destructor
    // calls it. The window is not read.
    void ShutDownImGui(Window* window);
    // Asks for one console-variable save at the end of this frame.
    void SaveConsoleVariablesNextFrame();

    // Registers the window under its name; a name already present keeps its
    // first window.
    void AddGuiWindow(std::shared_ptr<GuiWindow> window);
    // Empty when no window has that name.
    std::shared_ptr<GuiWindow> GetGuiWindow(const std::string& name);
    const std::map<std::string, std::shared_ptr<GuiWindow>>& GetGuiWindows() const;
    std::shared_ptr<GameOverlay> GetGameOverlay();

    // Takes over the windows of another engine's GUI: every window of `other`
    // whose name this GUI lacks moves here, `other` is left without
    // windows, and its game overlay, when it has one, becomes this GUI's.
    // Then initialises the game overlay and this GUI's "Stats", "Console"
    // and "FileBrowser" windows when present, and registers the GUI texture
    // factory with the active context's resource loader. A null `other`, or
    // this GUI itself, changes nothing.
    void AdoptEngineWindows(const std::shared_ptr<Gui>& other);

    // Whether a menu bar or a menu is shown; this GUI has neither yet, so
    // false unless a derived GUI shows one.
    virtual bool GetMenuOrMenubarVisible();
    // Whether Dear ImGui has a hovered item this frame or the previous one;
    // false without a Dear ImGui context.
    bool IsMouseOverAnyGuiItem();
    // Whether the pointer is over the window of the top-most open popup;
    // false without a Dear ImGui context.
    bool IsMouseOverActivePopup();
    // The Dear ImGui id of the window "Main Game" (the game view), looked up
    // until found and then kept; 0 while there is no such window or no
    // Dear ImGui context.
    uint32_t GetMainGameWindowID();

    // Back-end hooks of the frame; the base does nothing.
    virtual void DrawFloatingWindows();
    virtual void DrawGame();
    virtual void CalculateGameViewport();
    virtual void ImGuiBackendNewFrame();
    virtual void ImGuiWMNewFrame();
    virtual void ImGuiWMShutdown();
    virtual void ImGuiBackendShutdown();

protected:
    // The dock host, hotkeys, menu bar, menu and windows; the base does nothing yet.
    virtual void DrawMenu();

private:
    std::map<std::string, std::shared_ptr<GuiWindow>> mGuiWindows;
    std::shared_ptr<GameOverlay> mGameOverlay;
    uint32_t mMainGameWindowID = 0;
    bool mNeedsConsoleVariableSave = false;
};

} // namespace Vorn
