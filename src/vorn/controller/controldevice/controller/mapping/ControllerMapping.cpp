/*
 * Common base of the mappings: keeps the physical device type fixed at construction, and gives
 * "Unknown" as the device name at this level.
 */
#include "vorn/controller/controldevice/controller/mapping/ControllerMapping.h"

namespace Vorn {

ControllerMapping::ControllerMapping(PhysicalDeviceType physicalDeviceType) : mPhysicalDeviceType(physicalDeviceType) {}

ControllerMapping::~ControllerMapping() = default;

std::string ControllerMapping::GetPhysicalDeviceName() {
    return "Unknown";
}

PhysicalDeviceType ControllerMapping::GetPhysicalDeviceType() {
    return mPhysicalDeviceType;
}

} // namespace Vorn
