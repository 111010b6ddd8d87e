#pragma once

#include <cstdint>

union SDL_Event;

namespace Sample {

// What the runtime's SDL2 window back end will do with keys and mouse
// buttons, until it exists: key events go to the active context's control
// deck as PC scancodes of set 1 (0x100 added for extended keys), the codes
// the saved keyboard mappings hold; mouse buttons as 0 left to 4 forward; a
// lost focus releases every key. Other events are left alone.
void ForwardInputEvent(const SDL_Event& event);

// The set-1 scancode of an SDL scancode; 0 for a key without one.
int32_t TranslateScancode(int32_t sdlScancode);

} // namespace Sample
