#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"

namespace Vorn {

class ControllerButtonMapping;

// Makes button mappings: from a saved block, from the input being pressed,
// or from the default tables of the active control deck. Keys and mouse
// buttons being pressed are captured by the button parts themselves.
class QNZ_API ButtonMappingFactory {
public:
    // From the block "gSettings.Controllers.ButtonMappings.<id>"; empty, with
    // the block left as it is, for a class the factory does not know. A block
    // whose Bitmask is missing or 0 (whatever its class), or whose SDL button,
    // SDL axis or axis direction is missing or out of range, is refused: the
    // variable named after the block is cleared, the settings saved, and
    // there is no mapping.
    static std::shared_ptr<ControllerButtonMapping> CreateButtonMappingFromConfig(uint8_t portIndex, std::string id);
    // One mapping per key the keyboard table holds for the bitmask.
    static std::vector<std::shared_ptr<ControllerButtonMapping>> CreateDefaultKeyboardButtonMappings(uint8_t portIndex,
                                                                                                     uint32_t bitmask);
    // One mapping per SDL button of the bitmask's default set, then one per
    // (axis, direction) of its default axis list.
    static std::vector<std::shared_ptr<ControllerButtonMapping>> CreateDefaultSDLButtonMappings(uint8_t portIndex,
                                                                                                uint32_t bitmask);
    // A wheel mapping for this frame's wheel direction (horizontal first);
    // empty when the wheel did not move.
    static std::shared_ptr<ControllerButtonMapping> CreateButtonMappingFromMouseWheelInput(uint8_t portIndex,
                                                                                           uint32_t bitmask);
    // A mapping for the button, else the axis past 70 % of its travel, that
    // the player holds on a controller of the port (a button on any
    // controller wins over an axis); empty when nothing is held.
    static std::shared_ptr<ControllerButtonMapping> CreateButtonMappingFromSDLInput(uint8_t portIndex,
                                                                                    uint32_t bitmask);
};

} // namespace Vorn
