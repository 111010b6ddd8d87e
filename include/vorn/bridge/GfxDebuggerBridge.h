#pragma once

#include <memory>

#include "vorn/Export.h"
#include "vorn/fast/F3DGfx.h"

namespace Fast {

class GfxDebugger;

// The graphics debugger of the active context's window; empty without an
// active context, or when its window is not the runtime's own or not started.
QNZ_API std::shared_ptr<GfxDebugger> GetActiveGfxDebugger();

} // namespace Fast

// The graphics debugger as the engines drive it. An engine polls
// GfxDebuggerIsDebuggingRequested and, when it is true, hands the root display
// list of its frame to GfxDebuggerDebugDisplayList, then keeps handing that
// same list to the window while GfxDebuggerIsDebugging is true (break points
// name commands by address). Without an active debugger they do nothing or
// answer false.

// Asks for debugging (as the debugger window's "Debug" button does).
QNZ_C_API void GfxDebuggerRequestDebugging(void);
QNZ_C_API bool GfxDebuggerIsDebuggingRequested(void);
QNZ_C_API bool GfxDebuggerIsDebugging(void);
// Captures the root list: the next frame stops before its first command.
QNZ_C_API void GfxDebuggerDebugDisplayList(Gfx* dl);
