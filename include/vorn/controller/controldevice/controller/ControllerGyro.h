#pragma once

#include <cstdint>
#include <memory>

#include "vorn/Export.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

class ControllerGyroMapping;

// The gyro of a controller: at most one mapping, which writes the pad's two
// gyro floats. Its identifier is kept in
// "gSettings.Controllers.Port<n>.Gyro.GyroMappingId" so the mapping can be
// rebuilt from its saved block at the next start. Gyro mappings come from
// SDL game controllers.
class QNZ_API ControllerGyro {
public:
    explicit ControllerGyro(uint8_t portIndex);
    ~ControllerGyro();

    std::shared_ptr<ControllerGyroMapping> GetGyroMapping();
    // Replaces the mapping; nothing is saved.
    void SetGyroMapping(std::shared_ptr<ControllerGyroMapping> mapping);
    // Called each GUI frame while the input editor waits: when the player
    // holds an input on a game controller of the port that has a gyro, a new
    // SDL gyro mapping, calibrated at once, replaces the old one; its block
    // and the id are saved, the port is marked configured and the result is
    // true. Otherwise nothing changes.
    bool SetGyroMappingFromRawPress();
    // The mapping's reading; without a mapping x and y stay as they are.
    void UpdatePad(float& x, float& y);
    bool HasMappingForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType);
    // Erases the mapping's block, drops it and clears the saved id; nothing
    // happens (and nothing is written) without a mapping.
    void ClearGyroMapping();
    // Writes "gSettings.Controllers.Port<n>.Gyro.GyroMappingId" (clearing it
    // without a mapping) and saves.
    void SaveGyroMappingIdToConfig();
    // Rebuilds the mapping that the saved id names. A mapping rebuilt saves
    // its block and the id again; without a saved id, or when its block
    // gives no mapping, the gyro is left without one and nothing is written.
    void ReloadGyroMappingFromConfig();

private:
    uint8_t mPortIndex;
    std::shared_ptr<ControllerGyroMapping> mGyroMapping;
};

} // namespace Vorn
