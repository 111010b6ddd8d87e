#pragma once

#include <memory>

#include "fast/window/gui/GuiPlatform.h"

namespace Fast {

// Dear ImGui's Win32 and DirectX 11 back ends on the window and its Direct3D
// device. Built on Windows only; elsewhere the kind starts no back end.
std::unique_ptr<GuiPlatform> MakeGuiPlatformWin32Dx11(const GuiWindowInitData& initData);

} // namespace Fast
