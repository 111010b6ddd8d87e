#include "vorn/window/gui/VisibilityVariable.h"

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/window/gui/Gui.h"

namespace Vorn {

bool ReadVisibilityVariable(const std::string& name, bool fallback, bool& read) {
    ConsoleVariable* variables = ActiveConsoleVariablesRaw();
    read = variables != nullptr;
    // A window built before the context has its console variables (the
    // engine's start-up order) takes its stored visibility at its first draw.
    return variables != nullptr ? variables->GetInteger(name.c_str(), fallback ? 1 : 0) != 0 : fallback;
}

void SyncVisibilityVariable(const std::string& name, bool visible) {
    ConsoleVariable* variables = ActiveConsoleVariablesRaw();
    if (variables == nullptr) {
        return;
    }
    const int32_t old = variables->GetInteger(name.c_str(), 0);
    const int32_t now = visible ? 1 : 0;
    if (visible && old == 1) {
        // Drawn every frame while shown: the variable already says so.
        return;
    }
    if (visible) {
        variables->SetInteger(name.c_str(), 1);
    } else {
        variables->ClearVariable(name.c_str());
    }
    if (old != now) {
        if (const auto gui = ActiveGui()) {
            gui->SaveConsoleVariablesNextFrame();
        }
    }
}

} // namespace Vorn
