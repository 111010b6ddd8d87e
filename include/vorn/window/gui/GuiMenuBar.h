#pragma once

#include <string>

#include "vorn/Export.h"
#include "vorn/window/gui/GuiElement.h"

namespace Vorn {

// The base of an engine's menu bar, drawn by the GUI inside its dock host.
// Its visibility can live in a console variable as a window's does.
class QNZ_API GuiMenuBar : public GuiElement {
public:
    // Hidden unless the variable says otherwise.
    explicit GuiMenuBar(const std::string& visibilityConsoleVariable);
    GuiMenuBar(const std::string& visibilityConsoleVariable, bool isVisible);
    ~GuiMenuBar() override;

    // When shown: DrawElement, then the visibility synchronised.
    void Draw() override;

protected:
    void SetVisibility(bool visible) override;

    std::string mVisibilityConsoleVariable;

private:
    void SyncVisibilityConsoleVariable();

    bool mVisibilityRead = true;
};

} // namespace Vorn
