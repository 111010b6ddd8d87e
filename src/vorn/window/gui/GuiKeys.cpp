/*
 * Maps the GUI's key numbers to input sources and answers whether a key is down or was just
 * pressed. The rows are turned at compile time into a table where a key's position is its number
 * minus 512, so a lookup is a range check and an index. The down and pressed queries look up the
 * entry and branch on its source. Keyboard, mouse, wheel and modifier state comes from Dear ImGui,
 * while gamepad keys come from hold times that SampleGamepadKeys stores. That sampling has to run
 * in each frame before the queries, or they answer from an older frame.
 */
#include "vorn/window/gui/GuiKeys.h"

#include <array>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace Vorn {

namespace {

// One source row of the table. It holds no key number because its position supplies it, so
// inserting, removing or moving a row renumbers the rows after it. Code is a plain int since the
// rows mix enumerators of several SDL enums with small indices; Direction is 0 except for axis
// rows.
struct GuiKeyRow {
    const char* Name;
    GuiKeySource Source;
    int Code;
    int Direction;
};

// In key order from Tab (512); the names are those Dear ImGui gives its named keys.
constexpr GuiKeyRow kGuiKeyRows[] = {
    {"Tab", GuiKeySource::Keyboard, SDL_SCANCODE_TAB, 0},
    {"LeftArrow", GuiKeySource::Keyboard, SDL_SCANCODE_LEFT, 0},
    {"RightArrow", GuiKeySource::Keyboard, SDL_SCANCODE_RIGHT, 0},
    {"UpArrow", GuiKeySource::Keyboard, SDL_SCANCODE_UP, 0},
    {"DownArrow", GuiKeySource::Keyboard, SDL_SCANCODE_DOWN, 0},
    {"PageUp", GuiKeySource::Keyboard, SDL_SCANCODE_PAGEUP, 0},
    {"PageDown", GuiKeySource::Keyboard, SDL_SCANCODE_PAGEDOWN, 0},
    {"Home", GuiKeySource::Keyboard, SDL_SCANCODE_HOME, 0},
    {"End", GuiKeySource::Keyboard, SDL_SCANCODE_END, 0},
    {"Insert", GuiKeySource::Keyboard, SDL_SCANCODE_INSERT, 0},
    {"Delete", GuiKeySource::Keyboard, SDL_SCANCODE_DELETE, 0},
    {"Backspace", GuiKeySource::Keyboard, SDL_SCANCODE_BACKSPACE, 0},
    {"Space", GuiKeySource::Keyboard, SDL_SCANCODE_SPACE, 0},
    {"Enter", GuiKeySource::Keyboard, SDL_SCANCODE_RETURN, 0},
    {"Escape", GuiKeySource::Keyboard, SDL_SCANCODE_ESCAPE, 0},
    {"LeftCtrl", GuiKeySource::Keyboard, SDL_SCANCODE_LCTRL, 0},
    {"LeftShift", GuiKeySource::Keyboard, SDL_SCANCODE_LSHIFT, 0},
    {"LeftAlt", GuiKeySource::Keyboard, SDL_SCANCODE_LALT, 0},
    {"LeftSuper", GuiKeySource::Keyboard, SDL_SCANCODE_LGUI, 0},
    {"RightCtrl", GuiKeySource::Keyboard, SDL_SCANCODE_RCTRL, 0},
    {"RightShift", GuiKeySource::Keyboard, SDL_SCANCODE_RSHIFT, 0},
    {"RightAlt", GuiKeySource::Keyboard, SDL_SCANCODE_RALT, 0},
    {"RightSuper", GuiKeySource::Keyboard, SDL_SCANCODE_RGUI, 0},
    {"Menu", GuiKeySource::Keyboard, SDL_SCANCODE_APPLICATION, 0},
    {"0", GuiKeySource::Keyboard, SDL_SCANCODE_0, 0},
    {"1", GuiKeySource::Keyboard, SDL_SCANCODE_1, 0},
    {"2", GuiKeySource::Keyboard, SDL_SCANCODE_2, 0},
    {"3", GuiKeySource::Keyboard, SDL_SCANCODE_3, 0},
    {"4", GuiKeySource::Keyboard, SDL_SCANCODE_4, 0},
    {"5", GuiKeySource::Keyboard, SDL_SCANCODE_5, 0},
    {"6", GuiKeySource::Keyboard, SDL_SCANCODE_6, 0},
    {"7", GuiKeySource::Keyboard, SDL_SCANCODE_7, 0},
    {"8", GuiKeySource::Keyboard, SDL_SCANCODE_8, 0},
    {"9", GuiKeySource::Keyboard, SDL_SCANCODE_9, 0},
    {"A", GuiKeySource::Keyboard, SDL_SCANCODE_A, 0},
    {"B", GuiKeySource::Keyboard, SDL_SCANCODE_B, 0},
    {"C", GuiKeySource::Keyboard, SDL_SCANCODE_C, 0},
    {"D", GuiKeySource::Keyboard, SDL_SCANCODE_D, 0},
    {"E", GuiKeySource::Keyboard, SDL_SCANCODE_E, 0},
    {"F", GuiKeySource::Keyboard, SDL_SCANCODE_F, 0},
    {"G", GuiKeySource::Keyboard, SDL_SCANCODE_G, 0},
    {"H", GuiKeySource::Keyboard, SDL_SCANCODE_H, 0},
    {"I", GuiKeySource::Keyboard, SDL_SCANCODE_I, 0},
    {"J", GuiKeySource::Keyboard, SDL_SCANCODE_J, 0},
    {"K", GuiKeySource::Keyboard, SDL_SCANCODE_K, 0},
    {"L", GuiKeySource::Keyboard, SDL_SCANCODE_L, 0},
    {"M", GuiKeySource::Keyboard, SDL_SCANCODE_M, 0},
    {"N", GuiKeySource::Keyboard, SDL_SCANCODE_N, 0},
    {"O", GuiKeySource::Keyboard, SDL_SCANCODE_O, 0},
    {"P", GuiKeySource::Keyboard, SDL_SCANCODE_P, 0},
    {"Q", GuiKeySource::Keyboard, SDL_SCANCODE_Q, 0},
    {"R", GuiKeySource::Keyboard, SDL_SCANCODE_R, 0},
    {"S", GuiKeySource::Keyboard, SDL_SCANCODE_S, 0},
    {"T", GuiKeySource::Keyboard, SDL_SCANCODE_T, 0},
    {"U", GuiKeySource::Keyboard, SDL_SCANCODE_U, 0},
    {"V", GuiKeySource::Keyboard, SDL_SCANCODE_V, 0},
    {"W", GuiKeySource::Keyboard, SDL_SCANCODE_W, 0},
    {"X", GuiKeySource::Keyboard, SDL_SCANCODE_X, 0},
    {"Y", GuiKeySource::Keyboard, SDL_SCANCODE_Y, 0},
    {"Z", GuiKeySource::Keyboard, SDL_SCANCODE_Z, 0},
    {"F1", GuiKeySource::Keyboard, SDL_SCANCODE_F1, 0},
    {"F2", GuiKeySource::Keyboard, SDL_SCANCODE_F2, 0},
    {"F3", GuiKeySource::Keyboard, SDL_SCANCODE_F3, 0},
    {"F4", GuiKeySource::Keyboard, SDL_SCANCODE_F4, 0},
    {"F5", GuiKeySource::Keyboard, SDL_SCANCODE_F5, 0},
    {"F6", GuiKeySource::Keyboard, SDL_SCANCODE_F6, 0},
    {"F7", GuiKeySource::Keyboard, SDL_SCANCODE_F7, 0},
    {"F8", GuiKeySource::Keyboard, SDL_SCANCODE_F8, 0},
    {"F9", GuiKeySource::Keyboard, SDL_SCANCODE_F9, 0},
    {"F10", GuiKeySource::Keyboard, SDL_SCANCODE_F10, 0},
    {"F11", GuiKeySource::Keyboard, SDL_SCANCODE_F11, 0},
    {"F12", GuiKeySource::Keyboard, SDL_SCANCODE_F12, 0},
    {"F13", GuiKeySource::Keyboard, SDL_SCANCODE_F13, 0},
    {"F14", GuiKeySource::Keyboard, SDL_SCANCODE_F14, 0},
    {"F15", GuiKeySource::Keyboard, SDL_SCANCODE_F15, 0},
    {"F16", GuiKeySource::Keyboard, SDL_SCANCODE_F16, 0},
    {"F17", GuiKeySource::Keyboard, SDL_SCANCODE_F17, 0},
    {"F18", GuiKeySource::Keyboard, SDL_SCANCODE_F18, 0},
    {"F19", GuiKeySource::Keyboard, SDL_SCANCODE_F19, 0},
    {"F20", GuiKeySource::Keyboard, SDL_SCANCODE_F20, 0},
    {"F21", GuiKeySource::Keyboard, SDL_SCANCODE_F21, 0},
    {"F22", GuiKeySource::Keyboard, SDL_SCANCODE_F22, 0},
    {"F23", GuiKeySource::Keyboard, SDL_SCANCODE_F23, 0},
    {"F24", GuiKeySource::Keyboard, SDL_SCANCODE_F24, 0},
    {"Apostrophe", GuiKeySource::Keyboard, SDL_SCANCODE_APOSTROPHE, 0},
    {"Comma", GuiKeySource::Keyboard, SDL_SCANCODE_COMMA, 0},
    {"Minus", GuiKeySource::Keyboard, SDL_SCANCODE_MINUS, 0},
    {"Period", GuiKeySource::Keyboard, SDL_SCANCODE_PERIOD, 0},
    {"Slash", GuiKeySource::Keyboard, SDL_SCANCODE_SLASH, 0},
    {"Semicolon", GuiKeySource::Keyboard, SDL_SCANCODE_SEMICOLON, 0},
    {"Equal", GuiKeySource::Keyboard, SDL_SCANCODE_EQUALS, 0},
    {"LeftBracket", GuiKeySource::Keyboard, SDL_SCANCODE_LEFTBRACKET, 0},
    {"Backslash", GuiKeySource::Keyboard, SDL_SCANCODE_BACKSLASH, 0},
    {"RightBracket", GuiKeySource::Keyboard, SDL_SCANCODE_RIGHTBRACKET, 0},
    {"GraveAccent", GuiKeySource::Keyboard, SDL_SCANCODE_GRAVE, 0},
    {"CapsLock", GuiKeySource::Keyboard, SDL_SCANCODE_CAPSLOCK, 0},
    {"ScrollLock", GuiKeySource::Keyboard, SDL_SCANCODE_SCROLLLOCK, 0},
    {"NumLock", GuiKeySource::Keyboard, SDL_SCANCODE_NUMLOCKCLEAR, 0},
    {"PrintScreen", GuiKeySource::Keyboard, SDL_SCANCODE_PRINTSCREEN, 0},
    {"Pause", GuiKeySource::Keyboard, SDL_SCANCODE_PAUSE, 0},
    {"Keypad0", GuiKeySource::Keyboard, SDL_SCANCODE_KP_0, 0},
    {"Keypad1", GuiKeySource::Keyboard, SDL_SCANCODE_KP_1, 0},
    {"Keypad2", GuiKeySource::Keyboard, SDL_SCANCODE_KP_2, 0},
    {"Keypad3", GuiKeySource::Keyboard, SDL_SCANCODE_KP_3, 0},
    {"Keypad4", GuiKeySource::Keyboard, SDL_SCANCODE_KP_4, 0},
    {"Keypad5", GuiKeySource::Keyboard, SDL_SCANCODE_KP_5, 0},
    {"Keypad6", GuiKeySource::Keyboard, SDL_SCANCODE_KP_6, 0},
    {"Keypad7", GuiKeySource::Keyboard, SDL_SCANCODE_KP_7, 0},
    {"Keypad8", GuiKeySource::Keyboard, SDL_SCANCODE_KP_8, 0},
    {"Keypad9", GuiKeySource::Keyboard, SDL_SCANCODE_KP_9, 0},
    {"KeypadDecimal", GuiKeySource::Keyboard, SDL_SCANCODE_KP_PERIOD, 0},
    {"KeypadDivide", GuiKeySource::Keyboard, SDL_SCANCODE_KP_DIVIDE, 0},
    {"KeypadMultiply", GuiKeySource::Keyboard, SDL_SCANCODE_KP_MULTIPLY, 0},
    {"KeypadSubtract", GuiKeySource::Keyboard, SDL_SCANCODE_KP_MINUS, 0},
    {"KeypadAdd", GuiKeySource::Keyboard, SDL_SCANCODE_KP_PLUS, 0},
    {"KeypadEnter", GuiKeySource::Keyboard, SDL_SCANCODE_KP_ENTER, 0},
    {"KeypadEqual", GuiKeySource::Keyboard, SDL_SCANCODE_KP_EQUALS, 0},
    {"AppBack", GuiKeySource::Keyboard, SDL_SCANCODE_AC_BACK, 0},
    {"AppForward", GuiKeySource::Keyboard, SDL_SCANCODE_AC_FORWARD, 0},
    {"Oem102", GuiKeySource::Keyboard, SDL_SCANCODE_NONUSBACKSLASH, 0},
    {"GamepadStart", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_START, 0},
    {"GamepadBack", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_BACK, 0},
    {"GamepadFaceLeft", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_X, 0},
    {"GamepadFaceRight", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_B, 0},
    {"GamepadFaceUp", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_Y, 0},
    {"GamepadFaceDown", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_A, 0},
    {"GamepadDpadLeft", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0},
    {"GamepadDpadRight", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0},
    {"GamepadDpadUp", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_DPAD_UP, 0},
    {"GamepadDpadDown", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0},
    {"GamepadL1", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0},
    {"GamepadR1", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0},
    {"GamepadL2", GuiKeySource::Axis, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1},
    {"GamepadR2", GuiKeySource::Axis, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1},
    {"GamepadL3", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_LEFTSTICK, 0},
    {"GamepadR3", GuiKeySource::Gamepad, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0},
    {"GamepadLStickLeft", GuiKeySource::Axis, SDL_CONTROLLER_AXIS_LEFTX, -1},
    {"GamepadLStickRight", GuiKeySource::Axis, SDL_CONTROLLER_AXIS_LEFTX, 1},
    {"GamepadLStickUp", GuiKeySource::Axis, SDL_CONTROLLER_AXIS_LEFTY, -1},
    {"GamepadLStickDown", GuiKeySource::Axis, SDL_CONTROLLER_AXIS_LEFTY, 1},
    {"GamepadRStickLeft", GuiKeySource::Axis, SDL_CONTROLLER_AXIS_RIGHTX, -1},
    {"GamepadRStickRight", GuiKeySource::Axis, SDL_CONTROLLER_AXIS_RIGHTX, 1},
    {"GamepadRStickUp", GuiKeySource::Axis, SDL_CONTROLLER_AXIS_RIGHTY, -1},
    {"GamepadRStickDown", GuiKeySource::Axis, SDL_CONTROLLER_AXIS_RIGHTY, 1},
    {"MouseLeft", GuiKeySource::Mouse, 0, 0},
    {"MouseRight", GuiKeySource::Mouse, 1, 0},
    {"MouseMiddle", GuiKeySource::Mouse, 2, 0},
    {"MouseX1", GuiKeySource::Mouse, 3, 0},
    {"MouseX2", GuiKeySource::Mouse, 4, 0},
    {"MouseWheelX", GuiKeySource::Wheel, 0, 0},
    {"MouseWheelY", GuiKeySource::Wheel, 1, 0},
    {"ModCtrl", GuiKeySource::Modifier, 0, 0},
    {"ModShift", GuiKeySource::Modifier, 1, 0},
    {"ModAlt", GuiKeySource::Modifier, 2, 0},
    {"ModSuper", GuiKeySource::Modifier, 3, 0},
};

constexpr size_t kGuiKeyCount = std::size(kGuiKeyRows);
// Ties the number of rows to the key range: 512 + 155 rows = 667. A row added or dropped without
// moving NamedKeyEnd stops the build instead of letting FindGuiKey index past the table.
static_assert(GuiKey::NamedKeyBegin + static_cast<int32_t>(kGuiKeyCount) == GuiKey::NamedKeyEnd);

// Runs at compile time, so the table is ready before any code can ask for a key. Row i becomes key
// 512 + i; row 14, for example, is Escape, 526.
constexpr std::array<GuiKeyInfo, kGuiKeyCount> BuildGuiKeyTable() {
    std::array<GuiKeyInfo, kGuiKeyCount> table{};
    for (size_t i = 0; i < kGuiKeyCount; i++) {
        const GuiKeyRow& row = kGuiKeyRows[i];
        // The casts are needed because brace initialization refuses to narrow an int that is not a
        // constant expression. The codes and directions listed above fit the smaller types.
        table[i] = GuiKeyInfo{GuiKey::NamedKeyBegin + static_cast<int32_t>(i), row.Name, row.Source,
                              static_cast<int16_t>(row.Code), static_cast<int8_t>(row.Direction)};
    }
    return table;
}

constexpr std::array<GuiKeyInfo, kGuiKeyCount> kGuiKeyTable = BuildGuiKeyTable();
// The row count alone would not notice two swapped rows, so these checks pin a few landmarks
// across the table to their named constants. Rows between the landmarks are not checked, so their
// order needs care when editing.
static_assert(kGuiKeyTable[GuiKey::Escape - GuiKey::NamedKeyBegin].Code == SDL_SCANCODE_ESCAPE);
static_assert(kGuiKeyTable[GuiKey::R - GuiKey::NamedKeyBegin].Code == SDL_SCANCODE_R);
static_assert(kGuiKeyTable[GuiKey::F1 - GuiKey::NamedKeyBegin].Code == SDL_SCANCODE_F1);
static_assert(kGuiKeyTable[GuiKey::RightCtrl - GuiKey::NamedKeyBegin].Code == SDL_SCANCODE_RCTRL);
static_assert(kGuiKeyTable[GuiKey::GamepadBack - GuiKey::NamedKeyBegin].Code == SDL_CONTROLLER_BUTTON_BACK);
static_assert(kGuiKeyTable[GuiKey::MouseLeft - GuiKey::NamedKeyBegin].Source == GuiKeySource::Mouse);

// Past this deflection (of 32767) a stick direction or a trigger counts as held.
constexpr int kGamepadAxisThreshold = 8000;
// Table index of the first gamepad key: 632 - 512 = 120.
constexpr size_t kGamepadKeyFirst = GuiKey::GamepadStart - GuiKey::NamedKeyBegin;
// GamepadStart (632) up to the key before MouseLeft (656), which is 656 - 632 = 24 keys. These
// rows must stay contiguous, because the hold times are indexed by distance from GamepadStart. No
// assertion ties this number to the table, so change it together with the gamepad rows.
constexpr size_t kGamepadKeyCount = 24;

// The gamepad keys' hold times in seconds, as Dear ImGui keeps its own
// keys': -1 while up, 0 in the frame a key went down. Frame thread only.
struct GamepadKeyTimes {
    std::array<float, kGamepadKeyCount> Duration;
    // The value Duration had one sample earlier. The pair marks the time span of the last frame,
    // which the repeat calculation needs.
    std::array<float, kGamepadKeyCount> PreviousDuration;
    GamepadKeyTimes() {
        // Zero would mean that a key went down in this frame, so zero-filled arrays would report
        // every gamepad key as pressed before the first sample.
        Duration.fill(-1.0f);
        PreviousDuration.fill(-1.0f);
    }
};

// The one set of hold times, built on first use and shared by the sampler and both queries.
GamepadKeyTimes& GamepadTimes() {
    static GamepadKeyTimes times;
    return times;
}

// Reads the live state of one gamepad or axis entry across the connected controllers and stops at
// the first one that holds it. Other sources must not be passed in, since whatever is not a button
// is read as an axis.
bool GamepadKeyHeld(const GuiKeyInfo& info) {
    // Without SDL's controller subsystem the keys count as up, which also ends a hold that was
    // running when the subsystem shut down.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) {
        return false;
    }
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; index++) {
        // Joysticks for which SDL has no controller mapping are passed over, as the codes in the
        // table are controller buttons and axes.
        if (!SDL_IsGameController(index)) {
            continue;
        }
        // Only controllers someone opened (the control deck's devices): the
        // GUI never opens one itself.
        SDL_GameController* controller = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
        if (controller == nullptr) {
            continue;
        }
        if (info.Source == GuiKeySource::Gamepad) {
            if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(info.Code)) != 0) {
                return true;
            }
        } else {
            const int value = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(info.Code));
            // Multiplying by the direction lets one comparison serve both halves of an axis. A
            // left stick at -12000 gives 12000 for direction -1, which is held, and -12000 for
            // direction +1, which is not. A value of exactly 8000 does not count yet.
            if (value * info.Direction > kGamepadAxisThreshold) {
                return true;
            }
        }
    }
    return false;
}

// Decides from two successive hold times whether a key counts as pressed in this frame, following
// the convention of Dear ImGui's own keys. A key that is up has -1, which fails both tests below.
bool PressedFromDurations(float previous, float current, bool repeat) {
    // The exact comparison works because the sampler assigns 0.0f itself when a key goes down,
    // rather than computing it.
    if (current == 0.0f) {
        return true;
    }
    const ImGuiIO& io = ImGui::GetIO();
    // True when a repeat falls between the previous and the current hold time. With a delay of
    // 0.25 s and a rate of 0.05 s, going from 0.29 to 0.31 crosses the repeat at 0.30 and counts,
    // while 0.31 to 0.33 crosses none.
    return repeat && current > io.KeyRepeatDelay &&
           ImGui::CalcTypematicRepeatAmount(previous, current, io.KeyRepeatDelay, io.KeyRepeatRate) > 0;
}

} // namespace

// The span views a constant with static storage, so it stays valid for the whole run and callers
// need not copy it.
std::span<const GuiKeyInfo> GuiKeyTable() {
    return kGuiKeyTable;
}

// The upper bound is exclusive: 666 gives the last entry, 667 and 511 give null. The pointer
// refers to the static table, so callers may keep it and must not free it.
const GuiKeyInfo* FindGuiKey(int32_t key) {
    if (key < GuiKey::NamedKeyBegin || key >= GuiKey::NamedKeyEnd) {
        return nullptr;
    }
    // The range check above keeps the difference from being negative, so the cast to an unsigned
    // index cannot wrap.
    return &kGuiKeyTable[static_cast<size_t>(key - GuiKey::NamedKeyBegin)];
}

// The result is a string literal in either case, so it is never null and never needs freeing.
const char* GuiKeyName(int32_t key) {
    const GuiKeyInfo* info = FindGuiKey(key);
    return info != nullptr ? info->Name : "";
}

// Advances the state of each gamepad key by one frame. With a deltaTime of 0.016, a key that is
// pressed and kept down goes from -1 to 0, then 0.016, then 0.032, and returns to -1 in the first
// sample that finds it up. Calling it twice in a frame would move a fresh press past 0 before a
// query could see it.
void SampleGamepadKeys(float deltaTime) {
    GamepadKeyTimes& times = GamepadTimes();
    for (size_t i = 0; i < kGamepadKeyCount; i++) {
        const bool held = GamepadKeyHeld(kGuiKeyTable[kGamepadKeyFirst + i]);
        // Saved before Duration changes; afterwards both would hold the same value and no repeat
        // could be found between them.
        times.PreviousDuration[i] = times.Duration[i];
        if (!held) {
            times.Duration[i] = -1.0f;
        } else {
            // A negative time means the key was up at the last sample, so the hold starts at 0 and
            // deltaTime is added from the next sample on.
            times.Duration[i] = times.Duration[i] < 0.0f ? 0.0f : times.Duration[i] + deltaTime;
        }
    }
}

bool IsGuiKeyDown(int32_t key) {
    const GuiKeyInfo* info = FindGuiKey(key);
    // The context is checked before GetIO, which may not be called without one. This makes gamepad
    // keys report false as well, although their times do not depend on Dear ImGui.
    if (info == nullptr || ImGui::GetCurrentContext() == nullptr) {
        return false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    switch (info->Source) {
    case GuiKeySource::Keyboard:
        // The SDL scancode goes in directly because it is the index this Dear ImGui uses for its
        // key array.
        return ImGui::IsKeyDown(info->Code);
    case GuiKeySource::Mouse:
        return ImGui::IsMouseDown(info->Code);
    case GuiKeySource::Wheel:
        // A wheel has no held state, so it counts as down in a frame in which it moved, in either
        // direction.
        return (info->Code == 0 ? io.MouseWheelH : io.MouseWheel) != 0.0f;
    case GuiKeySource::Gamepad:
    case GuiKeySource::Axis:
        // Answers from the last sample, not from the device. Zero is included so that a key is
        // already down in the frame it is pressed; GamepadL2, for example, is 644 and reads index
        // 12.
        return GamepadTimes().Duration[static_cast<size_t>(key - GuiKey::GamepadStart)] >= 0.0f;
    case GuiKeySource::Modifier: {
        // The order must match the modifier codes in the table: 0 Ctrl, 1 Shift, 2 Alt, 3 Super.
        const bool mods[] = {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};
        return mods[info->Code];
    }
    }
    return false;
}

// Uses the same lookup and sources as IsGuiKeyDown but reports the moment of pressing, plus
// repeats if asked for. Unknown keys and a missing context give false.
bool IsGuiKeyPressed(int32_t key, bool repeat) {
    const GuiKeyInfo* info = FindGuiKey(key);
    if (info == nullptr || ImGui::GetCurrentContext() == nullptr) {
        return false;
    }
    switch (info->Source) {
    case GuiKeySource::Keyboard:
        return ImGui::IsKeyPressed(info->Code, repeat);
    case GuiKeySource::Mouse:
        return ImGui::IsMouseClicked(info->Code, repeat);
    case GuiKeySource::Wheel:
        // Movement has no press time to compare, so each frame with wheel movement counts as a
        // press and repeat makes no difference.
        return IsGuiKeyDown(key);
    case GuiKeySource::Gamepad:
    case GuiKeySource::Axis: {
        const size_t i = static_cast<size_t>(key - GuiKey::GamepadStart);
        // Both times come from the same sample, so the answer stays the same however often it is
        // asked within a frame.
        return PressedFromDurations(GamepadTimes().PreviousDuration[i], GamepadTimes().Duration[i], repeat);
    }
    case GuiKeySource::Modifier: {
        // Either side's key.
        static constexpr SDL_Scancode kSides[][2] = {{SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL},
                                                     {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT},
                                                     {SDL_SCANCODE_LALT, SDL_SCANCODE_RALT},
                                                     {SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI}};
        // The io flags tell whether a modifier is held but not when it went down, so the two
        // physical keys are asked instead. Pressing the right key while the left is held therefore
        // counts as a new press.
        return ImGui::IsKeyPressed(kSides[info->Code][0], repeat) || ImGui::IsKeyPressed(kSides[info->Code][1], repeat);
    }
    }
    return false;
}

} // namespace Vorn
