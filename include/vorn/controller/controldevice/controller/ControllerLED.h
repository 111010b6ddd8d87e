#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "vorn/Export.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

class ControllerLEDMapping;

// The LED part of a controller: every LED mapping of its port, kept by
// identifier, all sent the colour the game sets. The identifiers are listed
// in "gSettings.Controllers.Port<n>.LEDMappingIds" so the mappings can be
// rebuilt from their saved blocks at the next start. LED mappings come from
// SDL game controllers.
class QNZ_API ControllerLED {
public:
    explicit ControllerLED(uint8_t portIndex);
    ~ControllerLED();

    // Stores the mapping under its id, replacing one with the same id;
    // nothing is saved.
    void AddLEDMapping(std::shared_ptr<ControllerLEDMapping> mapping);
    // Called each GUI frame while the input editor waits: when the player
    // holds an input on a game controller of the port that has an LED, adds
    // a new SDL LED mapping (colour source off), saves it and the id list,
    // marks the port configured and returns true; otherwise changes nothing.
    bool AddLEDMappingFromRawPress();
    // Every mapping shows what its colour source says: black, its saved
    // colour or this one. Nothing is saved.
    void SetLEDColor(Color_RGB8 color);

    // Erase the blocks of the mappings concerned, drop them and save the id
    // list. An id the part does not hold changes nothing.
    void ClearAllMappings();
    void ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType);
    void ClearLEDMapping(std::string id);
    // Drops the mapping and saves the id list, keeping its block.
    void ClearLEDMappingId(std::string id);

    std::unordered_map<std::string, std::shared_ptr<ControllerLEDMapping>> GetAllLEDMappings();
    bool HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType);

    // Rebuilds one mapping from its saved block, when the block gives one.
    void LoadLEDMappingFromConfig(std::string id);
    // Drops every mapping and rebuilds the ones the id list names; saves
    // nothing.
    void ReloadAllMappingsFromConfig();
    // Writes the id list (clearing the variable when there is no mapping)
    // and saves.
    void SaveLEDMappingIdsToConfig();

private:
    std::string MappingIdsVariable();

    uint8_t mPortIndex;
    std::unordered_map<std::string, std::shared_ptr<ControllerLEDMapping>> mLEDMappings;
};

} // namespace Vorn
