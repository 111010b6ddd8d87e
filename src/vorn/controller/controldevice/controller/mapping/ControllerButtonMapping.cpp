/*
 * Ties an input to the button bits of one port, and stores that link as a block of console
 * variables. Saving joins the class name and bitmask with the caller's input variables; erasing
 * needs the keys of those same variables.
 */
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"

#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"

namespace Vorn {

ControllerButtonMapping::ControllerButtonMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex,
                                                 uint32_t bitmask)
    : ControllerInputMapping(physicalDeviceType), mPortIndex(portIndex), mBitmask(bitmask) {}

ControllerButtonMapping::~ControllerButtonMapping() = default;

int8_t ControllerButtonMapping::GetMappingType() {
    return MAPPING_TYPE_UNKNOWN;
}

uint32_t ControllerButtonMapping::GetBitmask() {
    return mBitmask;
}

void ControllerButtonMapping::SaveButtonMappingBlock(
    const char* mappingClass, std::initializer_list<std::pair<const char*, int32_t>> inputVariables) {
    // Integer variables are signed, so a mask with the top bit set is stored as a negative number:
    // 0x80000000 becomes -2147483648, and casting that back to uint32_t restores the mask.
    std::vector<MappingBlockVariable> variables{{"ButtonMappingClass", mappingClass},
                                                {"Bitmask", static_cast<int32_t>(mBitmask)}};
    for (const auto& [key, value] : inputVariables) {
        variables.emplace_back(key, value);
    }
    WriteMappingBlock(kButtonMappingBlockPrefix, GetButtonMappingId(), variables);
}

// A key missing from inputKeys keeps its variable in the settings after the erase.
void ControllerButtonMapping::EraseButtonMappingBlock(std::initializer_list<const char*> inputKeys) {
    std::vector<const char*> keys{"ButtonMappingClass", "Bitmask"};
    keys.insert(keys.end(), inputKeys.begin(), inputKeys.end());
    ClearMappingBlock(kButtonMappingBlockPrefix, GetButtonMappingId(), keys);
}

void ControllerButtonMapping::SetPortIndex(uint8_t portIndex) {
    mPortIndex = portIndex;
}

} // namespace Vorn
