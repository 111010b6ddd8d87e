#pragma once

#include <string>

#include "vorn/Export.h"
#include "vorn/window/gui/GuiWindow.h"

namespace Vorn {

struct EventRegistration;

// The events of the active context's event system as a tree: one node per
// event, with its callers and listeners in tables, and buttons that open or
// close every node in the next frame. Engines build and add it.
class QNZ_API EventDebuggerWindow : public GuiWindow {
public:
    using GuiWindow::GuiWindow;

protected:
    void DrawElement() override;
    // Forgets an expand-all or collapse-all still pending.
    void InitElement() override;
    void UpdateElement() override;
};

// The callers of one event: their total, then a table of source location and
// call count. `label` names the table.
QNZ_API void DrawEventCallerInfo(std::string& label, EventRegistration& registration);
// The listeners of one event: their total, then a table of source location
// and priority, under the same table name as the callers'.
QNZ_API void DrawEventListenerInfo(std::string& label, const EventRegistration& registration);

} // namespace Vorn
