#pragma once

#include <string>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerInputMapping.h"

namespace Vorn {

// The input side of the mouse-button mappings: one button, pressed or not.
// Button events keep arriving while game input is blocked; the blocks act
// only when the pad is read.
class QNZ_API MouseButtonToAnyMapping : virtual public ControllerInputMapping {
public:
    explicit MouseButtonToAnyMapping(MouseBtn button);

    // "Mouse".
    std::string GetPhysicalDeviceName() override;
    // The button's name ("MouseLeft"...); "Unknown" outside the name table.
    std::string GetPhysicalInputName() override;

    // An event of this button sets the pressed flag to `isPressed`; true
    // when the event was used.
    bool ProcessMouseButtonEvent(bool isPressed, MouseBtn button);
    MouseBtn GetMouseButton();

protected:
    ~MouseButtonToAnyMapping();

    MouseBtn mButton;
    bool mKeyPressed;
};

} // namespace Vorn
