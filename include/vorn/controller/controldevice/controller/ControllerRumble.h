#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "vorn/Export.h"

namespace Vorn {

// One output that rumbles when the game drives its rumble pak.
class QNZ_API ControllerRumbleMapping {
public:
    virtual ~ControllerRumbleMapping();
    virtual std::string GetRumbleMappingId() = 0;
    virtual void StartRumble() = 0;
    virtual void StopRumble() = 0;
};

// The rumble part of a controller: every rumble mapping of its port.
class QNZ_API ControllerRumble {
public:
    explicit ControllerRumble(uint8_t portIndex);
    ~ControllerRumble();

    // Stores the mapping under its id, replacing one with the same id.
    void AddRumbleMapping(std::shared_ptr<ControllerRumbleMapping> mapping);
    std::unordered_map<std::string, std::shared_ptr<ControllerRumbleMapping>> GetAllRumbleMappings();
    void StartRumble();
    void StopRumble();

private:
    uint8_t mPortIndex;
    std::unordered_map<std::string, std::shared_ptr<ControllerRumbleMapping>> mRumbleMappings;
};

} // namespace Vorn
