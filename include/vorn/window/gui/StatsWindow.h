#pragma once

#include <string>

#include "vorn/Export.h"
#include "vorn/window/gui/GuiWindow.h"

namespace Vorn {

// The default window "Stats": the platform and the frame time.
class QNZ_API StatsWindow : public GuiWindow {
public:
    StatsWindow(const std::string& visibilityConsoleVariable, const std::string& name);
    ~StatsWindow() override;

protected:
    // "Platform: Windows" and the last frame's time beside Dear ImGui's
    // averaged frame rate (the two need not agree).
    void DrawElement() override;
    void InitElement() override;
    void UpdateElement() override;
};

} // namespace Vorn
