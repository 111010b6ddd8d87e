#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/controller/controldeck/OSContPad.h"
#include "vorn/controller/controldevice/ControlDevice.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

class ControllerButton;
class ControllerGyro;
class ControllerLED;
class ControllerMapping;
class ControllerRumble;
class ControllerStick;

// A Nintendo 64 controller on one port: one button part per bitmask, two
// sticks, a gyro, a rumble part and an LED part, each fed by its mappings.
class QNZ_API Controller : public ControlDevice {
public:
    Controller(uint8_t portIndex, std::vector<uint32_t> bitmasks);
    ~Controller() override;

    // Fills the game's pad record of this controller's port; called once
    // per unblocked game frame by the deck, with the record cleared.
    virtual void ReadToPad(void* pad) = 0;

    uint8_t GetPortIndex();
    std::unordered_map<uint32_t, std::shared_ptr<ControllerButton>> GetAllButtons();
    // Empty for a bitmask the controller does not have.
    std::shared_ptr<ControllerButton> GetButton(uint32_t bitmask);
    std::shared_ptr<ControllerButton> GetButtonByBitmask(uint32_t bitmask);
    std::shared_ptr<ControllerStick> GetLeftStick();
    std::shared_ptr<ControllerStick> GetRightStick();
    std::shared_ptr<ControllerGyro> GetGyro();
    std::shared_ptr<ControllerRumble> GetRumble();
    std::shared_ptr<ControllerLED> GetLED();

    // "gSettings.Controllers.Port<n>.HasConfig" (n = port + 1) is not 0.
    bool HasConfig();
    // The default mappings of the device type on every button, both sticks
    // and the rumble part; then HasConfig becomes 1 and the console
    // variables are saved.
    void AddDefaultMappings(PhysicalDeviceType physicalDeviceType);
    // Every part drops its mappings and erases their blocks; HasConfig stays.
    void ClearAllMappings();
    void ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType);
    bool HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType);
    // Every part rebuilds its mappings from the saved id lists and blocks.
    void ReloadAllMappingsFromConfig();

    // Hand the event to every button, then each stick, all of them; true
    // when any used it.
    bool ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode);
    bool ProcessMouseButtonEvent(bool isPressed, MouseBtn button);

    // Buttons', sticks', gyro's, rumble and LED mappings, in that order.
    std::vector<std::shared_ptr<ControllerMapping>> GetAllMappings();

protected:
    std::unordered_map<uint32_t, std::shared_ptr<ControllerButton>> mButtons;
    std::shared_ptr<ControllerStick> mLeftStick;
    std::shared_ptr<ControllerStick> mRightStick;
    std::shared_ptr<ControllerGyro> mGyro;
    std::shared_ptr<ControllerRumble> mRumble;
    std::shared_ptr<ControllerLED> mLED;
};

} // namespace Vorn

namespace QNZ {

// A controller whose records pass through a short history, so that input can
// reach the game a number of frames late ("gSettings.SimulatedInputLag").
class QNZ_API Controller : public Vorn::Controller {
public:
    Controller(uint8_t portIndex, std::vector<uint32_t> bitmasks);

    void ReadToPad(void* pad) override;
    // Builds this frame's record, puts it in the history and merges the
    // record of "gSettings.SimulatedInputLag" frames ago into *pad (the
    // oldest held for a lag beyond the history or below 0).
    void ReadToOSContPad(OSContPad* pad);

private:
    OSContPad BuildPad();

    std::deque<OSContPad> mPadBuffer;
};

} // namespace QNZ
