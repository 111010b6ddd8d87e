#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vorn/Export.h"

namespace Vorn {

class GameOverlay;
class GuiWindow;

// The GUI of one window: its GUI windows by name and its game overlay.
class QNZ_API Gui {
public:
    // With a game overlay of its own.
    Gui();
    virtual ~Gui();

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
    // The Dear ImGui id of the window "Main Game" (the game view), looked up
    // until found and then kept; 0 while there is no such window or no
    // Dear ImGui context.
    uint32_t GetMainGameWindowID();

private:
    std::map<std::string, std::shared_ptr<GuiWindow>> mGuiWindows;
    std::shared_ptr<GameOverlay> mGameOverlay;
    uint32_t mMainGameWindowID = 0;
};

} // namespace Vorn
