#pragma once

#include <cstdint>
#include <memory>

#include "vorn/Export.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

class ControllerGyroMapping;

// The gyro of a controller: at most one mapping, which writes the pad's two
// gyro floats. Gyro mappings come from SDL game controllers.
class QNZ_API ControllerGyro {
public:
    explicit ControllerGyro(uint8_t portIndex);
    ~ControllerGyro();

    std::shared_ptr<ControllerGyroMapping> GetGyroMapping();
    // Replaces the mapping; nothing is saved.
    void SetGyroMapping(std::shared_ptr<ControllerGyroMapping> mapping);
    // The mapping's reading; without a mapping x and y stay as they are.
    void UpdatePad(float& x, float& y);
    bool HasMappingForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType);
    // Erases the mapping's block, drops it and clears the saved id; nothing
    // happens without a mapping.
    void ClearGyroMapping();
    // Writes "gSettings.Controllers.Port<n>.Gyro.GyroMappingId" (clearing it
    // without a mapping) and saves.
    void SaveGyroMappingIdToConfig();
    // Drops the mapping; the SDL gamepad mappings that a saved id names are
    // not rebuilt yet.
    void ReloadGyroMappingFromConfig();

private:
    uint8_t mPortIndex;
    std::shared_ptr<ControllerGyroMapping> mGyroMapping;
};

} // namespace Vorn
