#include "vorn/controller/controldevice/controller/mapping/ControllerGyroMapping.h"

namespace Vorn {

namespace {

constexpr uint8_t kDefaultSensitivityPercent = 100;

} // namespace

ControllerGyroMapping::ControllerGyroMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex,
                                             float sensitivity)
    : ControllerInputMapping(physicalDeviceType), mPortIndex(portIndex),
      mSensitivityPercent(static_cast<uint8_t>(sensitivity * 100)), mSensitivity(sensitivity) {}

ControllerGyroMapping::~ControllerGyroMapping() = default;

float ControllerGyroMapping::GetSensitivity() {
    return mSensitivity;
}

uint8_t ControllerGyroMapping::GetSensitivityPercent() {
    return mSensitivityPercent;
}

void ControllerGyroMapping::SetSensitivity(uint8_t sensitivityPercent) {
    mSensitivityPercent = sensitivityPercent;
    mSensitivity = sensitivityPercent / 100.0f;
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
