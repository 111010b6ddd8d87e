#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerInputMapping.h"

namespace Vorn {

// A gyro sensor feeding the pad's two gyro floats.
class QNZ_API ControllerGyroMapping : virtual public ControllerInputMapping {
public:
    // `sensitivity` is a factor (1.0 = 100 %); its percentage is the nearest
    // whole one.
    ControllerGyroMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex, float sensitivity);
    virtual ~ControllerGyroMapping();

    // Called once per game frame: writes the gyro's x and y.
    virtual void UpdatePad(float& x, float& y) = 0;
    // Writes the mapping's block of console variables and saves them.
    virtual void SaveToConfig() = 0;
    // Clears the variables of the mapping's block and saves.
    virtual void EraseFromConfig() = 0;
    // Takes the sensor's present reading as its neutral position.
    virtual void Recalibrate() = 0;
    // The identifier; behind "gSettings.Controllers.GyroMappings." it names
    // the saved block.
    virtual std::string GetGyroMappingId() = 0;

    float GetSensitivity();
    uint8_t GetSensitivityPercent();
    // Stores the percentage, at most 100, and the factor, then saves the
    // block.
    void SetSensitivity(uint8_t sensitivityPercent);
    void ResetSensitivityToDefault();
    bool SensitivityIsDefault();
    void SetPortIndex(uint8_t portIndex);

protected:
    uint8_t mPortIndex;
    uint8_t mSensitivityPercent;
    float mSensitivity;
};

} // namespace Vorn
