#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

class ControllerAxisDirectionMapping;

using AxisDirectionMappings = std::unordered_map<std::string, std::shared_ptr<ControllerAxisDirectionMapping>>;

// One stick of a controller: per direction, the mappings that push it that
// way, kept by identifier and listed in the settings under
// "gSettings.Controllers.Port<n>.<stick>.<direction>AxisDirectionMappingIds".
class QNZ_API ControllerStick {
public:
    ControllerStick(uint8_t portIndex, StickIndex stickIndex);
    ~ControllerStick();

    StickIndex GetStickIndex();
    // Stores the mapping under the direction and its id, replacing one with
    // the same id; nothing is saved.
    void AddAxisDirectionMapping(Direction direction, std::shared_ptr<ControllerAxisDirectionMapping> mapping);
    // Adds the default mappings of the device type, each under its own
    // direction, then saves every mapping's block and the id lists.
    void AddDefaultMappings(PhysicalDeviceType physicalDeviceType);

    // Erase the blocks of the mappings concerned, drop them and save the id
    // lists. An id the direction does not hold changes nothing.
    void ClearAllMappings();
    void ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType);
    void ClearAxisDirectionMapping(Direction direction, std::string id);
    void ClearAxisDirectionMapping(Direction direction, std::shared_ptr<ControllerAxisDirectionMapping> mapping);
    // Drops the mapping and saves the id lists, keeping its block.
    void ClearAxisDirectionMappingId(Direction direction, std::string id);

    std::unordered_map<Direction, AxisDirectionMappings> GetAllAxisDirectionMappings();
    AxisDirectionMappings GetAllAxisDirectionMappingByDirection(Direction direction);
    std::shared_ptr<ControllerAxisDirectionMapping> GetAxisDirectionMappingById(Direction direction, std::string id);
    bool HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType);

    // Drops every mapping and rebuilds the ones the four id lists name.
    void ReloadAllMappingsFromConfig();
    // Writes the four id lists (clearing those without mappings) and saves.
    void SaveAxisDirectionMappingIdsToConfig();

    // Hand the event to every keyboard (or mouse-button) mapping of the
    // stick, each of them; true when any used it.
    bool ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode);
    bool ProcessMouseButtonEvent(bool isPressed, MouseBtn button);

    // Turns the four direction values into the pad's x and y (right and up
    // positive, -85 to 85).
    void Process(int8_t& x, int8_t& y);
    void UpdatePad(int8_t& x, int8_t& y);

private:
    float GetAxisDirectionValue(Direction direction);
    std::string MappingIdsVariable(Direction direction);

    uint8_t mPortIndex;
    StickIndex mStickIndex;
    std::unordered_map<Direction, AxisDirectionMappings> mAxisDirectionMappings;
};

} // namespace Vorn
