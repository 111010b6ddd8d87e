#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

MouseButtonToButtonMapping::MouseButtonToButtonMapping(uint8_t portIndex, uint32_t bitmask, MouseBtn button)
    : ControllerInputMapping(PhysicalDeviceType::Mouse), MouseButtonToAnyMapping(button),
      ControllerButtonMapping(PhysicalDeviceType::Mouse, portIndex, bitmask) {}

void MouseButtonToButtonMapping::UpdatePad(uint32_t& padButtons) {
    const auto deck = ActiveControlDeck();
    if (!mKeyPressed || (deck && deck->MouseGameInputBlocked())) {
        return;
    }
    padButtons |= mBitmask;
}

int8_t MouseButtonToButtonMapping::GetMappingType() {
    return MAPPING_TYPE_MOUSE;
}

std::string MouseButtonToButtonMapping::GetButtonMappingId() {
    return StringHelper::Sprintf("P%d-B%u-MOUSE%d", mPortIndex, mBitmask, mButton);
}

void MouseButtonToButtonMapping::SaveToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string id = GetButtonMappingId();
    const auto name = [&](const char* key) { return MappingVariable(kButtonMappingBlockPrefix, id, key); };
    variables->SetString(name("ButtonMappingClass").c_str(), "MouseButtonToButtonMapping");
    variables->SetInteger(name("Bitmask").c_str(), static_cast<int32_t>(mBitmask));
    variables->SetInteger(name("MouseButton").c_str(), mButton);
    variables->Save();
}

void MouseButtonToButtonMapping::EraseFromConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string id = GetButtonMappingId();
    const auto name = [&](const char* key) { return MappingVariable(kButtonMappingBlockPrefix, id, key); };
    variables->ClearVariable(name("ButtonMappingClass").c_str());
    variables->ClearVariable(name("Bitmask").c_str());
    variables->ClearVariable(name("MouseButton").c_str());
    variables->Save();
}

} // namespace Vorn
