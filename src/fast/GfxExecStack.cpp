/*
 * Keeps the position of every display list being run, one slot per list, so that a call can resume
 * its caller and a branch can replace the list that made it. A branched-away list leaves a null
 * slot, which ret removes together with the list that replaced it. List ends and microcode
 * switches are recorded by stack depth, so they expire as the stack shrinks.
 */
#include "vorn/fast/GfxExecStack.h"

#include "vorn/fast/GfxCommands.h"

namespace Fast {

GfxExecStack g_exec_stack;

namespace {

// Undoes the switches made by lists deeper than `depth`: the outermost one's
// replaced microcode is the one in force before them all.
void UndoUcodeSwitches(std::vector<GfxExecStack::UcodeSwitch>& switches, size_t depth) {
    bool undo = false;
    UcodeHandlers restored = ucode_f3dex2;
    while (!switches.empty() && switches.back().depth > depth) {
        restored = switches.back().replaced;
        undo = true;
        switches.pop_back();
    }
    if (undo) {
        gfx_set_target_ucode(restored);
    }
}

} // namespace

void GfxExecStack::start(F3DGfx* dlist) {
    UndoUcodeSwitches(ucodeSwitches, 0);
    resourceCommands = 0;
    resourceWork = 0;
    resourceWorkBudget = kMaxResourceWorkPerFrame;
    resourceCommandStartWork = 0;
    chargingResourceCommand = false;
    handedOverProgramWork = 0;
    resourceCommandStartLoads = Vorn::LoadWork{};
    cmd_stack.clear();
    gfx_path.clear();
    cmd_stack.push_back(dlist);
    markers = 0;
    disp_stack.clear();
    disp_dropped = 0;
    extents.clear();
    executing = nullptr;
}

// Open markers are not cleared here, so getDisp still shows them until the next start.
void GfxExecStack::stop() {
    UndoUcodeSwitches(ucodeSwitches, 0);
    cmd_stack.clear();
    markers = 0;
    gfx_path.clear();
    extents.clear();
    executing = nullptr;
}

F3DGfx*& GfxExecStack::currCmd() {
    return cmd_stack.back();
}

void GfxExecStack::call(F3DGfx* caller, F3DGfx* target, const F3DGfx* end) {
    cmd_stack.push_back(target);
    gfx_path.push_back(caller);
    if (end != nullptr) {
        extents.push_back({cmd_stack.size(), end});
    }
}

void GfxExecStack::branch(F3DGfx* caller, const F3DGfx* end) {
    // The handler must already have written the target into the top slot. A branch at depth 2
    // leaves null there and runs the target at depth 3.
    F3DGfx* target = cmd_stack.back();
    cmd_stack.pop_back();
    cmd_stack.push_back(nullptr);
    markers++;
    cmd_stack.push_back(target);
    gfx_path.push_back(caller);
    if (end != nullptr) {
        extents.push_back({cmd_stack.size(), end});
    }
}

const F3DGfx* GfxExecStack::topEnd() const {
    // A list entered without an end has no extent of its own, so the last one may belong to a
    // shallower list.
    if (extents.empty() || extents.back().depth != cmd_stack.size()) {
        return nullptr;
    }
    return extents.back().end;
}

void GfxExecStack::forgetTopEnd() {
    if (topEnd() != nullptr) {
        extents.pop_back();
    }
}

F3DGfx* GfxExecStack::ret() {
    F3DGfx* top = cmd_stack.back();
    cmd_stack.pop_back();
    if (!gfx_path.empty()) {
        gfx_path.pop_back();
    }
    // With a caller at depth 1, null at 2 and the target at 3, one return goes straight back to
    // depth 1.
    while (!cmd_stack.empty() && cmd_stack.back() == nullptr) {
        cmd_stack.pop_back();
        markers--;
        if (!gfx_path.empty()) {
            gfx_path.pop_back();
        }
    }
    // A list left by a branch keeps its extent under the null marker until
    // the marker goes.
    while (!extents.empty() && extents.back().depth > cmd_stack.size()) {
        extents.pop_back();
    }
    UndoUcodeSwitches(ucodeSwitches, cmd_stack.size());
    return top;
}

void GfxExecStack::switchUcodeInResource(UcodeHandlers current) {
    const size_t depth = cmd_stack.size();
    // Only a depth's first switch is recorded, since its replaced microcode is the one to restore.
    if (ucodeSwitches.empty() || ucodeSwitches.back().depth != depth) {
        ucodeSwitches.push_back({depth, current});
    }
}

void GfxExecStack::openDisp(const char* file, int32_t line) {
    if (!FrameStoreHasRoom(FrameStore::OpenMarkers, disp_stack.size())) {
        disp_dropped++;
        return;
    }
    disp_stack.push_back({file, line});
}

void GfxExecStack::closeDisp() {
    // Dropped opens are newer than the kept ones, so closes use them up first. Otherwise the
    // caller must check that a marker is open.
    if (disp_dropped > 0) {
        disp_dropped--;
        return;
    }
    disp_stack.pop_back();
}

const std::vector<GfxExecStack::CodeDisp>& GfxExecStack::getDisp() const {
    return disp_stack;
}

} // namespace Fast
