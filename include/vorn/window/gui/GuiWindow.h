#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

#include "vorn/Export.h"
#include "vorn/window/gui/GuiElement.h"

namespace Vorn {

// One Dear ImGui window of the GUI (console, statistics, file browser, the
// engines' own windows). Its visibility can live in an integer console
// variable: 1 while shown, removed while hidden; a stored value decides the
// visibility at construction, whatever the constructor was given.
class QNZ_API GuiWindow : public GuiElement {
public:
    // An empty variable name keeps the visibility in memory only. Absent
    // arguments: hidden, no initial size ((-1, -1)), no window flags.
    GuiWindow(const std::string& visibilityConsoleVariable, const std::string& name);
    GuiWindow(const std::string& visibilityConsoleVariable, const std::string& name, ImVec2 initialSize);
    GuiWindow(const std::string& visibilityConsoleVariable, const std::string& name, ImVec2 initialSize,
              uint32_t windowFlags);
    GuiWindow(const std::string& visibilityConsoleVariable, bool isVisible, const std::string& name);
    GuiWindow(const std::string& visibilityConsoleVariable, bool isVisible, const std::string& name,
              ImVec2 initialSize);
    GuiWindow(const std::string& visibilityConsoleVariable, bool isVisible, const std::string& name, ImVec2 initialSize,
              uint32_t windowFlags);
    ~GuiWindow() override;

    std::string GetName();
    // When shown: the window with a close button, DrawElement inside it, then
    // the visibility synchronised, so closing the window clears its variable
    // and asks for one save. Without a saved layout the window first opens
    // inside the display, below the menu bar where there is room, at its
    // initial size where that fits, and moved past the windows already open.
    void Draw() override;

protected:
    // Draw with a first-use rectangle of the caller's: the position (when not
    // null) and the size (unless (-1, -1)) apply only while Dear ImGui has no
    // saved layout for the window. A window that was hidden opens in front.
    void DrawWindow(const ImVec2* firstUsePosition, ImVec2 firstUseSize);
    void SetVisibility(bool visible) override;
    // Writes the visibility into the variable (1, or removed) and asks the
    // active window's GUI for a save when the stored value changed. Without
    // a variable name, or without console variables, it does nothing.
    void SyncVisibilityConsoleVariable();
    // A labelled frame around the widgets drawn up to the matching
    // EndGroupPanel; a width below 0 takes the available width. Pairs nest.
    void BeginGroupPanel(const char* label, const ImVec2& size);
    void EndGroupPanel(float minHeight);

    // A group panel's label: its top-left and bottom-right corners.
    struct PanelLabel {
        ImVec2 Min;
        ImVec2 Max;
    };

    std::string mName;
    std::string mVisibilityConsoleVariable;
    std::vector<PanelLabel> mGroupPanelLabelStack;
    ImVec2 mInitialSize;
    uint32_t mWindowFlags;

private:
    // Reads the stored visibility once the context has console variables,
    // when construction came before them.
    void ReadStoredVisibility();

    bool mVisibilityRead = true;
    // Drawn in the last frame it was asked to draw.
    bool mWasDrawn = false;
};

} // namespace Vorn
