#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/controller/controldevice/controller/RawPressCapture.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

class ControllerButtonMapping;

// One Nintendo 64 button of a controller and the mappings that press it,
// kept by identifier. The identifiers are listed in the settings under
// "gSettings.Controllers.Port<n>.Buttons.<bitmask>ButtonMappingIds" so the
// mappings can be rebuilt from their saved blocks at the next start.
class QNZ_API ControllerButton {
public:
    ControllerButton(uint8_t portIndex, uint32_t bitmask);
    ~ControllerButton();

    uint32_t GetBitmask();
    // Stores the mapping under its id, replacing one with the same id;
    // nothing is saved.
    void AddButtonMapping(std::shared_ptr<ControllerButtonMapping> mapping);
    // Adds the default mappings of the device type, then saves every
    // mapping's block and the id list.
    void AddDefaultMappings(PhysicalDeviceType physicalDeviceType);
    // Called each GUI frame while the input editor waits for an input for
    // this button: takes the key or mouse button pressed since the first
    // call, else the wheel's direction, else the first input held on a game
    // controller of the port. With one, the mapping `id` (when not empty)
    // is erased, the new mapping on `bitmask` is added and saved with the id
    // list, the port is marked configured and the result is true; with none
    // the result is false and the capture goes on.
    bool AddOrEditButtonMappingFromRawPress(uint32_t bitmask, std::string id);

    // Erase the blocks of the mappings concerned, drop them and save the
    // id list. An id the button does not hold changes nothing.
    void ClearAllButtonMappings();
    void ClearAllButtonMappingsForDeviceType(PhysicalDeviceType physicalDeviceType);
    void ClearButtonMapping(std::string id);
    void ClearButtonMapping(std::shared_ptr<ControllerButtonMapping> mapping);
    // Drops the mapping and saves the id list, keeping its block.
    void ClearButtonMappingId(std::string id);

    std::unordered_map<std::string, std::shared_ptr<ControllerButtonMapping>> GetAllButtonMappings();
    std::shared_ptr<ControllerButtonMapping> GetButtonMappingById(std::string id);
    bool HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType);

    // Rebuilds one mapping from its saved block, when the block gives one.
    void LoadButtonMappingFromConfig(std::string id);
    // Drops every mapping and rebuilds the ones the id list names.
    void ReloadAllMappingsFromConfig();
    // Writes the id list (clearing the variable when there is no mapping)
    // and saves.
    void SaveButtonMappingIdsToConfig();

    // Hand the event to every keyboard (or mouse-button) mapping of the
    // button, each of them; true when any used it. While a new mapping is
    // being captured, a key or button going down is taken for it instead.
    bool ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode);
    bool ProcessMouseButtonEvent(bool isPressed, MouseBtn button);

    // ORs the bitmask into `padButtons` while any mapping is pressed.
    void UpdatePad(uint32_t& padButtons);

private:
    std::string GetConfigNameFromBitmask(uint32_t bitmask);
    std::string MappingIdsVariable();

    uint8_t mPortIndex;
    uint32_t mBitmask;
    RawPressCapture mCapture;
    std::unordered_map<std::string, std::shared_ptr<ControllerButtonMapping>> mButtonMappings;
};

} // namespace Vorn
