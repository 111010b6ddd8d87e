#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vorn/Export.h"

namespace Vorn {

class ControllerLEDMapping;

// Makes LED mappings from a saved block or from the controller in use.
class QNZ_API LEDMappingFactory {
public:
    // From the block "gSettings.Controllers.LEDMappings.<id>"; empty, with
    // the block left as it is, for a class the factory does not know. A block
    // whose ColorSource is missing or not 0 to 2 (whatever its class) is
    // refused: the variable named after the block is cleared, the settings
    // saved, and there is no mapping.
    static std::shared_ptr<ControllerLEDMapping> CreateLEDMappingFromConfig(uint8_t portIndex, std::string id);
    // When the player holds a button or an axis on a controller of the port
    // that has an LED: a mapping with the LED off and a black saved colour,
    // for every controller of the port.
    static std::shared_ptr<ControllerLEDMapping> CreateLEDMappingFromSDLInput(uint8_t portIndex);
};

} // namespace Vorn
