#include "vorn/controller/controldevice/controller/Controller.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldevice/controller/ControllerRumble.h"
#include "vorn/utils/StringHelper.h"

namespace {

// Records kept between frames: enough for the longest input delay.
constexpr size_t kMaxPadHistory = 6;

} // namespace

namespace Vorn {

namespace {

std::string HasConfigName(uint8_t port) {
    return StringHelper::Sprintf("gSettings.Controllers.Port%d.HasConfig", port + 1);
}

} // namespace

Controller::Controller(uint8_t portIndex, std::vector<uint32_t> bitmasks)
    : ControlDevice(portIndex), mBitmasks(std::move(bitmasks)), mRumble(std::make_shared<ControllerRumble>(portIndex)) {
}

Controller::~Controller() {
    SPDLOG_TRACE("destruct controller");
}

uint8_t Controller::GetPortIndex() {
    return mPortIndex;
}

std::shared_ptr<ControllerRumble> Controller::GetRumble() {
    return mRumble;
}

bool Controller::HasConfig() {
    const auto variables = ActiveConsoleVariables();
    return variables && variables->GetInteger(HasConfigName(mPortIndex).c_str(), 0) != 0;
}

void Controller::AddDefaultMappings(PhysicalDeviceType /*physicalDeviceType*/) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    variables->SetInteger(HasConfigName(mPortIndex).c_str(), 1);
    variables->Save();
}

void Controller::ReloadAllMappingsFromConfig() {}

} // namespace Vorn

namespace QNZ {

Controller::Controller(uint8_t portIndex, std::vector<uint32_t> bitmasks)
    : Vorn::Controller(portIndex, std::move(bitmasks)) {}

void Controller::ReadToPad(void* pad) {
    ReadToOSContPad(static_cast<OSContPad*>(pad));
}

OSContPad Controller::BuildPad() {
    return OSContPad{};
}

void Controller::ReadToOSContPad(OSContPad* pad) {
    mPadBuffer.push_front(BuildPad());
    if (pad != nullptr) {
        const auto variables = Vorn::ActiveConsoleVariables();
        const int32_t lag = variables ? variables->GetInteger("gSettings.SimulatedInputLag", 0) : 0;
        // A negative lag compares as a huge unsigned number: the oldest record.
        const uint64_t index =
            std::min<uint64_t>(static_cast<uint64_t>(static_cast<int64_t>(lag)), mPadBuffer.size() - 1);
        const OSContPad& chosen = mPadBuffer[index];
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
    while (mPadBuffer.size() > kMaxPadHistory) {
        mPadBuffer.pop_back();
    }
}

} // namespace QNZ
