#pragma once

#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerMapping.h"

namespace Vorn {

// A mapping that reads an input. The input side (a key, a mouse button, a
// gamepad button...) and the output side (a pad button, a stick direction)
// of a concrete mapping both inherit this class virtually, so a mapping has
// one device type.
class QNZ_API ControllerInputMapping : public ControllerMapping {
public:
    explicit ControllerInputMapping(PhysicalDeviceType physicalDeviceType);

    // The input's display name; "Unknown" unless a mapping names it.
    virtual std::string GetPhysicalInputName();

protected:
    ~ControllerInputMapping();
};

} // namespace Vorn
