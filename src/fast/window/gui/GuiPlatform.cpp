/*
 * Picks the back end object for a GUI kind and holds the plain drawing of floating windows that
 * back ends can wrap.
 */
#include "fast/window/gui/GuiPlatform.h"

#include "fast/window/gui/GuiPlatformSdlOpenGl.h"
#include "fast/window/gui/GuiPlatformWin32Dx11.h"
#include "vorn/window/gui/ImGuiCompat.h"

namespace Fast {

std::unique_ptr<GuiPlatform> GuiPlatform::ForKind(const GuiWindowInitData& initData) {
    switch (initData.Kind) {
    case GuiKind::SdlOpenGl:
        return std::make_unique<GuiPlatformSdlOpenGl>(initData);
    case GuiKind::Win32Dx11:
        return MakeGuiPlatformWin32Dx11(initData);
    // These kinds get the base class itself, so callers hold a usable object whose Init methods
    // return false.
    case GuiKind::Headless:
    case GuiKind::SdlOnly:
        break;
    }
    return std::make_unique<GuiPlatform>();
}

void GuiPlatform::RenderFloatingWindows() {
    Vorn::ImGuiCompat::UpdateAndRenderPlatformWindows();
}

} // namespace Fast
