#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "vorn/Export.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/MeteredRenderingAPI.h"
#include "vorn/resource/LoadWork.h"

namespace Fast {

// The call stack of the running display lists, process-wide (one list runs
// at a time). The graphics debugger reads its path; the source-location
// markers of a list are kept here for the debugger window.
class QNZ_API GfxExecStack {
public:
    // Lists open at once by calls (FrameLimits.h); lists left by branches
    // are counted apart (markers).
    static constexpr size_t kMaxDepth = kMaxNestedCalls;

    struct CodeDisp {
        const char* file;
        int32_t line;
    };

    // One slot per active list, the top being the next command of the
    // innermost one; a null slot marks a list that was left by a branch.
    // A deque: a handler keeps a reference to its own slot while it pushes
    // others above it.
    std::deque<F3DGfx*> cmd_stack;
    // One entry per nested list, outermost first: the command that entered it.
    std::vector<const F3DGfx*> gfx_path;
    // Null slots in cmd_stack: lists left by branches whose callers' lists
    // have not ended.
    size_t markers = 0;
    // Open source-location markers, innermost last.
    std::vector<CodeDisp> disp_stack;
    // Open markers not recorded at the store's limit, each closed before
    // a recorded one is.
    size_t disp_dropped = 0;
    // Lists whose extent is known (read from a resource), innermost last,
    // each with the stack depth of its slot: such a list ends where its
    // data ends even when it holds no end command.
    struct ListExtent {
        size_t depth;
        const F3DGfx* end;
    };
    std::vector<ListExtent> extents;
    // The command gfx_step is executing (the first of its span): where it
    // lies decides which addresses it may take (Interpreter::ResolveData).
    const F3DGfx* executing = nullptr;
    // Microcode switches made by commands of display-list resources, innermost
    // last, each with the stack depth of the list that made it and the
    // microcode it replaced. Such a switch lasts until that list returns or
    // the frame's lists are stopped: the game's own lists after it are
    // decoded with the microcode they were written for.
    struct UcodeSwitch {
        size_t depth;
        UcodeHandlers replaced;
    };
    std::vector<UcodeSwitch> ucodeSwitches;
    // Commands this frame executed that lie in display-list resources
    // (counted against kMaxResourceCommandsPerFrame by gfx_step).
    size_t resourceCommands = 0;
    // The renderer work they handed over so far, against the frame's budget
    // (ResourceWorkBudget of the game framebuffer's size), and the
    // interpreter's work count when gfx_step last started a step, if that
    // step's command lay in a resource.
    uint64_t resourceWork = 0;
    uint64_t resourceWorkBudget = kMaxResourceWorkPerFrame;
    uint64_t resourceCommandStartWork = 0;
    bool chargingResourceCommand = false;
    // The compilations of programs drawn as a list resource handed over to
    // the game's commands that were left to the game, at most a budget a
    // frame (gfx_step).
    uint64_t handedOverProgramWork = 0;
    // This thread's count of resource loads when that step started: what the
    // loads of the step's command read and parsed is charged to it.
    Vorn::LoadWork resourceCommandStartLoads;

    // Empties the stack and the path, pushes the root list and empties the
    // markers; a microcode switch a list resource left in force is undone.
    void start(F3DGfx* dlist);
    // Empties the stack and the path, undoing the switches of list
    // resources; the markers stay.
    void stop();
    // The list at the top slot, a display-list resource, switches from
    // `current`: recorded so that its return undoes it (its first switch only).
    void switchUcodeInResource(UcodeHandlers current);
    // Lists open, the root list among them (slots that are no markers).
    size_t lists() const { return cmd_stack.size() - markers; }
    // The top slot. The stack must not be empty.
    F3DGfx*& currCmd();
    // Enters `target`, coming back after `caller` when it ends; `end`, when
    // known, is one past the target's last command.
    void call(F3DGfx* caller, F3DGfx* target, const F3DGfx* end = nullptr);
    // After the handler stored the branch target in the top slot: leaves the
    // current list for good (a null marker takes its place) and enters the
    // target, whose end is `end` when known.
    void branch(F3DGfx* caller, const F3DGfx* end = nullptr);
    // One past the last command of the list at the top slot, or null when
    // that list's extent is not known.
    const F3DGfx* topEnd() const;
    // The list at the top slot was replaced by one whose extent is not known.
    void forgetTopEnd();
    // Pops the top with its path entry, then every null marker now on top
    // with one path entry each; returns the popped top.
    F3DGfx* ret();
    // Records an open marker, unless the store is full (FrameLimits.h).
    void openDisp(const char* file, int32_t line);
    // An open marker, recorded or not, awaits its close.
    bool hasOpenDisp() const { return !disp_stack.empty() || disp_dropped > 0; }
    // Closes the last open marker; there must be one.
    void closeDisp();
    const std::vector<CodeDisp>& getDisp() const;
};

QNZ_API extern GfxExecStack g_exec_stack;

} // namespace Fast
