#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAxisDirectionMapping.h"

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

KeyboardKeyToAxisDirectionMapping::KeyboardKeyToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex,
                                                                     Direction direction, KbScancode scancode)
    : ControllerInputMapping(PhysicalDeviceType::Keyboard), KeyboardKeyToAnyMapping(scancode),
      ControllerAxisDirectionMapping(PhysicalDeviceType::Keyboard, portIndex, stickIndex, direction) {}

float KeyboardKeyToAxisDirectionMapping::GetNormalizedAxisDirectionValue() {
    const auto deck = ActiveControlDeck();
    if (!mKeyPressed || (deck && deck->KeyboardGameInputBlocked())) {
        return 0.0f;
    }
    return MAX_AXIS_RANGE;
}

int8_t KeyboardKeyToAxisDirectionMapping::GetMappingType() {
    return MAPPING_TYPE_KEYBOARD;
}

std::string KeyboardKeyToAxisDirectionMapping::GetAxisDirectionMappingId() {
    return StringHelper::Sprintf("P%d-S%d-D%d-KB%d", mPortIndex, mStickIndex, mDirection, mKeyboardScancode);
}

void KeyboardKeyToAxisDirectionMapping::SaveToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string id = GetAxisDirectionMappingId();
    const auto name = [&](const char* key) { return MappingVariable(kAxisDirectionMappingBlockPrefix, id, key); };
    variables->SetString(name("AxisDirectionMappingClass").c_str(), "KeyboardKeyToAxisDirectionMapping");
    variables->SetInteger(name("Stick").c_str(), mStickIndex);
    variables->SetInteger(name("Direction").c_str(), mDirection);
    variables->SetInteger(name("KeyboardScancode").c_str(), mKeyboardScancode);
    variables->Save();
}

void KeyboardKeyToAxisDirectionMapping::EraseFromConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string id = GetAxisDirectionMappingId();
    const auto name = [&](const char* key) { return MappingVariable(kAxisDirectionMappingBlockPrefix, id, key); };
    variables->ClearVariable(name("Stick").c_str());
    variables->ClearVariable(name("Direction").c_str());
    variables->ClearVariable(name("AxisDirectionMappingClass").c_str());
    variables->ClearVariable(name("KeyboardScancode").c_str());
    variables->Save();
}

} // namespace Vorn
