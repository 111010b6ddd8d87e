/*
 * Extends ControllerMapping for mappings that have a physical input, with "Unknown" as the input's
 * name at this level.
 */
#include "vorn/controller/controldevice/controller/mapping/ControllerInputMapping.h"

namespace Vorn {

ControllerInputMapping::ControllerInputMapping(PhysicalDeviceType physicalDeviceType)
    : ControllerMapping(physicalDeviceType) {}

ControllerInputMapping::~ControllerInputMapping() = default;

std::string ControllerInputMapping::GetPhysicalInputName() {
    return "Unknown";
}

} // namespace Vorn
