#pragma once

#include <map>
#include <memory>
#include <string>

#include <imgui.h>

namespace Vorn {

class GameOverlay;
class GuiMenuBar;
class GuiWindow;

// The GUI state of an engine that is not the active one while two engines
// share a window: the engine creates and keeps this record and hands it to
// Gui::SwapEngineWindows and Gui::SwapMenu, which exchange it with the GUI's
// own state.
struct GuiEngineState {
    std::map<std::string, std::shared_ptr<GuiWindow>> EngineWindows;
    // Null until the engine brings an overlay of its own.
    std::shared_ptr<GameOverlay> EngineOverlay;
    std::shared_ptr<GuiMenuBar> EngineMenuBar;
    std::shared_ptr<GuiWindow> EngineMenu;
    // Whether the three saved fields below hold a saved look.
    bool HasSavedStyle = false;
    ImGuiStyle SavedStyle;
    ImFont* SavedFontDefault = nullptr;
    float SavedFontGlobalScale = 1.0f;
    // The rendering side's per-engine state (its GUI textures); the shell
    // never reads it.
    std::shared_ptr<void> BackendState;
};

} // namespace Vorn
