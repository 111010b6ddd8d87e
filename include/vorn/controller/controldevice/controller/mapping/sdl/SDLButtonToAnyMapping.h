#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerInputMapping.h"

namespace Vorn {

// The input side of the game-controller button mappings: one SDL
// game-controller button (0 to 20 are those SDL defines), read on every
// controller of the mapping's port.
class QNZ_API SDLButtonToAnyMapping : virtual public ControllerInputMapping {
public:
    explicit SDLButtonToAnyMapping(int32_t sdlControllerButton);

    // "SDL Gamepad".
    std::string GetPhysicalDeviceName() override;
    // The button's label ("A", "LB", "D-Pad" with an arrow glyph...), the
    // same for every kind of controller; "B<number>" for others.
    std::string GetPhysicalInputName() override;

    int32_t GetSDLControllerButton();

protected:
    ~SDLButtonToAnyMapping();

    // Whether the button is down on any controller the port reads.
    bool ButtonIsDownOnPort(uint8_t portIndex);

    int32_t mControllerButton;
};

} // namespace Vorn
