#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"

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

void ControllerAxisDirectionMapping::SetPortIndex(uint8_t portIndex) {
    mPortIndex = portIndex;
}

} // namespace Vorn
