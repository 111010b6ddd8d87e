/*
 * Forwards two GUI queries to free functions of the namespace.
 */
#include "vorn/controller/controldevice/controller/RawPressCapture.h"

#include "vorn/ActiveContext.h"

namespace Vorn {

bool RawPressCapture::PointerOnEditorPopup() {
    return PointerOnGuiPopupBackground();
}

int32_t RawPressCapture::GuiFrameCount() {
    // Without the qualifier the member would call itself without end.
    return Vorn::GuiFrameCount();
}

} // namespace Vorn
