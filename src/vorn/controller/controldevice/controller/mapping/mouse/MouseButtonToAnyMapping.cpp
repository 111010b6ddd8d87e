/*
 * Tracks whether one mouse button is held, for the derived mappings that turn it into a pad button
 * or stick direction.
 */
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAnyMapping.h"

namespace Vorn {

MouseButtonToAnyMapping::MouseButtonToAnyMapping(MouseBtn button)
    : ControllerInputMapping(PhysicalDeviceType::Mouse), mButton(button), mKeyPressed(false) {}

MouseButtonToAnyMapping::~MouseButtonToAnyMapping() = default;

std::string MouseButtonToAnyMapping::GetPhysicalDeviceName() {
    return "Mouse";
}

std::string MouseButtonToAnyMapping::GetPhysicalInputName() {
    return MouseBtnName(mButton);
}

// Returns true only for the mapping's own button; events of other buttons leave the held state as
// it was.
bool MouseButtonToAnyMapping::ProcessMouseButtonEvent(bool isPressed, MouseBtn button) {
    if (button != mButton) {
        return false;
    }
    mKeyPressed = isPressed;
    return true;
}

MouseBtn MouseButtonToAnyMapping::GetMouseButton() {
    return mButton;
}

} // namespace Vorn
