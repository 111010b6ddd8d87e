#include "vorn/controller/controldevice/controller/mapping/factories/ButtonMappingFactory.h"

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerDefaultMappings.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/WheelHandler.h"

namespace Vorn {

std::shared_ptr<ControllerButtonMapping> ButtonMappingFactory::CreateButtonMappingFromConfig(uint8_t portIndex,
                                                                                             std::string id) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return nullptr;
    }
    const auto name = [&](const char* key) { return MappingVariable(kButtonMappingBlockPrefix, id, key); };
    const std::string mappingClass = variables->GetString(name("ButtonMappingClass").c_str(), "");
    const uint32_t bitmask = static_cast<uint32_t>(variables->GetInteger(name("Bitmask").c_str(), 0));
    if (bitmask == 0) {
        const std::string block = std::string(kButtonMappingBlockPrefix) + id;
        variables->ClearVariable(block.c_str());
        variables->Save();
        return nullptr;
    }
    // The stored input is not checked: a value outside the tables reads as
    // an input that never comes, and is named "Unknown".
    if (mappingClass == "KeyboardKeyToButtonMapping") {
        const auto scancode = static_cast<KbScancode>(variables->GetInteger(name("KeyboardScancode").c_str(), 0));
        return std::make_shared<KeyboardKeyToButtonMapping>(portIndex, bitmask, scancode);
    }
    if (mappingClass == "MouseButtonToButtonMapping") {
        const auto button = static_cast<MouseBtn>(variables->GetInteger(name("MouseButton").c_str(), 0));
        return std::make_shared<MouseButtonToButtonMapping>(portIndex, bitmask, button);
    }
    if (mappingClass == "MouseWheelToButtonMapping") {
        const auto direction = static_cast<WheelDirection>(variables->GetInteger(name("WheelDirection").c_str(), 0));
        return std::make_shared<MouseWheelToButtonMapping>(portIndex, bitmask, direction);
    }
    return nullptr;
}

std::vector<std::shared_ptr<ControllerButtonMapping>>
ButtonMappingFactory::CreateDefaultKeyboardButtonMappings(uint8_t portIndex, uint32_t bitmask) {
    std::vector<std::shared_ptr<ControllerButtonMapping>> mappings;
    const auto deck = ActiveControlDeck();
    if (!deck) {
        return mappings;
    }
    const auto table = deck->GetControllerDefaultMappings()->GetDefaultKeyboardKeyToButtonMappings();
    const auto it = table.find(bitmask);
    if (it == table.end()) {
        return mappings;
    }
    for (const KbScancode scancode : it->second) {
        mappings.push_back(std::make_shared<KeyboardKeyToButtonMapping>(portIndex, bitmask, scancode));
    }
    return mappings;
}

std::vector<std::shared_ptr<ControllerButtonMapping>>
ButtonMappingFactory::CreateDefaultSDLButtonMappings(uint8_t /*portIndex*/, uint32_t /*bitmask*/) {
    return {};
}

std::shared_ptr<ControllerButtonMapping>
ButtonMappingFactory::CreateButtonMappingFromMouseWheelInput(uint8_t portIndex, uint32_t bitmask) {
    const WheelDirections directions = WheelHandler::GetInstance()->GetDirections();
    const WheelDirection direction = directions.LeftRight != QNZ_WHEEL_NONE ? directions.LeftRight : directions.UpDown;
    if (direction == QNZ_WHEEL_NONE) {
        return nullptr;
    }
    return std::make_shared<MouseWheelToButtonMapping>(portIndex, bitmask, direction);
}

std::shared_ptr<ControllerButtonMapping> ButtonMappingFactory::CreateButtonMappingFromSDLInput(uint8_t /*portIndex*/,
                                                                                               uint32_t /*bitmask*/) {
    return nullptr;
}

} // namespace Vorn
