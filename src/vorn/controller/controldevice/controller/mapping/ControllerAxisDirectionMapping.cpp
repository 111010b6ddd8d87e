/*
 * Ties an input to one direction of one stick on a port, and stores that link as a block of
 * console variables. The block is written from the class name, stick and direction plus the
 * caller's own input variables, and cleared by the matching list of keys.
 */
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"

#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"

namespace Vorn {

ControllerAxisDirectionMapping::ControllerAxisDirectionMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex,
                                                               StickIndex stickIndex, Direction direction)
    : ControllerInputMapping(physicalDeviceType), mPortIndex(portIndex), mStickIndex(stickIndex),
      mDirection(direction) {}

ControllerAxisDirectionMapping::~ControllerAxisDirectionMapping() = default;

int8_t ControllerAxisDirectionMapping::GetMappingType() {
    return MAPPING_TYPE_UNKNOWN;
}

Direction ControllerAxisDirectionMapping::GetDirection() {
    return mDirection;
}

StickIndex ControllerAxisDirectionMapping::GetStickIndex() {
    return mStickIndex;
}

void ControllerAxisDirectionMapping::SaveAxisDirectionMappingBlock(
    const char* mappingClass, std::initializer_list<std::pair<const char*, int32_t>> inputVariables) {
    // An enum is no alternative of MappingBlockValue, so stick and direction go in as int32_t, the
    // type the factory reads back.
    std::vector<MappingBlockVariable> variables{{"AxisDirectionMappingClass", mappingClass},
                                                {"Stick", static_cast<int32_t>(mStickIndex)},
                                                {"Direction", static_cast<int32_t>(mDirection)}};
    for (const auto& [key, value] : inputVariables) {
        variables.emplace_back(key, value);
    }
    WriteMappingBlock(kAxisDirectionMappingBlockPrefix, GetAxisDirectionMappingId(), variables);
}

// inputKeys must name the same extra variables that were passed when saving; one left out stays in
// the settings, and MappingBlockExists can still find the block through it.
void ControllerAxisDirectionMapping::EraseAxisDirectionMappingBlock(std::initializer_list<const char*> inputKeys) {
    std::vector<const char*> keys{"Stick", "Direction", "AxisDirectionMappingClass"};
    keys.insert(keys.end(), inputKeys.begin(), inputKeys.end());
    ClearMappingBlock(kAxisDirectionMappingBlockPrefix, GetAxisDirectionMappingId(), keys);
}

// Changes the member only; a block that is already saved is neither rewritten nor cleared here.
void ControllerAxisDirectionMapping::SetPortIndex(uint8_t portIndex) {
    mPortIndex = portIndex;
}

} // namespace Vorn
