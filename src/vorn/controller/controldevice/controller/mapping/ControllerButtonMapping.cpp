#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"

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

void ControllerButtonMapping::SetPortIndex(uint8_t portIndex) {
    mPortIndex = portIndex;
}

} // namespace Vorn
