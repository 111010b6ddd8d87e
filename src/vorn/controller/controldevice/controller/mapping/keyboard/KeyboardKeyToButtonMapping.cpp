#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToButtonMapping.h"

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

KeyboardKeyToButtonMapping::KeyboardKeyToButtonMapping(uint8_t portIndex, uint32_t bitmask, KbScancode scancode)
    : ControllerInputMapping(PhysicalDeviceType::Keyboard), KeyboardKeyToAnyMapping(scancode),
      ControllerButtonMapping(PhysicalDeviceType::Keyboard, portIndex, bitmask) {}

void KeyboardKeyToButtonMapping::UpdatePad(uint32_t& padButtons) {
    const auto deck = ActiveControlDeck();
    if (!mKeyPressed || (deck && deck->KeyboardGameInputBlocked())) {
        return;
    }
    padButtons |= mBitmask;
}

int8_t KeyboardKeyToButtonMapping::GetMappingType() {
    return MAPPING_TYPE_KEYBOARD;
}

std::string KeyboardKeyToButtonMapping::GetButtonMappingId() {
    return StringHelper::Sprintf("P%d-B%u-KB%d", mPortIndex, mBitmask, mKeyboardScancode);
}

void KeyboardKeyToButtonMapping::SaveToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string id = GetButtonMappingId();
    const auto name = [&](const char* key) { return MappingVariable(kButtonMappingBlockPrefix, id, key); };
    variables->SetString(name("ButtonMappingClass").c_str(), "KeyboardKeyToButtonMapping");
    variables->SetInteger(name("Bitmask").c_str(), static_cast<int32_t>(mBitmask));
    variables->SetInteger(name("KeyboardScancode").c_str(), mKeyboardScancode);
    variables->Save();
}

void KeyboardKeyToButtonMapping::EraseFromConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string id = GetButtonMappingId();
    const auto name = [&](const char* key) { return MappingVariable(kButtonMappingBlockPrefix, id, key); };
    variables->ClearVariable(name("ButtonMappingClass").c_str());
    variables->ClearVariable(name("Bitmask").c_str());
    variables->ClearVariable(name("KeyboardScancode").c_str());
    variables->Save();
}

} // namespace Vorn
