/*
 * Holds the wheel direction that a derived mapping reacts to. Unlike the key and mouse button
 * classes it keeps no pressed state, as the wheel's motion is kept in WheelHandler.
 */
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToAnyMapping.h"

namespace Vorn {

MouseWheelToAnyMapping::MouseWheelToAnyMapping(WheelDirection wheelDirection)
    : ControllerInputMapping(PhysicalDeviceType::Mouse), mWheelDirection(wheelDirection) {}

MouseWheelToAnyMapping::~MouseWheelToAnyMapping() = default;

std::string MouseWheelToAnyMapping::GetPhysicalDeviceName() {
    return "Mouse";
}

std::string MouseWheelToAnyMapping::GetPhysicalInputName() {
    return WheelDirectionName(mWheelDirection);
}

WheelDirection MouseWheelToAnyMapping::GetWheelDirection() {
    return mWheelDirection;
}

} // namespace Vorn
