#pragma once

#include <cstdint>
#include <memory>

#include "vorn/Export.h"

namespace Vorn {

class ControlDevice;
class Controller;

// One controller port and the device connected to it (may be none).
class QNZ_API ControlPort {
public:
    explicit ControlPort(uint8_t portIndex);
    ControlPort(uint8_t portIndex, std::shared_ptr<ControlDevice> device);
    ~ControlPort();

    void Connect(std::shared_ptr<ControlDevice> device);
    void Disconnect();
    std::shared_ptr<ControlDevice> GetConnectedDevice();
    // The device as a controller; empty when it is another kind of device.
    std::shared_ptr<Controller> GetConnectedController();

private:
    uint8_t mPortIndex;
    std::shared_ptr<ControlDevice> mDevice;
};

} // namespace Vorn
