#pragma once

#include <string>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerInputMapping.h"

namespace Vorn {

// The input side of the mouse-wheel mappings: one direction of the wheel,
// read from the wheel handler each frame.
class QNZ_API MouseWheelToAnyMapping : virtual public ControllerInputMapping {
public:
    explicit MouseWheelToAnyMapping(WheelDirection wheelDirection);

    // "Mouse".
    std::string GetPhysicalDeviceName() override;
    // The direction's name ("WheelUp"...); "Unknown" outside the name table.
    std::string GetPhysicalInputName() override;

    WheelDirection GetWheelDirection();

protected:
    ~MouseWheelToAnyMapping();

    WheelDirection mWheelDirection;
};

} // namespace Vorn
