#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"

namespace Vorn {

class ControllerAxisDirectionMapping;

// Makes stick-direction mappings: from a saved block, from the input being
// pressed, or from the default tables of the active control deck. Keys and
// mouse buttons being pressed are captured by the sticks themselves.
class QNZ_API AxisDirectionMappingFactory {
public:
    // From the block "gSettings.Controllers.AxisDirectionMappings.<id>", for
    // the given stick whatever the block's Stick says; empty, with the block
    // left as it is, for a class the factory does not know. A block whose
    // Direction is not 0 to 3, or whose SDL button, SDL axis or axis
    // direction is missing or out of range, is refused: the variable named
    // after the block is cleared, the settings saved, and there is no mapping.
    static std::shared_ptr<ControllerAxisDirectionMapping>
    CreateAxisDirectionMappingFromConfig(uint8_t portIndex, StickIndex stickIndex, std::string id);
    // One mapping per (direction, key) the keyboard table holds for the stick.
    static std::vector<std::shared_ptr<ControllerAxisDirectionMapping>>
    CreateDefaultKeyboardAxisDirectionMappings(uint8_t portIndex, StickIndex stickIndex);
    // One mapping per (direction, SDL button) of the stick's default list,
    // then one per (direction, (axis, axis direction)).
    static std::vector<std::shared_ptr<ControllerAxisDirectionMapping>>
    CreateDefaultSDLAxisDirectionMappings(uint8_t portIndex, StickIndex stickIndex);
    // A wheel mapping for this frame's wheel direction (horizontal first);
    // empty when the wheel did not move.
    static std::shared_ptr<ControllerAxisDirectionMapping>
    CreateAxisDirectionMappingFromMouseWheelInput(uint8_t portIndex, StickIndex stickIndex, Direction direction);
    // A mapping for the button, else the axis past 70 % of its travel, that
    // the player holds on a controller of the port (a button on any
    // controller wins over an axis); empty when nothing is held.
    static std::shared_ptr<ControllerAxisDirectionMapping>
    CreateAxisDirectionMappingFromSDLInput(uint8_t portIndex, StickIndex stickIndex, Direction direction);
};

} // namespace Vorn
