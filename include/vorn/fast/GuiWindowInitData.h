#pragma once

#include <cstdint>

namespace Fast {

// The native handles a window backend hands to the GUI when the GUI starts.
// Kind 1: Win32 window with Direct3D 11 (window handle, immediate device
// context, device). Kind 2: SDL2 window with OpenGL (SDL window, SDL OpenGL
// context; no device). Kind 3 (SDL2 without a renderer back end) is
// understood by the GUI but produced by no backend.
struct GuiWindowInitData {
    void* Window;
    void* Context;
    void* Device;
    int32_t Kind;
};
static_assert(sizeof(GuiWindowInitData) == 32, "three pointers and the kind");

} // namespace Fast
