#pragma once

#include <vector>

#include "vorn/Export.h"
#include "vorn/fast/F3DGfx.h"

namespace Fast {

// Stops one frame's display list in front of a chosen command. Shared by the
// window (which creates it), its interpreter (whose Run consults it before
// every command) and the debugger window (which moves the break point).
//
// A break-point path names one command by the route that reaches it: element
// 0 is a command of the root list, every further element a command of the
// list the element before it called or branched to, the last one the command
// to stop in front of. Commands are compared by address.
class QNZ_API GfxDebugger {
public:
    // Captures a root list: debugging on, request cleared, the break point
    // becomes the list's first command, so the next frame stops before
    // anything is drawn.
    void DebugDisplayList(F3DGfx* dl);
    void RequestDebugging();
    bool IsDebuggingRequested() const { return mIsDebuggingRequested; }
    // Asked before every command of a frame.
    bool IsDebugging() const { return mIsDebugging; }
    // Debugging and request off, no list; the break point stays.
    void ResumeGame();
    const F3DGfx* GetDisplayList() const;
    const std::vector<const F3DGfx*>& GetBreakPoint() const;
    void SetBreakPoint(const std::vector<const F3DGfx*>& bp);
    // The path equals the break point: same length, same pointers.
    bool HasBreakPoint(const std::vector<const F3DGfx*>& path) const;

private:
    bool mIsDebugging = false;
    bool mIsDebuggingRequested = false;
    const F3DGfx* mDlist = nullptr;
    std::vector<const F3DGfx*> mBreakPoint;
};

} // namespace Fast
