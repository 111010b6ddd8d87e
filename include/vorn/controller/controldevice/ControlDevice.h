#pragma once

#include <cstdint>

#include "vorn/Export.h"

namespace Vorn {

// Anything that can sit in a control port.
class QNZ_API ControlDevice {
public:
    explicit ControlDevice(uint8_t portIndex);
    virtual ~ControlDevice();

protected:
    uint8_t mPortIndex;
};

} // namespace Vorn
