#include "vorn/controller/controldevice/controller/ControllerButton.h"

#include "vorn/controller/controldevice/controller/MappingIdList.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/factories/ButtonMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

ControllerButton::ControllerButton(uint8_t portIndex, uint32_t bitmask) : mPortIndex(portIndex), mBitmask(bitmask) {}

ControllerButton::~ControllerButton() = default;

uint32_t ControllerButton::GetBitmask() {
    return mBitmask;
}

std::string ControllerButton::GetConfigNameFromBitmask(uint32_t bitmask) {
    const auto deck = ActiveControlDeck();
    return deck ? deck->GetButtonNameForBitmask(bitmask) : std::to_string(bitmask);
}

std::string ControllerButton::MappingIdsVariable() {
    return StringHelper::Sprintf("gSettings.Controllers.Port%d.Buttons.%sButtonMappingIds", mPortIndex + 1,
                                 GetConfigNameFromBitmask(mBitmask).c_str());
}

void ControllerButton::AddButtonMapping(std::shared_ptr<ControllerButtonMapping> mapping) {
    mButtonMappings[mapping->GetButtonMappingId()] = mapping;
}

void ControllerButton::AddDefaultMappings(PhysicalDeviceType physicalDeviceType) {
    if (physicalDeviceType == PhysicalDeviceType::SDLGamepad) {
        for (const auto& mapping : ButtonMappingFactory::CreateDefaultSDLButtonMappings(mPortIndex, mBitmask)) {
            AddButtonMapping(mapping);
        }
    } else if (physicalDeviceType == PhysicalDeviceType::Keyboard) {
        for (const auto& mapping : ButtonMappingFactory::CreateDefaultKeyboardButtonMappings(mPortIndex, mBitmask)) {
            AddButtonMapping(mapping);
        }
    }
    for (const auto& [id, mapping] : mButtonMappings) {
        mapping->SaveToConfig();
    }
    SaveButtonMappingIdsToConfig();
}

void ControllerButton::ClearAllButtonMappings() {
    for (const auto& [id, mapping] : mButtonMappings) {
        mapping->EraseFromConfig();
    }
    mButtonMappings.clear();
    SaveButtonMappingIdsToConfig();
}

void ControllerButton::ClearAllButtonMappingsForDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (auto it = mButtonMappings.begin(); it != mButtonMappings.end();) {
        if (it->second->GetPhysicalDeviceType() == physicalDeviceType) {
            it->second->EraseFromConfig();
            it = mButtonMappings.erase(it);
        } else {
            ++it;
        }
    }
    SaveButtonMappingIdsToConfig();
}

void ControllerButton::ClearButtonMapping(std::string id) {
    const auto it = mButtonMappings.find(id);
    if (it == mButtonMappings.end()) {
        return;
    }
    it->second->EraseFromConfig();
    mButtonMappings.erase(it);
    SaveButtonMappingIdsToConfig();
}

void ControllerButton::ClearButtonMapping(std::shared_ptr<ControllerButtonMapping> mapping) {
    ClearButtonMapping(mapping->GetButtonMappingId());
}

void ControllerButton::ClearButtonMappingId(std::string id) {
    if (mButtonMappings.erase(id) == 0) {
        return;
    }
    SaveButtonMappingIdsToConfig();
}

std::unordered_map<std::string, std::shared_ptr<ControllerButtonMapping>> ControllerButton::GetAllButtonMappings() {
    return mButtonMappings;
}

std::shared_ptr<ControllerButtonMapping> ControllerButton::GetButtonMappingById(std::string id) {
    const auto it = mButtonMappings.find(id);
    return it == mButtonMappings.end() ? nullptr : it->second;
}

bool ControllerButton::HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (const auto& [id, mapping] : mButtonMappings) {
        if (mapping->GetPhysicalDeviceType() == physicalDeviceType) {
            return true;
        }
    }
    return false;
}

void ControllerButton::LoadButtonMappingFromConfig(std::string id) {
    if (const auto mapping = ButtonMappingFactory::CreateButtonMappingFromConfig(mPortIndex, id)) {
        AddButtonMapping(mapping);
    }
}

void ControllerButton::ReloadAllMappingsFromConfig() {
    mButtonMappings.clear();
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string ids = variables->GetString(MappingIdsVariable().c_str(), "");
    for (const auto& id : SplitMappingIds(ids)) {
        LoadButtonMappingFromConfig(id);
    }
}

void ControllerButton::SaveButtonMappingIdsToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string ids = JoinMappingIds(mButtonMappings);
    if (ids.empty()) {
        variables->ClearVariable(MappingIdsVariable().c_str());
    } else {
        variables->SetString(MappingIdsVariable().c_str(), ids.c_str());
    }
    variables->Save();
}

bool ControllerButton::ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode) {
    bool result = false;
    // A copy: a mapping may change the button's mappings while it runs.
    for (const auto& [id, mapping] : GetAllButtonMappings()) {
        if (mapping->GetMappingType() != MAPPING_TYPE_KEYBOARD) {
            continue;
        }
        if (const auto key = std::dynamic_pointer_cast<KeyboardKeyToButtonMapping>(mapping)) {
            result = key->ProcessKeyboardEvent(eventType, scancode) || result;
        }
    }
    return result;
}

bool ControllerButton::ProcessMouseButtonEvent(bool isPressed, MouseBtn button) {
    bool result = false;
    for (const auto& [id, mapping] : GetAllButtonMappings()) {
        if (mapping->GetMappingType() != MAPPING_TYPE_MOUSE) {
            continue;
        }
        // Wheel mappings are mouse mappings too, but take no button events.
        if (const auto mouse = std::dynamic_pointer_cast<MouseButtonToButtonMapping>(mapping)) {
            result = mouse->ProcessMouseButtonEvent(isPressed, button) || result;
        }
    }
    return result;
}

void ControllerButton::UpdatePad(uint32_t& padButtons) {
    // Once per frame for every button: no copy, reading a pad changes no mapping.
    for (const auto& [id, mapping] : mButtonMappings) {
        mapping->UpdatePad(padButtons);
    }
}

} // namespace Vorn
