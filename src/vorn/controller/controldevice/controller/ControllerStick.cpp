#include "vorn/controller/controldevice/controller/ControllerStick.h"

#include <algorithm>

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldevice/controller/MappingIdList.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/factories/AxisDirectionMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAxisDirectionMapping.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

namespace {

constexpr Direction kDirections[] = {LEFT, RIGHT, UP, DOWN};

} // namespace

ControllerStick::ControllerStick(uint8_t portIndex, StickIndex stickIndex)
    : mPortIndex(portIndex), mStickIndex(stickIndex) {}

ControllerStick::~ControllerStick() = default;

StickIndex ControllerStick::GetStickIndex() {
    return mStickIndex;
}

std::string ControllerStick::MappingIdsVariable(Direction direction) {
    return StringHelper::Sprintf("gSettings.Controllers.Port%d.%s.%sAxisDirectionMappingIds", mPortIndex + 1,
                                 stickIndexToConfigStickIndexName.at(mStickIndex).c_str(),
                                 directionToConfigDirectionName.at(direction).c_str());
}

void ControllerStick::AddAxisDirectionMapping(Direction direction,
                                              std::shared_ptr<ControllerAxisDirectionMapping> mapping) {
    mAxisDirectionMappings[direction][mapping->GetAxisDirectionMappingId()] = mapping;
}

void ControllerStick::AddDefaultMappings(PhysicalDeviceType physicalDeviceType) {
    std::vector<std::shared_ptr<ControllerAxisDirectionMapping>> defaults;
    if (physicalDeviceType == PhysicalDeviceType::SDLGamepad) {
        defaults = AxisDirectionMappingFactory::CreateDefaultSDLAxisDirectionMappings(mPortIndex, mStickIndex);
    } else if (physicalDeviceType == PhysicalDeviceType::Keyboard) {
        defaults = AxisDirectionMappingFactory::CreateDefaultKeyboardAxisDirectionMappings(mPortIndex, mStickIndex);
    }
    for (const auto& mapping : defaults) {
        AddAxisDirectionMapping(mapping->GetDirection(), mapping);
    }
    for (const auto& [direction, mappings] : mAxisDirectionMappings) {
        for (const auto& [id, mapping] : mappings) {
            mapping->SaveToConfig();
        }
    }
    SaveAxisDirectionMappingIdsToConfig();
}

void ControllerStick::ClearAllMappings() {
    for (const auto& [direction, mappings] : mAxisDirectionMappings) {
        for (const auto& [id, mapping] : mappings) {
            mapping->EraseFromConfig();
        }
    }
    mAxisDirectionMappings.clear();
    SaveAxisDirectionMappingIdsToConfig();
}

void ControllerStick::ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (auto& [direction, mappings] : mAxisDirectionMappings) {
        for (auto it = mappings.begin(); it != mappings.end();) {
            if (it->second->GetPhysicalDeviceType() == physicalDeviceType) {
                it->second->EraseFromConfig();
                it = mappings.erase(it);
            } else {
                ++it;
            }
        }
    }
    SaveAxisDirectionMappingIdsToConfig();
}

void ControllerStick::ClearAxisDirectionMapping(Direction direction, std::string id) {
    const auto mapping = GetAxisDirectionMappingById(direction, id);
    if (!mapping) {
        return;
    }
    mapping->EraseFromConfig();
    mAxisDirectionMappings[direction].erase(id);
    SaveAxisDirectionMappingIdsToConfig();
}

void ControllerStick::ClearAxisDirectionMapping(Direction direction,
                                                std::shared_ptr<ControllerAxisDirectionMapping> mapping) {
    ClearAxisDirectionMapping(direction, mapping->GetAxisDirectionMappingId());
}

void ControllerStick::ClearAxisDirectionMappingId(Direction direction, std::string id) {
    if (!GetAxisDirectionMappingById(direction, id)) {
        return;
    }
    mAxisDirectionMappings[direction].erase(id);
    SaveAxisDirectionMappingIdsToConfig();
}

std::unordered_map<Direction, AxisDirectionMappings> ControllerStick::GetAllAxisDirectionMappings() {
    return mAxisDirectionMappings;
}

AxisDirectionMappings ControllerStick::GetAllAxisDirectionMappingByDirection(Direction direction) {
    const auto it = mAxisDirectionMappings.find(direction);
    return it == mAxisDirectionMappings.end() ? AxisDirectionMappings() : it->second;
}

std::shared_ptr<ControllerAxisDirectionMapping> ControllerStick::GetAxisDirectionMappingById(Direction direction,
                                                                                             std::string id) {
    const auto directionIt = mAxisDirectionMappings.find(direction);
    if (directionIt == mAxisDirectionMappings.end()) {
        return nullptr;
    }
    const auto it = directionIt->second.find(id);
    return it == directionIt->second.end() ? nullptr : it->second;
}

bool ControllerStick::HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (const auto& [direction, mappings] : mAxisDirectionMappings) {
        for (const auto& [id, mapping] : mappings) {
            if (mapping->GetPhysicalDeviceType() == physicalDeviceType) {
                return true;
            }
        }
    }
    return false;
}

void ControllerStick::ReloadAllMappingsFromConfig() {
    mAxisDirectionMappings.clear();
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    for (const Direction direction : kDirections) {
        const std::string ids = variables->GetString(MappingIdsVariable(direction).c_str(), "");
        for (const auto& id : SplitMappingIds(ids)) {
            if (const auto mapping =
                    AxisDirectionMappingFactory::CreateAxisDirectionMappingFromConfig(mPortIndex, mStickIndex, id)) {
                AddAxisDirectionMapping(mapping->GetDirection(), mapping);
            }
        }
    }
}

void ControllerStick::SaveAxisDirectionMappingIdsToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    for (const Direction direction : kDirections) {
        const std::string ids = JoinMappingIds(GetAllAxisDirectionMappingByDirection(direction));
        if (ids.empty()) {
            variables->ClearVariable(MappingIdsVariable(direction).c_str());
        } else {
            variables->SetString(MappingIdsVariable(direction).c_str(), ids.c_str());
        }
    }
    variables->Save();
}

bool ControllerStick::ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode) {
    bool result = false;
    // A copy: a mapping may change the stick's mappings while it runs.
    for (const auto& [direction, mappings] : GetAllAxisDirectionMappings()) {
        for (const auto& [id, mapping] : mappings) {
            if (mapping->GetMappingType() != MAPPING_TYPE_KEYBOARD) {
                continue;
            }
            if (const auto key = std::dynamic_pointer_cast<KeyboardKeyToAxisDirectionMapping>(mapping)) {
                result = key->ProcessKeyboardEvent(eventType, scancode) || result;
            }
        }
    }
    return result;
}

bool ControllerStick::ProcessMouseButtonEvent(bool isPressed, MouseBtn button) {
    bool result = false;
    for (const auto& [direction, mappings] : GetAllAxisDirectionMappings()) {
        for (const auto& [id, mapping] : mappings) {
            if (mapping->GetMappingType() != MAPPING_TYPE_MOUSE) {
                continue;
            }
            if (const auto mouse = std::dynamic_pointer_cast<MouseButtonToAxisDirectionMapping>(mapping)) {
                result = mouse->ProcessMouseButtonEvent(isPressed, button) || result;
            }
        }
    }
    return result;
}

float ControllerStick::GetAxisDirectionValue(Direction direction) {
    const auto it = mAxisDirectionMappings.find(direction);
    if (it == mAxisDirectionMappings.end()) {
        return 0.0f;
    }
    float value = 0.0f;
    for (const auto& [id, mapping] : it->second) {
        value = std::max(value, mapping->GetNormalizedAxisDirectionValue());
    }
    return value;
}

void ControllerStick::Process(int8_t& x, int8_t& y) {
    // The plain sum of the directions; sensitivity, dead zone, the octagonal
    // gate and notches are not applied yet.
    const float dx = GetAxisDirectionValue(RIGHT) - GetAxisDirectionValue(LEFT);
    const float dy = GetAxisDirectionValue(UP) - GetAxisDirectionValue(DOWN);
    x = static_cast<int8_t>(std::clamp(dx, -MAX_AXIS_RANGE, MAX_AXIS_RANGE));
    y = static_cast<int8_t>(std::clamp(dy, -MAX_AXIS_RANGE, MAX_AXIS_RANGE));
}

void ControllerStick::UpdatePad(int8_t& x, int8_t& y) {
    Process(x, y);
}

} // namespace Vorn
