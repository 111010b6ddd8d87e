#include "SampleDebugger.h"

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
        mWindow = std::make_shared<QNZ::GfxDebuggerWindow>(kVisibilityVariable, kWindowName, ImVec2(720, 760));
    }
    gui->AddGuiWindow(mWindow);
}

Gfx* SampleDebugger::ListToDraw(std::vector<Gfx>& frameList) {
    if (GfxDebuggerIsDebuggingRequested()) {
        mCaptured = frameList;
        GfxDebuggerDebugDisplayList(mCaptured.data());
    }
    if (GfxDebuggerIsDebugging() && !mCaptured.empty()) {
        return mCaptured.data();
    }
    return frameList.data();
}

} // namespace Sample
