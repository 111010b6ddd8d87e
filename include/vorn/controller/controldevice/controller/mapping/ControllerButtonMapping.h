#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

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
    // For the leaves' SaveToConfig: writes the block
    // "gSettings.Controllers.ButtonMappings.<id>" (the class name under
    // "ButtonMappingClass", Bitmask, then the input's own Integer variables
    // in order) and saves once.
    void SaveButtonMappingBlock(const char* mappingClass,
                                std::initializer_list<std::pair<const char*, int32_t>> inputVariables);
    // For the leaves' EraseFromConfig: clears the class name, Bitmask and the
    // input's variables, then saves once.
    void EraseButtonMappingBlock(std::initializer_list<const char*> inputKeys);

    uint8_t mPortIndex;
    uint32_t mBitmask;
};

} // namespace Vorn
