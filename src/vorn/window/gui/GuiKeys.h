#pragma once

#include <cstdint>
#include <span>

// The GUI's key space: Dear ImGui's named keys as the GUI was designed
// against them (Tab = 512 to ReservedForModSuper = 666, each with the name
// that version's GetKeyName gives), and how each one is read from the Dear
// ImGui this runtime is built with, which has no such keys: keyboard keys
// from io.KeysDown indexed by SDL scancode (as its SDL back end fills it),
// mouse buttons and wheels from io, gamepad keys from SDL's game controllers
// sampled once per frame, the modifiers from io.KeyCtrl and its siblings.
// Console bindings and the GUI's hotkeys use these numbers.

namespace Vorn {

enum class GuiKeySource : uint8_t {
    Keyboard, // Code: an SDL scancode
    Mouse,    // Code: a mouse button 0 to 4
    Wheel,    // Code: 0 horizontal, 1 vertical
    Gamepad,  // Code: an SDL game-controller button
    Axis,     // Code: an SDL game-controller axis, Direction: -1 or +1
    Modifier, // Code: 0 Ctrl, 1 Shift, 2 Alt, 3 Super
};

struct GuiKeyInfo {
    int32_t Key;
    const char* Name;
    GuiKeySource Source;
    int16_t Code;
    int8_t Direction;
};

namespace GuiKey {
inline constexpr int32_t NamedKeyBegin = 512;
inline constexpr int32_t Tab = 512;
inline constexpr int32_t UpArrow = 515;
inline constexpr int32_t DownArrow = 516;
inline constexpr int32_t Escape = 526;
inline constexpr int32_t LeftCtrl = 527;
inline constexpr int32_t RightCtrl = 531;
inline constexpr int32_t A = 546;
inline constexpr int32_t R = A + ('R' - 'A');
inline constexpr int32_t F1 = 572;
inline constexpr int32_t GamepadStart = 632;
inline constexpr int32_t GamepadBack = 633;
inline constexpr int32_t MouseLeft = 656;
inline constexpr int32_t ReservedForModSuper = 666;
inline constexpr int32_t NamedKeyEnd = 667;
} // namespace GuiKey

// Every named key in ascending order, one entry per number from
// GuiKey::NamedKeyBegin to GuiKey::NamedKeyEnd - 1.
std::span<const GuiKeyInfo> GuiKeyTable();
// The entry of a key, null outside the named keys.
const GuiKeyInfo* FindGuiKey(int32_t key);
// The key's name, "" outside the named keys.
const char* GuiKeyName(int32_t key);

// Whether the key is held in the current Dear ImGui frame; false without a
// Dear ImGui context.
bool IsGuiKeyDown(int32_t key);
// Whether the key went down in this frame, or, with `repeat`, repeats at
// Dear ImGui's key-repeat delay and rate while held.
bool IsGuiKeyPressed(int32_t key, bool repeat = true);
// Reads the gamepad keys of the opened SDL game controllers (any of them
// holding a key counts) and advances their hold times by `deltaTime`
// seconds. The GUI calls it once per frame before Dear ImGui's new frame.
void SampleGamepadKeys(float deltaTime);

} // namespace Vorn
