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
// pressed, or from the default tables of the active control deck. Keyboard
// keys, mouse buttons and the wheel are handled; SDL game controllers are
// not yet.
class QNZ_API AxisDirectionMappingFactory {
public:
    // From the block "gSettings.Controllers.AxisDirectionMappings.<id>", for
    // the given stick whatever the block's Stick says; empty for a class the
    // factory does not know. A block whose Direction is not 0 to 3 is
    // cleared and gives no mapping.
    static std::shared_ptr<ControllerAxisDirectionMapping>
    CreateAxisDirectionMappingFromConfig(uint8_t portIndex, StickIndex stickIndex, std::string id);
    // One mapping per (direction, key) the keyboard table holds for the stick.
    static std::vector<std::shared_ptr<ControllerAxisDirectionMapping>>
    CreateDefaultKeyboardAxisDirectionMappings(uint8_t portIndex, StickIndex stickIndex);
    // None yet.
    static std::vector<std::shared_ptr<ControllerAxisDirectionMapping>>
    CreateDefaultSDLAxisDirectionMappings(uint8_t portIndex, StickIndex stickIndex);
    // A wheel mapping for this frame's wheel direction (horizontal first);
    // empty when the wheel did not move.
    static std::shared_ptr<ControllerAxisDirectionMapping>
    CreateAxisDirectionMappingFromMouseWheelInput(uint8_t portIndex, StickIndex stickIndex, Direction direction);
    // None yet.
    static std::shared_ptr<ControllerAxisDirectionMapping>
    CreateAxisDirectionMappingFromSDLInput(uint8_t portIndex, StickIndex stickIndex, Direction direction);
};

} // namespace Vorn
