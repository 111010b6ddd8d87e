/*
 * Holds the two thresholds, in percent of full axis travel, at which a stick or a trigger counts
 * as a pressed button. They are read from the console variables at construction and then live in
 * memory, where SDLAxisDirectionToButtonMapping asks for them on each update. A changed value
 * reaches the config through SaveToConfig.
 */
#include "vorn/controller/physicaldevice/GlobalSDLDeviceSettings.h"

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"

namespace Vorn {

namespace {

constexpr const char* kStickThresholdVariable =
    "gSettings.Controllers.GlobalSDLDeviceSettings.StickAxisThresholdPercentage";
constexpr const char* kTriggerThresholdVariable =
    "gSettings.Controllers.GlobalSDLDeviceSettings.TriggerAxisThresholdPercentage";
constexpr int32_t kDefaultThresholdPercentage = 25;

int32_t ReadThreshold(const char* name) {
    const auto variables = ActiveConsoleVariables();
    // The default of 25 applies both when there are no console variables and when the named one is
    // not set.
    return variables ? variables->GetInteger(name, kDefaultThresholdPercentage) : kDefaultThresholdPercentage;
}

} // namespace

// The console variables have to be active by now for saved values to be found, since they are not
// read again later.
GlobalSDLDeviceSettings::GlobalSDLDeviceSettings()
    : mStickAxisThresholdPercentage(ReadThreshold(kStickThresholdVariable)),
      mTriggerAxisThresholdPercentage(ReadThreshold(kTriggerThresholdVariable)) {}

GlobalSDLDeviceSettings::~GlobalSDLDeviceSettings() = default;

int32_t GlobalSDLDeviceSettings::GetStickAxisThresholdPercentage() {
    return mStickAxisThresholdPercentage;
}

void GlobalSDLDeviceSettings::SetStickAxisThresholdPercentage(int32_t stickAxisThresholdPercentage) {
    mStickAxisThresholdPercentage = stickAxisThresholdPercentage;
}

int32_t GlobalSDLDeviceSettings::GetTriggerAxisThresholdPercentage() {
    return mTriggerAxisThresholdPercentage;
}

void GlobalSDLDeviceSettings::SetTriggerAxisThresholdPercentage(int32_t triggerAxisThresholdPercentage) {
    mTriggerAxisThresholdPercentage = triggerAxisThresholdPercentage;
}

void GlobalSDLDeviceSettings::SaveToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    variables->SetInteger(kStickThresholdVariable, mStickAxisThresholdPercentage);
    variables->SetInteger(kTriggerThresholdVariable, mTriggerAxisThresholdPercentage);
    // Saved once, after both values are in place.
    variables->Save();
}

void GlobalSDLDeviceSettings::EraseFromConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    // The members keep their values; the default returns when a settings object is next
    // constructed.
    variables->ClearVariable(kStickThresholdVariable);
    variables->ClearVariable(kTriggerThresholdVariable);
    variables->Save();
}

} // namespace Vorn
