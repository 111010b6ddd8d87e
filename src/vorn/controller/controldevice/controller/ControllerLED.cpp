#include "vorn/controller/controldevice/controller/ControllerLED.h"

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldevice/controller/MappingIdList.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerLEDMapping.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

ControllerLED::ControllerLED(uint8_t portIndex) : mPortIndex(portIndex) {}

ControllerLED::~ControllerLED() = default;

void ControllerLED::AddLEDMapping(std::shared_ptr<ControllerLEDMapping> mapping) {
    mLEDMappings[mapping->GetLEDMappingId()] = mapping;
}

void ControllerLED::SetLEDColor(Color_RGB8 color) {
    for (const auto& [id, mapping] : GetAllLEDMappings()) {
        mapping->SetLEDColor(color);
    }
}

void ControllerLED::ClearAllMappings() {
    for (const auto& [id, mapping] : mLEDMappings) {
        mapping->EraseFromConfig();
    }
    mLEDMappings.clear();
    SaveLEDMappingIdsToConfig();
}

void ControllerLED::ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (auto it = mLEDMappings.begin(); it != mLEDMappings.end();) {
        if (it->second->GetPhysicalDeviceType() == physicalDeviceType) {
            it->second->EraseFromConfig();
            it = mLEDMappings.erase(it);
        } else {
            ++it;
        }
    }
    SaveLEDMappingIdsToConfig();
}

std::unordered_map<std::string, std::shared_ptr<ControllerLEDMapping>> ControllerLED::GetAllLEDMappings() {
    return mLEDMappings;
}

bool ControllerLED::HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (const auto& [id, mapping] : mLEDMappings) {
        if (mapping->GetPhysicalDeviceType() == physicalDeviceType) {
            return true;
        }
    }
    return false;
}

void ControllerLED::ReloadAllMappingsFromConfig() {
    mLEDMappings.clear();
}

void ControllerLED::SaveLEDMappingIdsToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string name = StringHelper::Sprintf("gSettings.Controllers.Port%d.LEDMappingIds", mPortIndex + 1);
    const std::string ids = JoinMappingIds(mLEDMappings);
    if (ids.empty()) {
        variables->ClearVariable(name.c_str());
    } else {
        variables->SetString(name.c_str(), ids.c_str());
    }
    variables->Save();
}

} // namespace Vorn
