#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerInputMapping.h"

namespace Vorn {

// The input side of the game-controller axis mappings: one direction (-1 or
// 1) of one SDL game-controller axis (0 and 1 the left stick's x and y, 2 and
// 3 the right stick's, 4 and 5 the left and right triggers), read on every
// controller of the mapping's port.
class QNZ_API SDLAxisDirectionToAnyMapping : virtual public ControllerInputMapping {
public:
    SDLAxisDirectionToAnyMapping(int32_t sdlControllerAxis, int32_t axisDirection);

    // "SDL Gamepad".
    std::string GetPhysicalDeviceName() override;
    // "Left Stick" or "Right Stick" with an arrow glyph, "LT", "RT", or
    // "Axis <number>" with a minus or plus glyph.
    std::string GetPhysicalInputName() override;

    // Axes 0 to 3.
    bool AxisIsStick();
    // Axes 4 and 5.
    bool AxisIsTrigger();
    int32_t GetSDLControllerAxis();
    int32_t GetAxisDirection();

protected:
    ~SDLAxisDirectionToAnyMapping();

    int32_t mControllerAxis;
    int32_t mAxisDirection;
};

} // namespace Vorn
