/*
 * Keeps the strength of low and high frequency rumble for one port as two independent percentages.
 * Setting or resetting one leaves the other alone, and nothing at this level writes to the
 * settings.
 */
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"

namespace Vorn {

ControllerRumbleMapping::ControllerRumbleMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex,
                                                 uint8_t lowFrequencyIntensityPercentage,
                                                 uint8_t highFrequencyIntensityPercentage)
    : ControllerMapping(physicalDeviceType), mPortIndex(portIndex),
      mLowFrequencyIntensityPercentage(lowFrequencyIntensityPercentage),
      mHighFrequencyIntensityPercentage(highFrequencyIntensityPercentage) {}

ControllerRumbleMapping::~ControllerRumbleMapping() = default;

// The value is stored as given, without a limit: 150 stays 150. Keeping it within a percentage's
// range is up to the caller.
void ControllerRumbleMapping::SetLowFrequencyIntensity(uint8_t intensityPercentage) {
    mLowFrequencyIntensityPercentage = intensityPercentage;
}

void ControllerRumbleMapping::SetHighFrequencyIntensity(uint8_t intensityPercentage) {
    mHighFrequencyIntensityPercentage = intensityPercentage;
}

uint8_t ControllerRumbleMapping::GetLowFrequencyIntensityPercentage() {
    return mLowFrequencyIntensityPercentage;
}

uint8_t ControllerRumbleMapping::GetHighFrequencyIntensityPercentage() {
    return mHighFrequencyIntensityPercentage;
}

// Compares the value, not how it came about: choosing the default percentage by hand counts as
// default too.
bool ControllerRumbleMapping::LowFrequencyIntensityIsDefault() {
    return mLowFrequencyIntensityPercentage == kDefaultIntensityPercentage;
}

bool ControllerRumbleMapping::HighFrequencyIntensityIsDefault() {
    return mHighFrequencyIntensityPercentage == kDefaultIntensityPercentage;
}

// Goes through the setter instead of writing the field, so a reset takes the same path as any
// other change.
void ControllerRumbleMapping::ResetLowFrequencyIntensityToDefault() {
    SetLowFrequencyIntensity(kDefaultIntensityPercentage);
}

void ControllerRumbleMapping::ResetHighFrequencyIntensityToDefault() {
    SetHighFrequencyIntensity(kDefaultIntensityPercentage);
}

// Changes the member only; no rumble is started or stopped.
void ControllerRumbleMapping::SetPortIndex(uint8_t portIndex) {
    mPortIndex = portIndex;
}

} // namespace Vorn
