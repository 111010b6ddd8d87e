#pragma once

#include <cstdint>

#include "vorn/Export.h"

namespace Vorn {

// How far, in percent of full travel, a stick axis or a trigger axis must go
// before an axis-to-button mapping counts it as pressed. Kept in the block
// "gSettings.Controllers.GlobalSDLDeviceSettings" of the active context's
// console variables, which the constructor reads (25 each by default).
class QNZ_API GlobalSDLDeviceSettings {
public:
    GlobalSDLDeviceSettings();
    ~GlobalSDLDeviceSettings();

    int32_t GetStickAxisThresholdPercentage();
    // Stores only; SaveToConfig writes.
    void SetStickAxisThresholdPercentage(int32_t stickAxisThresholdPercentage);
    int32_t GetTriggerAxisThresholdPercentage();
    // Stores only; SaveToConfig writes.
    void SetTriggerAxisThresholdPercentage(int32_t triggerAxisThresholdPercentage);

    // Writes both thresholds and saves the console variables.
    void SaveToConfig();
    // Clears both and saves.
    void EraseFromConfig();

private:
    int32_t mStickAxisThresholdPercentage;
    int32_t mTriggerAxisThresholdPercentage;
};

} // namespace Vorn
