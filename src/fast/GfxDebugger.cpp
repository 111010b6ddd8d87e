/*
 * Keeps the debugger's state: a pending request, whether debugging is on, the list under
 * inspection and one breakpoint path. Starting on a list consumes the request and resets the
 * breakpoint to that list alone.
 */
#include "vorn/fast/GfxDebugger.h"

namespace Fast {

void GfxDebugger::DebugDisplayList(F3DGfx* dl) {
    mDlist = dl;
    mIsDebugging = true;
    mIsDebuggingRequested = false;
    mBreakPoint = {dl};
}

void GfxDebugger::RequestDebugging() {
    mIsDebuggingRequested = true;
}

void GfxDebugger::ResumeGame() {
    mIsDebugging = false;
    mIsDebuggingRequested = false;
    mDlist = nullptr;
}

const F3DGfx* GfxDebugger::GetDisplayList() const {
    return mDlist;
}

const std::vector<const F3DGfx*>& GfxDebugger::GetBreakPoint() const {
    return mBreakPoint;
}

void GfxDebugger::SetBreakPoint(const std::vector<const F3DGfx*>& bp) {
    if (&bp != &mBreakPoint) {
        mBreakPoint = bp;
    }
}

bool GfxDebugger::HasBreakPoint(const std::vector<const F3DGfx*>& path) const {
    // The whole path must match; a shared prefix is not enough.
    return path == mBreakPoint;
}

} // namespace Fast
