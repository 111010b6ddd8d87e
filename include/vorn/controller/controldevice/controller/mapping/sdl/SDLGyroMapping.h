#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerGyroMapping.h"

namespace Vorn {

// The gyro of the first controller of the port that has one; identifier
// "P<port>". The pad's gyro x and y are the pitch and yaw rates minus their
// neutral values, times the sensitivity factor.
class QNZ_API SDLGyroMapping final : public ControllerGyroMapping {
public:
    SDLGyroMapping(uint8_t portIndex, float sensitivity, float neutralPitch, float neutralYaw, float neutralRoll);

    // "SDL Gamepad".
    std::string GetPhysicalDeviceName() override;
    // x and y are 0 while gamepad input is blocked or no controller of the
    // port has a gyro.
    void UpdatePad(float& x, float& y) override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
    // Takes the present reading as neutral (0, 0, 0 without a gyro); does
    // not save.
    void Recalibrate() override;
    std::string GetGyroMappingId() override;

    float GetNeutralPitch();
    float GetNeutralYaw();
    float GetNeutralRoll();

private:
    // Enables and reads the gyro of the port's first controller that has
    // one into `data` (pitch, yaw, roll); false, `data` untouched, when none
    // has.
    bool ReadFirstGyroOfPort(float data[3]);

    float mNeutralPitch;
    float mNeutralYaw;
    float mNeutralRoll;
};

} // namespace Vorn
