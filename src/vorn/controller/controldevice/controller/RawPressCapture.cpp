#include "vorn/controller/controldevice/controller/RawPressCapture.h"

#include <imgui.h>

#include "vorn/ActiveContext.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"

namespace Vorn {

bool RawPressCapture::PointerOnEditorPopup() {
    const auto window = ActiveWindow();
    const auto gui = window ? window->GetGui() : nullptr;
    return gui && !gui->IsMouseOverAnyGuiItem() && gui->IsMouseOverActivePopup();
}

int32_t RawPressCapture::GuiFrameCount() {
    return ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : 0;
}

} // namespace Vorn
