#include "vorn/controller/controldevice/controller/ControllerRumble.h"

namespace Vorn {

ControllerRumbleMapping::~ControllerRumbleMapping() = default;

ControllerRumble::ControllerRumble(uint8_t portIndex) : mPortIndex(portIndex) {}

ControllerRumble::~ControllerRumble() = default;

void ControllerRumble::AddRumbleMapping(std::shared_ptr<ControllerRumbleMapping> mapping) {
    mRumbleMappings[mapping->GetRumbleMappingId()] = mapping;
}

std::unordered_map<std::string, std::shared_ptr<ControllerRumbleMapping>> ControllerRumble::GetAllRumbleMappings() {
    return mRumbleMappings;
}

void ControllerRumble::StartRumble() {
    for (const auto& [id, mapping] : mRumbleMappings) {
        mapping->StartRumble();
    }
}

void ControllerRumble::StopRumble() {
    for (const auto& [id, mapping] : mRumbleMappings) {
        mapping->StopRumble();
    }
}

} // namespace Vorn
