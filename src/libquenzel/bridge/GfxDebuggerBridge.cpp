/*
 * Passes debugger requests from C to the graphics debugger of the active window. The debugger is
 * looked up on each call, so without one the queries answer false and the requests do nothing.
 */
#include "vorn/bridge/GfxDebuggerBridge.h"

#include "vorn/ActiveContext.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/GfxDebugger.h"
#include "platform/crash/ExceptionFilter.h"

namespace Fast {

// The cast yields null both for no active window and for a window of another kind, so callers need
// just one null check.
std::shared_ptr<GfxDebugger> GetActiveGfxDebugger() {
    const auto window = std::dynamic_pointer_cast<Fast3dWindow>(Vorn::ActiveWindow());
    return window ? window->GetGfxDebugger() : nullptr;
}

} // namespace Fast

extern "C" {

void GfxDebuggerRequestDebugging(void) {
    Platform::PrepareThreadForCrashes();
    if (const auto debugger = Fast::GetActiveGfxDebugger()) {
        debugger->RequestDebugging();
    }
}

bool GfxDebuggerIsDebuggingRequested(void) {
    Platform::PrepareThreadForCrashes();
    const auto debugger = Fast::GetActiveGfxDebugger();
    return debugger && debugger->IsDebuggingRequested();
}

bool GfxDebuggerIsDebugging(void) {
    Platform::PrepareThreadForCrashes();
    const auto debugger = Fast::GetActiveGfxDebugger();
    return debugger && debugger->IsDebugging();
}

void GfxDebuggerDebugDisplayList(Gfx* dl) {
    Platform::PrepareThreadForCrashes();
    if (const auto debugger = Fast::GetActiveGfxDebugger()) {
        debugger->DebugDisplayList(dl);
    }
}

} // extern "C"
