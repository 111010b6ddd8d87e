#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"

namespace Vorn {

class ControllerButtonMapping;

// Makes button mappings: from a saved block, from the input being pressed,
// or from the default tables of the active control deck. Keyboard keys,
// mouse buttons and the wheel are handled; SDL game controllers are not yet.
class QNZ_API ButtonMappingFactory {
public:
    // From the block "gSettings.Controllers.ButtonMappings.<id>"; empty for a
    // class the factory does not know. A block whose Bitmask is missing or 0
    // is cleared and gives no mapping.
    static std::shared_ptr<ControllerButtonMapping> CreateButtonMappingFromConfig(uint8_t portIndex, std::string id);
    // One mapping per key the keyboard table holds for the bitmask.
    static std::vector<std::shared_ptr<ControllerButtonMapping>> CreateDefaultKeyboardButtonMappings(uint8_t portIndex,
                                                                                                     uint32_t bitmask);
    // None yet.
    static std::vector<std::shared_ptr<ControllerButtonMapping>> CreateDefaultSDLButtonMappings(uint8_t portIndex,
                                                                                                uint32_t bitmask);
    // A wheel mapping for this frame's wheel direction (horizontal first);
    // empty when the wheel did not move.
    static std::shared_ptr<ControllerButtonMapping> CreateButtonMappingFromMouseWheelInput(uint8_t portIndex,
                                                                                           uint32_t bitmask);
    // None yet.
    static std::shared_ptr<ControllerButtonMapping> CreateButtonMappingFromSDLInput(uint8_t portIndex,
                                                                                    uint32_t bitmask);
};

} // namespace Vorn
