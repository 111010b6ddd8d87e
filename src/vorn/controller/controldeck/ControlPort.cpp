/*
 * Ties a port number to at most one device, which can be connected, replaced or removed while the
 * port stays. Ownership is shared, so a device already handed out outlives its removal.
 */
#include "vorn/controller/controldeck/ControlPort.h"

#include "vorn/controller/controldevice/ControlDevice.h"
#include "vorn/controller/controldevice/controller/Controller.h"

namespace Vorn {

ControlPort::ControlPort(uint8_t portIndex) : mPortIndex(portIndex) {}

ControlPort::ControlPort(uint8_t portIndex, std::shared_ptr<ControlDevice> device)
    : mPortIndex(portIndex), mDevice(std::move(device)) {}

ControlPort::~ControlPort() = default;

void ControlPort::Connect(std::shared_ptr<ControlDevice> device) {
    mDevice = std::move(device);
}

void ControlPort::Disconnect() {
    mDevice.reset();
}

std::shared_ptr<ControlDevice> ControlPort::GetConnectedDevice() {
    return mDevice;
}

// An empty port and a device that is no controller both give null.
std::shared_ptr<Controller> ControlPort::GetConnectedController() {
    return std::dynamic_pointer_cast<Controller>(mDevice);
}

} // namespace Vorn
