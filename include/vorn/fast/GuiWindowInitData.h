#pragma once

#include <cstdint>

namespace Fast {

// Which window and renderer the GUI is bound to; it picks Dear ImGui's back ends.
enum class GuiKind : int32_t {
    // No native window: no back end starts (headless tests and benchmarks).
    Headless = 0,
    // Win32 window with Direct3D 11 (window handle, immediate device context, device).
    Win32Dx11 = 1,
    // SDL2 window with OpenGL (SDL window, SDL OpenGL context; no device).
    SdlOpenGl = 2,
    // SDL2 without a renderer back end: understood by the GUI, produced by no backend.
    SdlOnly = 3,
};

// The native handles a window backend hands to the GUI when the GUI starts.
struct GuiWindowInitData {
    void* Window;
    void* Context;
    void* Device;
    GuiKind Kind;
};
static_assert(sizeof(GuiWindowInitData) == 32, "three pointers and the kind");

} // namespace Fast
