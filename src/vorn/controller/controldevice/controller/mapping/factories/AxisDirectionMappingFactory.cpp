#include "vorn/controller/controldevice/controller/mapping/factories/AxisDirectionMappingFactory.h"

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerDefaultMappings.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/WheelHandler.h"

namespace Vorn {

std::shared_ptr<ControllerAxisDirectionMapping>
AxisDirectionMappingFactory::CreateAxisDirectionMappingFromConfig(uint8_t portIndex, StickIndex stickIndex,
                                                                  std::string id) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return nullptr;
    }
    const auto name = [&](const char* key) { return MappingVariable(kAxisDirectionMappingBlockPrefix, id, key); };
    const std::string mappingClass = variables->GetString(name("AxisDirectionMappingClass").c_str(), "");
    const char* inputKey = nullptr;
    if (mappingClass == "KeyboardKeyToAxisDirectionMapping") {
        inputKey = "KeyboardScancode";
    } else if (mappingClass == "MouseButtonToAxisDirectionMapping") {
        inputKey = "MouseButton";
    } else if (mappingClass == "MouseWheelToAxisDirectionMapping") {
        inputKey = "WheelDirection";
    } else {
        return nullptr;
    }
    const int32_t direction = variables->GetInteger(name("Direction").c_str(), -1);
    if (direction < LEFT || direction > DOWN) {
        const std::string block = std::string(kAxisDirectionMappingBlockPrefix) + id;
        variables->ClearVariable(block.c_str());
        variables->Save();
        return nullptr;
    }
    // The stored input is not checked: a value outside the tables reads as
    // an input that never comes, and is named "Unknown".
    const int32_t input = variables->GetInteger(name(inputKey).c_str(), 0);
    const auto stickDirection = static_cast<Direction>(direction);
    if (mappingClass == "KeyboardKeyToAxisDirectionMapping") {
        return std::make_shared<KeyboardKeyToAxisDirectionMapping>(portIndex, stickIndex, stickDirection,
                                                                   static_cast<KbScancode>(input));
    }
    if (mappingClass == "MouseButtonToAxisDirectionMapping") {
        return std::make_shared<MouseButtonToAxisDirectionMapping>(portIndex, stickIndex, stickDirection,
                                                                   static_cast<MouseBtn>(input));
    }
    return std::make_shared<MouseWheelToAxisDirectionMapping>(portIndex, stickIndex, stickDirection,
                                                              static_cast<WheelDirection>(input));
}

std::vector<std::shared_ptr<ControllerAxisDirectionMapping>>
AxisDirectionMappingFactory::CreateDefaultKeyboardAxisDirectionMappings(uint8_t portIndex, StickIndex stickIndex) {
    std::vector<std::shared_ptr<ControllerAxisDirectionMapping>> mappings;
    const auto deck = ActiveControlDeck();
    if (!deck) {
        return mappings;
    }
    const auto table = deck->GetControllerDefaultMappings()->GetDefaultKeyboardKeyToAxisDirectionMappings();
    const auto it = table.find(stickIndex);
    if (it == table.end()) {
        return mappings;
    }
    for (const auto& [direction, scancode] : it->second) {
        mappings.push_back(
            std::make_shared<KeyboardKeyToAxisDirectionMapping>(portIndex, stickIndex, direction, scancode));
    }
    return mappings;
}

std::vector<std::shared_ptr<ControllerAxisDirectionMapping>>
AxisDirectionMappingFactory::CreateDefaultSDLAxisDirectionMappings(uint8_t /*portIndex*/, StickIndex /*stickIndex*/) {
    return {};
}

std::shared_ptr<ControllerAxisDirectionMapping>
AxisDirectionMappingFactory::CreateAxisDirectionMappingFromMouseWheelInput(uint8_t portIndex, StickIndex stickIndex,
                                                                           Direction direction) {
    const WheelDirections directions = WheelHandler::GetInstance()->GetDirections();
    const WheelDirection wheel = directions.LeftRight != QNZ_WHEEL_NONE ? directions.LeftRight : directions.UpDown;
    if (wheel == QNZ_WHEEL_NONE) {
        return nullptr;
    }
    return std::make_shared<MouseWheelToAxisDirectionMapping>(portIndex, stickIndex, direction, wheel);
}

std::shared_ptr<ControllerAxisDirectionMapping>
AxisDirectionMappingFactory::CreateAxisDirectionMappingFromSDLInput(uint8_t /*portIndex*/, StickIndex /*stickIndex*/,
                                                                    Direction /*direction*/) {
    return nullptr;
}

} // namespace Vorn
