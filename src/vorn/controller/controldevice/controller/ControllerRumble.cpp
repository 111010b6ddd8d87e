#include "vorn/controller/controldevice/controller/ControllerRumble.h"

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldevice/controller/MappingIdList.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

ControllerRumble::ControllerRumble(uint8_t portIndex) : mPortIndex(portIndex) {}

ControllerRumble::~ControllerRumble() = default;

void ControllerRumble::AddRumbleMapping(std::shared_ptr<ControllerRumbleMapping> mapping) {
    mRumbleMappings[mapping->GetRumbleMappingId()] = mapping;
}

void ControllerRumble::AddDefaultMappings(PhysicalDeviceType /*physicalDeviceType*/) {
    for (const auto& [id, mapping] : mRumbleMappings) {
        mapping->SaveToConfig();
    }
    SaveRumbleMappingIdsToConfig();
}

void ControllerRumble::StartRumble() {
    for (const auto& [id, mapping] : GetAllRumbleMappings()) {
        mapping->StartRumble();
    }
}

void ControllerRumble::StopRumble() {
    for (const auto& [id, mapping] : GetAllRumbleMappings()) {
        mapping->StopRumble();
    }
}

void ControllerRumble::ClearAllMappings() {
    for (const auto& [id, mapping] : mRumbleMappings) {
        mapping->EraseFromConfig();
    }
    mRumbleMappings.clear();
    SaveRumbleMappingIdsToConfig();
}

void ControllerRumble::ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (auto it = mRumbleMappings.begin(); it != mRumbleMappings.end();) {
        if (it->second->GetPhysicalDeviceType() == physicalDeviceType) {
            it->second->EraseFromConfig();
            it = mRumbleMappings.erase(it);
        } else {
            ++it;
        }
    }
    SaveRumbleMappingIdsToConfig();
}

std::unordered_map<std::string, std::shared_ptr<ControllerRumbleMapping>> ControllerRumble::GetAllRumbleMappings() {
    return mRumbleMappings;
}

bool ControllerRumble::HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (const auto& [id, mapping] : mRumbleMappings) {
        if (mapping->GetPhysicalDeviceType() == physicalDeviceType) {
            return true;
        }
    }
    return false;
}

void ControllerRumble::ReloadAllMappingsFromConfig() {
    mRumbleMappings.clear();
}

void ControllerRumble::SaveRumbleMappingIdsToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string name = StringHelper::Sprintf("gSettings.Controllers.Port%d.RumbleMappingIds", mPortIndex + 1);
    const std::string ids = JoinMappingIds(mRumbleMappings);
    if (ids.empty()) {
        variables->ClearVariable(name.c_str());
    } else {
        variables->SetString(name.c_str(), ids.c_str());
    }
    variables->Save();
}

} // namespace Vorn
