#pragma once

#include <string>

#include "vorn/Export.h"

namespace Vorn {

// One named window of the GUI (console, statistics, file browser, the
// engines' own windows).
class QNZ_API GuiWindow {
public:
    explicit GuiWindow(std::string name);
    virtual ~GuiWindow();

    // Prepares the window for drawing. Runs again when another GUI adopts
    // the window, so it must cope with being called more than once.
    virtual void Init();

    const std::string& GetName() const;

private:
    std::string mName;
};

} // namespace Vorn
