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
// rumble pak (__osMotorAccess). The identifiers are listed in
// "gSettings.Controllers.Port<n>.RumbleMappingIds" so the mappings can be
// rebuilt from their saved blocks at the next start. Rumble mappings come
// from SDL game controllers.
class QNZ_API ControllerRumble {
public:
    explicit ControllerRumble(uint8_t portIndex);
    ~ControllerRumble();

    // Stores the mapping under its id, replacing one with the same id;
    // nothing is saved.
    void AddRumbleMapping(std::shared_ptr<ControllerRumbleMapping> mapping);
    // Adds the default SDL rumble mapping of the port (both motors at 50 %),
    // whatever the device type, then saves every mapping's block and the id
    // list.
    void AddDefaultMappings(PhysicalDeviceType physicalDeviceType);
    // Called each GUI frame while the input editor waits: when the player
    // holds an input on a game controller of the port that can rumble, adds
    // a new SDL rumble mapping, saves it and the id list, marks the port
    // configured and returns true; otherwise changes nothing.
    bool AddRumbleMappingFromRawPress();
    // Every mapping starts (or stops) its motors; nothing without mappings.
    void StartRumble();
    void StopRumble();

    // Erase the blocks of the mappings concerned, drop them and save the id
    // list. An id the part does not hold changes nothing.
    void ClearAllMappings();
    void ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType);
    void ClearRumbleMapping(std::string id);
    // Drops the mapping and saves the id list, keeping its block.
    void ClearRumbleMappingId(std::string id);

    std::unordered_map<std::string, std::shared_ptr<ControllerRumbleMapping>> GetAllRumbleMappings();
    bool HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType);

    // Rebuilds one mapping from its saved block, when the block gives one.
    void LoadRumbleMappingFromConfig(std::string id);
    // Drops every mapping and rebuilds the ones the id list names; saves
    // nothing.
    void ReloadAllMappingsFromConfig();
    // Writes the id list (clearing the variable when there is no mapping)
    // and saves.
    void SaveRumbleMappingIdsToConfig();

private:
    std::string MappingIdsVariable();

    uint8_t mPortIndex;
    std::unordered_map<std::string, std::shared_ptr<ControllerRumbleMapping>> mRumbleMappings;
};

} // namespace Vorn
