/*
 * Base of the devices in a port, storing the port's index.
 */
#include "vorn/controller/controldevice/ControlDevice.h"

namespace Vorn {

ControlDevice::ControlDevice(uint8_t portIndex) : mPortIndex(portIndex) {}

ControlDevice::~ControlDevice() = default;

} // namespace Vorn
