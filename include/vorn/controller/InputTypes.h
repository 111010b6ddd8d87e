#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "vorn/Export.h"

namespace Vorn {

enum StickIndex : int32_t { LEFT_STICK = 0, RIGHT_STICK = 1 };

enum Direction : int32_t { LEFT = 0, RIGHT = 1, UP = 2, DOWN = 3 };

enum MouseBtn : int32_t {
    MOUSE_BTN_LEFT = 0,
    MOUSE_BTN_MIDDLE = 1,
    MOUSE_BTN_RIGHT = 2,
    MOUSE_BTN_BACKWARD = 3,
    MOUSE_BTN_FORWARD = 4,
    MOUSE_BTN_COUNT = 5,
    // What a button part holds when it has captured no button.
    MOUSE_BTN_UNKNOWN = 6,
};

enum WheelDirection : int32_t {
    QNZ_WHEEL_NONE = 0,
    QNZ_WHEEL_LEFT = 1,
    QNZ_WHEEL_RIGHT = 2,
    QNZ_WHEEL_UP = 3,
    QNZ_WHEEL_DOWN = 4,
    QNZ_WHEEL_UNKNOWN = 5,
};

enum KbEventType : int32_t {
    QNZ_KB_EVENT_KEY_DOWN = 0,
    QNZ_KB_EVENT_KEY_UP = 1,
    // The window lost the focus; the scancode is 0 and is not looked at.
    QNZ_KB_EVENT_ALL_KEYS_UP = 2,
};

// A mouse-wheel motion: x horizontal, y vertical (above 0 is up).
struct CoordsF {
    float x;
    float y;
};

// A PC keyboard scancode of set 1 in bits 0 to 7, plus 0x100 for the extended
// (0xE0-prefixed) keys, as both window back ends report it; 0 is no key. Only
// the keys the default mappings use are named.
enum KbScancode : int32_t {
    QNZ_KB_SCANCODE_UNKNOWN = 0x000,
    QNZ_KB_SCANCODE_W = 0x011,
    QNZ_KB_SCANCODE_E = 0x012,
    QNZ_KB_SCANCODE_R = 0x013,
    QNZ_KB_SCANCODE_T = 0x014,
    QNZ_KB_SCANCODE_A = 0x01E,
    QNZ_KB_SCANCODE_S = 0x01F,
    QNZ_KB_SCANCODE_D = 0x020,
    QNZ_KB_SCANCODE_F = 0x021,
    QNZ_KB_SCANCODE_G = 0x022,
    QNZ_KB_SCANCODE_H = 0x023,
    QNZ_KB_SCANCODE_Z = 0x02C,
    QNZ_KB_SCANCODE_X = 0x02D,
    QNZ_KB_SCANCODE_C = 0x02E,
    QNZ_KB_SCANCODE_SPACE = 0x039,
    QNZ_KB_SCANCODE_ARROWKEY_UP = 0x148,
    QNZ_KB_SCANCODE_ARROWKEY_LEFT = 0x14B,
    QNZ_KB_SCANCODE_ARROWKEY_RIGHT = 0x14D,
    QNZ_KB_SCANCODE_ARROWKEY_DOWN = 0x150,
};

// The Nintendo 64 button bits of the pad record.
enum N64ButtonBitmask : uint32_t {
    BTN_CRIGHT = 0x0001,
    BTN_CLEFT = 0x0002,
    BTN_CDOWN = 0x0004,
    BTN_CUP = 0x0008,
    BTN_R = 0x0010,
    BTN_L = 0x0020,
    BTN_DRIGHT = 0x0100,
    BTN_DLEFT = 0x0200,
    BTN_DDOWN = 0x0400,
    BTN_DUP = 0x0800,
    BTN_START = 0x1000,
    BTN_Z = 0x2000,
    BTN_B = 0x4000,
    BTN_A = 0x8000,
};

// Indexed by MouseBtn, MOUSE_BTN_COUNT and MOUSE_BTN_UNKNOWN included.
QNZ_API extern const char* const mouseBtnNames[7];
// Indexed by WheelDirection, QNZ_WHEEL_NONE and QNZ_WHEEL_UNKNOWN included.
QNZ_API extern const char* const wheelDirectionNames[6];

// Name the parts of the sticks' settings keys.
QNZ_API extern const std::unordered_map<Direction, std::string> directionToConfigDirectionName;
QNZ_API extern const std::unordered_map<StickIndex, std::string> stickIndexToConfigStickIndexName;

// The table entry, or "Unknown" for a value outside the table (a hand-edited
// settings file can hold any number).
QNZ_API const char* MouseBtnName(int32_t button);
QNZ_API const char* WheelDirectionName(int32_t direction);

} // namespace Vorn
