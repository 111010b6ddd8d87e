#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/controller/controldeck/OSContPad.h"
#include "vorn/controller/controldevice/ControlDevice.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

class ControllerRumble;

// A Nintendo 64 controller on one port.
class QNZ_API Controller : public ControlDevice {
public:
    Controller(uint8_t portIndex, std::vector<uint32_t> bitmasks);
    ~Controller() override;

    // Fills the game's pad record of this controller's port.
    virtual void ReadToPad(void* pad) = 0;

    uint8_t GetPortIndex();
    std::shared_ptr<ControllerRumble> GetRumble();
    // "gSettings.Controllers.Port<n>.HasConfig" (n = port + 1) is not 0.
    bool HasConfig();
    void AddDefaultMappings(PhysicalDeviceType physicalDeviceType);
    void ReloadAllMappingsFromConfig();

protected:
    std::vector<uint32_t> mBitmasks;
    std::shared_ptr<ControllerRumble> mRumble;
};

} // namespace Vorn

namespace QNZ {

// A controller whose pad passes through a short history, so that input can
// reach the game a number of frames late ("gSettings.SimulatedInputLag").
class QNZ_API Controller : public Vorn::Controller {
public:
    Controller(uint8_t portIndex, std::vector<uint32_t> bitmasks);

    void ReadToPad(void* pad) override;
    void ReadToOSContPad(OSContPad* pad);

protected:
    // This frame's record before any delay; the base reports nothing pressed.
    virtual OSContPad BuildPad();

private:
    std::deque<OSContPad> mPadBuffer;
};

} // namespace QNZ
