/*
 * Adds the graphics debugger window to the runtime's GUI and picks the display list that the
 * window draws each frame. Register puts the window in only while the GUI has none of that name;
 * ListToDraw swaps in a kept copy of the frame's list while debugging runs.
 */
#include "SampleDebugger.h"

#include <cstdlib>
#include <cstring>

#include "vorn/Context.h"
#include "vorn/bridge/GfxDebuggerBridge.h"
#include "vorn/fast/GfxDebuggerWindow.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"

namespace Sample {

namespace {

constexpr char kWindowName[] = "GfxDebugger";
constexpr char kVisibilityVariable[] = "gOpenWindows.GfxDebugger";

} // namespace

void SampleDebugger::Register(Vorn::Context* context) {
    if (context == nullptr) {
        return;
    }
    const auto window = context->GetWindow();
    const auto gui = window ? window->GetGui() : nullptr;
    if (gui == nullptr || gui->GetGuiWindow(kWindowName) != nullptr) {
        return;
    }
    if (mWindow == nullptr) {
        // Shown from the start on request; a stored visibility wins either way.
        const char* knob = std::getenv("TOLVANE_SAMPLE_DEBUGGER");
        const bool visible = knob != nullptr && std::strcmp(knob, "1") == 0;
        mWindow = std::make_shared<QNZ::GfxDebuggerWindow>(kVisibilityVariable, visible, kWindowName, ImVec2(720, 760));
    }
    gui->AddGuiWindow(mWindow);
}

Gfx* SampleDebugger::ListToDraw(std::vector<Gfx>& frameList) {
    if (GfxDebuggerIsDebuggingRequested()) {
        // Copied before its address is handed over. The debugger's pointer into this copy holds
        // until the next request assigns a new list here.
        mCaptured = frameList;
        GfxDebuggerDebugDisplayList(mCaptured.data());
    }
    if (GfxDebuggerIsDebugging() && !mCaptured.empty()) {
        return mCaptured.data();
    }
    return frameList.data();
}

} // namespace Sample
