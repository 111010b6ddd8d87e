/*
 * Draws an engine's ImGui menu bar and turns a click on its transfer item into a flag for the
 * caller to collect. DrawElement sets that flag and TakeTransferRequest hands it out. The slider
 * writes straight to a console variable, while the Windows menu toggles GUI windows looked up by
 * name on each draw.
 */
#include "SampleMenuBar.h"

#include <imgui.h>

#include "vorn/Context.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"
#include "vorn/window/gui/GuiWindow.h"

#include "SampleWindows.h"

namespace Sample {

namespace {

constexpr const char* kMenuStripesVariable = "gSample.Stripes";

struct MenuWindow {
    const char* mLabel;
    const char* mName;
};

// In a fixed order, each always listed (greyed while its window is missing),
// so an item stays where the hand expects it.
constexpr MenuWindow kMenuWindows[] = {
    {"Console", SampleWindows::kConsole},
    {"Input Editor", SampleWindows::kInputEditor},
    {"Statistics", SampleWindows::kStats},
    {"Event Debugger", SampleWindows::kEventDebugger},
    {"Graphics Debugger", SampleWindows::kGfxDebugger},
};

} // namespace

// The key becomes part of the name given to the base class, so engines with different keys use
// different names: key "abc" gives "gOpenMenuBar.abc".
SampleMenuBar::SampleMenuBar(const EngineDescription& description)
    : Vorn::GuiMenuBar(std::string("gOpenMenuBar.") + description.mKey), mDescription(description) {}

// Reading clears the flag, so several clicks between two calls count as one request.
bool SampleMenuBar::TakeTransferRequest() {
    const bool requested = mTransferRequested;
    mTransferRequested = false;
    return requested;
}

void SampleMenuBar::DrawElement() {
    // ImGui wants EndMenuBar only after a BeginMenuBar that returned true, hence the early return.
    if (!ImGui::BeginMenuBar()) {
        return;
    }
    Vorn::Context* context = Vorn::Context::GetRawInstance();
    if (ImGui::BeginMenu(mDescription.mDisplayName)) {
        // ImGui only displays the "T"; it does not act on the key.
        if (ImGui::MenuItem("Ask for a transfer", "T")) {
            mTransferRequested = true;
        }
        if (const auto variables = context != nullptr ? context->GetConsoleVariables() : nullptr) {
            // Both patterns share this variable, and only the slider's label differs; 8 applies
            // while it is unset.
            int count = variables->GetInteger(kMenuStripesVariable, 8);
            if (ImGui::SliderInt(mDescription.mPattern == PatternKind::Stripes ? "Stripes" : "Cells", &count, 1, 64)) {
                variables->SetInteger(kMenuStripesVariable, count);
            }
        }
        ImGui::EndMenu();
    }
    const auto window = context != nullptr ? context->GetWindow() : nullptr;
    const auto gui = window ? window->GetGui() : nullptr;
    if (gui && ImGui::BeginMenu("Windows")) {
        for (const MenuWindow& item : kMenuWindows) {
            const auto guiWindow = gui->GetGuiWindow(item.mName);
            // A disabled item never reports a click, so the body cannot run with a null guiWindow.
            if (ImGui::MenuItem(item.mLabel, nullptr, guiWindow && guiWindow->IsVisible(), guiWindow != nullptr)) {
                guiWindow->ToggleVisibility();
            }
        }
        ImGui::EndMenu();
    }
    ImGui::TextDisabled("%s  frame %llu", mDescription.mShortName, mFrames);
    ImGui::EndMenuBar();
}

} // namespace Sample
