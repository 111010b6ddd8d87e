#include "vorn/controller/controldevice/controller/mapping/ControllerGyroMapping.h"

#include <algorithm>
#include <cmath>

namespace Vorn {

namespace {

constexpr uint8_t kDefaultSensitivityPercent = 100;
// The factories refuse a saved factor above 1, so nothing above 100 % is
// kept: what is saved must load again at the next start.
constexpr uint8_t kMaxSensitivityPercent = 100;

// The nearest percentage: a factor of 0.53 is 52.999996 in single precision.
uint8_t PercentOfFactor(float sensitivity) {
    return static_cast<uint8_t>(std::lround(sensitivity * 100.0f));
}

} // namespace

ControllerGyroMapping::ControllerGyroMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex,
                                             float sensitivity)
    : ControllerInputMapping(physicalDeviceType), mPortIndex(portIndex),
      mSensitivityPercent(PercentOfFactor(sensitivity)), mSensitivity(sensitivity) {}

ControllerGyroMapping::~ControllerGyroMapping() = default;

float ControllerGyroMapping::GetSensitivity() {
    return mSensitivity;
}

uint8_t ControllerGyroMapping::GetSensitivityPercent() {
    return mSensitivityPercent;
}

void ControllerGyroMapping::SetSensitivity(uint8_t sensitivityPercent) {
    mSensitivityPercent = std::min(sensitivityPercent, kMaxSensitivityPercent);
    mSensitivity = mSensitivityPercent / 100.0f;
    SaveToConfig();
}

void ControllerGyroMapping::ResetSensitivityToDefault() {
    SetSensitivity(kDefaultSensitivityPercent);
}

bool ControllerGyroMapping::SensitivityIsDefault() {
    return mSensitivityPercent == kDefaultSensitivityPercent;
}

void ControllerGyroMapping::SetPortIndex(uint8_t portIndex) {
    mPortIndex = portIndex;
}

} // namespace Vorn
