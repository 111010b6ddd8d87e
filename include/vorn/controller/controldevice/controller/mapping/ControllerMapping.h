#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

// What GetMappingType answers: which events and blocks apply to a mapping.
enum MappingType : int8_t {
    MAPPING_TYPE_UNKNOWN = -1,
    MAPPING_TYPE_GAMEPAD = 0,
    MAPPING_TYPE_KEYBOARD = 1,
    // Mouse buttons and the mouse wheel.
    MAPPING_TYPE_MOUSE = 2,
};

// The root of every mapping: one physical input or output tied to one target
// of one port. Mappings are owned through shared pointers made from their
// concrete class; the destructor is protected, as it is not virtual.
class QNZ_API ControllerMapping {
public:
    explicit ControllerMapping(PhysicalDeviceType physicalDeviceType);

    // The device's display name; "Unknown" unless a mapping names it.
    virtual std::string GetPhysicalDeviceName();
    PhysicalDeviceType GetPhysicalDeviceType();

protected:
    ~ControllerMapping();

    PhysicalDeviceType mPhysicalDeviceType;
};

} // namespace Vorn
