#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vorn/Export.h"

namespace Vorn {

class ControllerGyroMapping;

// Makes gyro mappings from a saved block or from the controller in use.
class QNZ_API GyroMappingFactory {
public:
    // From the block "gSettings.Controllers.GyroMappings.<id>"; empty, with
    // the block left as it is, for a class the factory does not know. A block
    // whose Sensitivity is missing or outside 0 to 1 (whatever its class) is
    // refused: the variable named after the block is cleared, the settings
    // saved, and there is no mapping.
    static std::shared_ptr<ControllerGyroMapping> CreateGyroMappingFromConfig(uint8_t portIndex, std::string id);
    // When the player holds a button or an axis on a controller of the port
    // that has a gyro: a mapping at full sensitivity, calibrated at once to
    // the present reading. The mapping reads whichever controller of the
    // port has a gyro, not only the one pressed.
    static std::shared_ptr<ControllerGyroMapping> CreateGyroMappingFromSDLInput(uint8_t portIndex);
};

} // namespace Vorn
