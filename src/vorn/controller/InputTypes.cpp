/*
 * Gives mouse buttons, wheel directions, stick directions and sticks their text names. The two
 * arrays are indexed by number, and their lookup functions turn a number outside the array into
 * "Unknown".
 */
#include "vorn/controller/InputTypes.h"

#include <iterator>

namespace Vorn {

// An entry's position is its number, so the order here has to follow the enumeration.
const char* const mouseBtnNames[7] = {
    "MouseLeft", "MouseMiddle", "MouseRight", "MouseBackward", "MouseForward", "MOUSE_BTN_COUNT", "MOUSE_BTN_UNKNOWN",
};

const char* const wheelDirectionNames[6] = {
    "QNZ_WHEEL_NONE", "WheelLeft", "WheelRight", "WheelUp", "WheelDown", "QNZ_WHEEL_UNKNOWN",
};

const std::unordered_map<Direction, std::string> directionToConfigDirectionName = {
    {LEFT, "Left"},
    {RIGHT, "Right"},
    {UP, "Up"},
    {DOWN, "Down"},
};

const std::unordered_map<StickIndex, std::string> stickIndexToConfigStickIndexName = {
    {LEFT_STICK, "LeftStick"},
    {RIGHT_STICK, "RightStick"},
};

const char* MouseBtnName(int32_t button) {
    // The length is cast to signed so that -1 compares as less than it; 7 is the first number too
    // high.
    if (button < 0 || button >= static_cast<int32_t>(std::size(mouseBtnNames))) {
        return "Unknown";
    }
    return mouseBtnNames[button];
}

const char* WheelDirectionName(int32_t direction) {
    if (direction < 0 || direction >= static_cast<int32_t>(std::size(wheelDirectionNames))) {
        return "Unknown";
    }
    return wheelDirectionNames[direction];
}

} // namespace Vorn
