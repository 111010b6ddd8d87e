#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

class ControllerRumbleMapping;

// Makes rumble mappings from a saved block, from the controller in use or as
// the default.
class QNZ_API RumbleMappingFactory {
public:
    // From the block "gSettings.Controllers.RumbleMappings.<id>"; empty, with
    // the block left as it is, for a class the factory does not know. A block
    // whose LowFrequencyIntensity or HighFrequencyIntensity is missing or not
    // 0 to 100 (whatever its class) is refused: the variable named after the
    // block is cleared, the settings saved, and there is no mapping.
    static std::shared_ptr<ControllerRumbleMapping> CreateRumbleMappingFromConfig(uint8_t portIndex, std::string id);
    // When the player holds a button or an axis on a controller of the port
    // that can rumble: a mapping at 50 % on both motors, for every controller
    // of the port.
    static std::shared_ptr<ControllerRumbleMapping> CreateRumbleMappingFromSDLInput(uint8_t portIndex);
    // One SDL mapping at 50 % on both motors, whatever the device type.
    static std::vector<std::shared_ptr<ControllerRumbleMapping>>
    CreateDefaultSDLRumbleMappings(PhysicalDeviceType physicalDeviceType, uint8_t portIndex);
};

} // namespace Vorn
