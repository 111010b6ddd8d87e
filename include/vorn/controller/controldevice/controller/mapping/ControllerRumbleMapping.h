#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerMapping.h"

namespace Vorn {

// Rumble motors driven when the game drives its rumble pak.
class QNZ_API ControllerRumbleMapping : public ControllerMapping {
public:
    // The intensity of a new mapping and of a reset, for both motors.
    static constexpr uint8_t kDefaultIntensityPercentage = 50;

    ControllerRumbleMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex,
                            uint8_t lowFrequencyIntensityPercentage, uint8_t highFrequencyIntensityPercentage);

    virtual void StartRumble() = 0;
    virtual void StopRumble() = 0;
    // Store the percentage; a concrete mapping may also apply it.
    virtual void SetLowFrequencyIntensity(uint8_t intensityPercentage);
    virtual void SetHighFrequencyIntensity(uint8_t intensityPercentage);
    // The identifier; behind "gSettings.Controllers.RumbleMappings." it
    // names the saved block.
    virtual std::string GetRumbleMappingId() = 0;
    // Writes the mapping's block of console variables and saves them.
    virtual void SaveToConfig() = 0;
    // Clears the variables of the mapping's block and saves.
    virtual void EraseFromConfig() = 0;

    uint8_t GetLowFrequencyIntensityPercentage();
    uint8_t GetHighFrequencyIntensityPercentage();
    bool LowFrequencyIntensityIsDefault();
    bool HighFrequencyIntensityIsDefault();
    void ResetLowFrequencyIntensityToDefault();
    void ResetHighFrequencyIntensityToDefault();
    void SetPortIndex(uint8_t portIndex);

protected:
    ~ControllerRumbleMapping();

    uint8_t mPortIndex;
    uint8_t mLowFrequencyIntensityPercentage;
    uint8_t mHighFrequencyIntensityPercentage;
};

} // namespace Vorn
