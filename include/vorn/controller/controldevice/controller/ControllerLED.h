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
// identifier, all shown the colour the game sets. LED mappings come from SDL
// game controllers.
class QNZ_API ControllerLED {
public:
    explicit ControllerLED(uint8_t portIndex);
    ~ControllerLED();

    // Stores the mapping under its id, replacing one with the same id;
    // nothing is saved.
    void AddLEDMapping(std::shared_ptr<ControllerLEDMapping> mapping);
    // Every mapping shows the colour as its colour source says; nothing is
    // saved.
    void SetLEDColor(Color_RGB8 color);

    // Erase the blocks of the mappings concerned, drop them and save the id
    // list.
    void ClearAllMappings();
    void ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType);
    std::unordered_map<std::string, std::shared_ptr<ControllerLEDMapping>> GetAllLEDMappings();
    bool HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType);
    // Drops every mapping; the SDL mappings the saved list names are not
    // rebuilt yet.
    void ReloadAllMappingsFromConfig();
    // Writes "gSettings.Controllers.Port<n>.LEDMappingIds" (clearing it
    // when empty) and saves.
    void SaveLEDMappingIdsToConfig();

private:
    uint8_t mPortIndex;
    std::unordered_map<std::string, std::shared_ptr<ControllerLEDMapping>> mLEDMappings;
};

} // namespace Vorn
