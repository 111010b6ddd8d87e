#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "vorn/Export.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

class ControllerRumbleMapping;

// The rumble part of a controller: every rumble mapping of its port, kept by
// identifier and started or stopped together when the game drives its
// rumble pak. Rumble mappings come from SDL game controllers.
class QNZ_API ControllerRumble {
public:
    explicit ControllerRumble(uint8_t portIndex);
    ~ControllerRumble();

    // Stores the mapping under its id, replacing one with the same id;
    // nothing is saved.
    void AddRumbleMapping(std::shared_ptr<ControllerRumbleMapping> mapping);
    // The default SDL rumble mapping is not built yet: saves the blocks of
    // the mappings held and the id list.
    void AddDefaultMappings(PhysicalDeviceType physicalDeviceType);
    void StartRumble();
    void StopRumble();

    // Erase the blocks of the mappings concerned, drop them and save the id
    // list.
    void ClearAllMappings();
    void ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType);
    std::unordered_map<std::string, std::shared_ptr<ControllerRumbleMapping>> GetAllRumbleMappings();
    bool HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType);
    // Drops every mapping; the SDL mappings the saved list names are not
    // rebuilt yet.
    void ReloadAllMappingsFromConfig();
    // Writes "gSettings.Controllers.Port<n>.RumbleMappingIds" (clearing it
    // when empty) and saves.
    void SaveRumbleMappingIdsToConfig();

private:
    uint8_t mPortIndex;
    std::unordered_map<std::string, std::shared_ptr<ControllerRumbleMapping>> mRumbleMappings;
};

} // namespace Vorn
