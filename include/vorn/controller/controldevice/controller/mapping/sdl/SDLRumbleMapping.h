#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"

namespace Vorn {

// The rumble motors of the port's controllers; identifier "P<port>". Each
// intensity percentage is turned into SDL's motor scale (0 to 65535).
class QNZ_API SDLRumbleMapping final : public ControllerRumbleMapping {
public:
    SDLRumbleMapping(uint8_t portIndex, uint8_t lowFrequencyIntensityPercentage,
                     uint8_t highFrequencyIntensityPercentage);

    // "SDL Gamepad".
    std::string GetPhysicalDeviceName() override;
    // Rumbles every controller of the port until stopped.
    void StartRumble() override;
    // Sends every controller of the port motor values 0, 0.
    void StopRumble() override;
    // Store the percentage and its motor value; nothing is saved.
    void SetLowFrequencyIntensity(uint8_t intensityPercentage) override;
    void SetHighFrequencyIntensity(uint8_t intensityPercentage) override;
    std::string GetRumbleMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;

    uint16_t GetLowFrequencyMotorValue();
    uint16_t GetHighFrequencyMotorValue();

private:
    uint16_t mLowFrequencyIntensity;
    uint16_t mHighFrequencyIntensity;
};

} // namespace Vorn
