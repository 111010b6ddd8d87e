#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerInputMapping.h"

namespace Vorn {

// An input that presses one Nintendo 64 button of one port.
class QNZ_API ControllerButtonMapping : virtual public ControllerInputMapping {
public:
    ControllerButtonMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex, uint32_t bitmask);
    virtual ~ControllerButtonMapping();

    // The identifier under which the button part keeps the mapping; behind
    // "gSettings.Controllers.ButtonMappings." it names the saved block.
    virtual std::string GetButtonMappingId() = 0;
    // Called once per game frame: ORs the bitmask into `padButtons` while the
    // input is pressed and its kind of input is not blocked.
    virtual void UpdatePad(uint32_t& padButtons) = 0;
    // A MappingType; MAPPING_TYPE_UNKNOWN here.
    virtual int8_t GetMappingType();
    // Writes the mapping's block of console variables and saves them.
    virtual void SaveToConfig() = 0;
    // Clears the variables of the mapping's block and saves.
    virtual void EraseFromConfig() = 0;

    uint32_t GetBitmask();
    void SetPortIndex(uint8_t portIndex);

protected:
    uint8_t mPortIndex;
    uint32_t mBitmask;
};

} // namespace Vorn
