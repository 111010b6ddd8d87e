/*
 * Gathers the buttons, sticks, gyro, rumble and LED of one port and turns them into the state the
 * game reads. The Vorn class passes each request, such as loading, clearing or handling an event,
 * on to its parts, which hold the mappings themselves. The QNZ class builds a pad record from
 * those parts on each read, puts it at the front of a short history and merges one record of that
 * history into the game's pad. The history is what makes a simulated input delay possible.
 */
#include "vorn/controller/controldevice/controller/Controller.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/controller/controldevice/controller/ControllerGyro.h"
#include "vorn/controller/controldevice/controller/ControllerLED.h"
#include "vorn/controller/controldevice/controller/ControllerRumble.h"
#include "vorn/controller/controldevice/controller/ControllerStick.h"
#include "vorn/controller/controldevice/controller/MappingIdList.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerGyroMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerLEDMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

namespace {

// Ports count from 1 in the settings: index 0 gives "gSettings.Controllers.Port1.HasConfig".
std::string HasConfigName(uint8_t port) {
    return StringHelper::Sprintf("gSettings.Controllers.Port%d.HasConfig", port + 1);
}

} // namespace

// The parts are made here once, which is why the other methods use them without testing for null.
// A repeated bitmask replaces the button made for it before.
Controller::Controller(uint8_t portIndex, std::vector<uint32_t> bitmasks)
    : ControlDevice(portIndex), mLeftStick(std::make_shared<ControllerStick>(portIndex, LEFT_STICK)),
      mRightStick(std::make_shared<ControllerStick>(portIndex, RIGHT_STICK)),
      mGyro(std::make_shared<ControllerGyro>(portIndex)), mRumble(std::make_shared<ControllerRumble>(portIndex)),
      mLED(std::make_shared<ControllerLED>(portIndex)) {
    for (const uint32_t bitmask : bitmasks) {
        mButtons[bitmask] = std::make_shared<ControllerButton>(portIndex, bitmask);
    }
}

Controller::~Controller() {
    SPDLOG_TRACE("destruct controller");
}

uint8_t Controller::GetPortIndex() {
    return mPortIndex;
}

// The map is a copy but the buttons in it are shared: adding to the map does not change the
// controller, while changing a button does.
std::unordered_map<uint32_t, std::shared_ptr<ControllerButton>> Controller::GetAllButtons() {
    return mButtons;
}

std::shared_ptr<ControllerButton> Controller::GetButton(uint32_t bitmask) {
    // Looked up with find because operator[] would insert a null button for an unknown bitmask,
    // and the loops over mButtons would then dereference it.
    const auto it = mButtons.find(bitmask);
    return it == mButtons.end() ? nullptr : it->second;
}

std::shared_ptr<ControllerButton> Controller::GetButtonByBitmask(uint32_t bitmask) {
    return GetButton(bitmask);
}

std::shared_ptr<ControllerStick> Controller::GetLeftStick() {
    return mLeftStick;
}

std::shared_ptr<ControllerStick> Controller::GetRightStick() {
    return mRightStick;
}

std::shared_ptr<ControllerGyro> Controller::GetGyro() {
    return mGyro;
}

std::shared_ptr<ControllerRumble> Controller::GetRumble() {
    return mRumble;
}

std::shared_ptr<ControllerLED> Controller::GetLED() {
    return mLED;
}

// Without console variables the port counts as not configured.
bool Controller::HasConfig() {
    const auto variables = ActiveConsoleVariables();
    return variables && variables->GetInteger(HasConfigName(mPortIndex).c_str(), 0) != 0;
}

// Gyro and LED get no defaults. The port is marked as configured even if no part had a default for
// this device type, so the next start reloads what was saved instead of adding defaults again.
void Controller::AddDefaultMappings(PhysicalDeviceType physicalDeviceType) {
    for (const auto& [bitmask, button] : mButtons) {
        button->AddDefaultMappings(physicalDeviceType);
    }
    mLeftStick->AddDefaultMappings(physicalDeviceType);
    mRightStick->AddDefaultMappings(physicalDeviceType);
    mRumble->AddDefaultMappings(physicalDeviceType);
    MarkPortConfigured(mPortIndex);
}

void Controller::ClearAllMappings() {
    for (const auto& [bitmask, button] : mButtons) {
        button->ClearAllButtonMappings();
    }
    mLeftStick->ClearAllMappings();
    mRightStick->ClearAllMappings();
    mGyro->ClearGyroMapping();
    mRumble->ClearAllMappings();
    mLED->ClearAllMappings();
}

// Removes the mappings of one device type and keeps the others.
void Controller::ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (const auto& [bitmask, button] : mButtons) {
        button->ClearAllButtonMappingsForDeviceType(physicalDeviceType);
    }
    mLeftStick->ClearAllMappingsForDeviceType(physicalDeviceType);
    mRightStick->ClearAllMappingsForDeviceType(physicalDeviceType);
    // The gyro has a single mapping and can only be cleared whole, so its type is checked first;
    // without the check, clearing the keyboard would also drop a gamepad's gyro.
    if (mGyro->HasMappingForPhysicalDeviceType(physicalDeviceType)) {
        mGyro->ClearGyroMapping();
    }
    mRumble->ClearAllMappingsForDeviceType(physicalDeviceType);
    mLED->ClearAllMappingsForDeviceType(physicalDeviceType);
}

// Stops at the first part that has a mapping of this type.
bool Controller::HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (const auto& [bitmask, button] : mButtons) {
        if (button->HasMappingsForPhysicalDeviceType(physicalDeviceType)) {
            return true;
        }
    }
    return mLeftStick->HasMappingsForPhysicalDeviceType(physicalDeviceType) ||
           mRightStick->HasMappingsForPhysicalDeviceType(physicalDeviceType) ||
           mGyro->HasMappingForPhysicalDeviceType(physicalDeviceType) ||
           mRumble->HasMappingsForPhysicalDeviceType(physicalDeviceType) ||
           mLED->HasMappingsForPhysicalDeviceType(physicalDeviceType);
}

// Each part reads its own saved mappings back.
void Controller::ReloadAllMappingsFromConfig() {
    // The refusals of every part end in one save.
    const MappingReload reload;
    for (const auto& [bitmask, button] : mButtons) {
        button->ReloadAllMappingsFromConfig();
    }
    mLeftStick->ReloadAllMappingsFromConfig();
    mRightStick->ReloadAllMappingsFromConfig();
    mGyro->ReloadGyroMappingFromConfig();
    mRumble->ReloadAllMappingsFromConfig();
    mLED->ReloadAllMappingsFromConfig();
}

// Offers the event to the buttons and both sticks; the other parts take no keys. The result is
// true if at least one of them used it.
bool Controller::ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode) {
    bool result = false;
    for (const auto& [bitmask, button] : mButtons) {
        // Called before the || is decided, so that one key can drive several buttons and a release
        // reaches each of them.
        result = button->ProcessKeyboardEvent(eventType, scancode) || result;
    }
    result = mLeftStick->ProcessKeyboardEvent(eventType, scancode) || result;
    result = mRightStick->ProcessKeyboardEvent(eventType, scancode) || result;
    return result;
}

// Follows the same rule as ProcessKeyboardEvent: each button and stick is asked, even after one
// has used the event.
bool Controller::ProcessMouseButtonEvent(bool isPressed, MouseBtn button) {
    bool result = false;
    for (const auto& [bitmask, part] : mButtons) {
        result = part->ProcessMouseButtonEvent(isPressed, button) || result;
    }
    result = mLeftStick->ProcessMouseButtonEvent(isPressed, button) || result;
    result = mRightStick->ProcessMouseButtonEvent(isPressed, button) || result;
    return result;
}

// Collects the mappings of all parts in one flat list, without their ids. The entries are shared
// with the parts, and the order within the buttons is that of an unordered map, so callers can't
// rely on it.
std::vector<std::shared_ptr<ControllerMapping>> Controller::GetAllMappings() {
    std::vector<std::shared_ptr<ControllerMapping>> mappings;
    for (const auto& [bitmask, button] : mButtons) {
        for (const auto& [id, mapping] : button->GetAllButtonMappings()) {
            mappings.push_back(mapping);
        }
    }
    for (const auto& stick : {mLeftStick, mRightStick}) {
        for (const auto& [direction, directionMappings] : stick->GetAllAxisDirectionMappings()) {
            for (const auto& [id, mapping] : directionMappings) {
                mappings.push_back(mapping);
            }
        }
    }
    // Without a gyro mapping there is nothing to add; a null entry would make each caller test for
    // it.
    if (const auto gyro = mGyro->GetGyroMapping()) {
        mappings.push_back(gyro);
    }
    for (const auto& [id, mapping] : mRumble->GetAllRumbleMappings()) {
        mappings.push_back(mapping);
    }
    for (const auto& [id, mapping] : mLED->GetAllLEDMappings()) {
        mappings.push_back(mapping);
    }
    return mappings;
}

} // namespace Vorn

namespace QNZ {

namespace {

// Records kept between frames: the longest delay the game can be given.
constexpr size_t kMaxPadHistory = 6;

} // namespace

Controller::Controller(uint8_t portIndex, std::vector<uint32_t> bitmasks)
    : Vorn::Controller(portIndex, std::move(bitmasks)) {}

// The untyped pointer has to be an OSContPad or null; the cast checks nothing.
void Controller::ReadToPad(void* pad) {
    ReadToOSContPad(static_cast<OSContPad*>(pad));
}

// Starts from a zeroed record, so a button or axis that no mapping touches reads as released or
// centred. The parts write into the same record one after the other.
OSContPad Controller::BuildPad() {
    OSContPad pad{};
    for (const auto& [bitmask, button] : mButtons) {
        button->UpdatePad(pad.button);
    }
    mLeftStick->UpdatePad(pad.stick_x, pad.stick_y);
    mRightStick->UpdatePad(pad.right_stick_x, pad.right_stick_y);
    mGyro->UpdatePad(pad.gyro_x, pad.gyro_y);
    return pad;
}

void Controller::ReadToOSContPad(OSContPad* pad) {
    // Stored before a record is chosen, so a delay of 0 finds the state just built at index 0. A
    // null pad still adds to the history, which keeps the delay counted in calls.
    mPadBuffer.push_front(BuildPad());
    if (pad != nullptr) {
        const auto variables = Vorn::ActiveConsoleVariables();
        // The delay is counted in records: 2 picks the one built two calls ago. Without console
        // variables there is none.
        const int32_t lag = variables ? variables->GetInteger("gSettings.SimulatedInputLag", 0) : 0;
        // Compared unsigned: a negative lag is huge and picks the oldest record.
        const uint64_t index =
            std::min<uint64_t>(static_cast<uint64_t>(static_cast<int64_t>(lag)), mPadBuffer.size() - 1);
        // Right after the push the history has at most seven records, so the highest index is 6
        // and a delay of 9 also reads index 6. On the first call there is one record, and any
        // delay reads that one.
        const OSContPad& chosen = mPadBuffer[index];
        // Buttons are added to those already in the pad, while an axis is filled in only if it is
        // still zero: with 40 in the chosen record, a pad value of 0 becomes 40 and one of -20
        // stays. The caller therefore has to clear the pad between frames, or old input remains.
        pad->button |= chosen.button;
        if (pad->stick_x == 0) {
            pad->stick_x = chosen.stick_x;
        }
        if (pad->stick_y == 0) {
            pad->stick_y = chosen.stick_y;
        }
        if (pad->gyro_x == 0.0f) {
            pad->gyro_x = chosen.gyro_x;
        }
        if (pad->gyro_y == 0.0f) {
            pad->gyro_y = chosen.gyro_y;
        }
        if (pad->right_stick_x == 0) {
            pad->right_stick_x = chosen.right_stick_x;
        }
        if (pad->right_stick_y == 0) {
            pad->right_stick_y = chosen.right_stick_y;
        }
    }
    // Trimmed only after the read: the chosen record is a reference into the history, and trimming
    // first would put the longest delay out of reach.
    while (mPadBuffer.size() > kMaxPadHistory) {
        mPadBuffer.pop_back();
    }
}

} // namespace QNZ
