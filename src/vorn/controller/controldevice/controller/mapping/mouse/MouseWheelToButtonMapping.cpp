#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToButtonMapping.h"

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/WheelHandler.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

MouseWheelToButtonMapping::MouseWheelToButtonMapping(uint8_t portIndex, uint32_t bitmask, WheelDirection wheelDirection)
    : ControllerInputMapping(PhysicalDeviceType::Mouse), MouseWheelToAnyMapping(wheelDirection),
      ControllerButtonMapping(PhysicalDeviceType::Mouse, portIndex, bitmask) {}

void MouseWheelToButtonMapping::UpdatePad(uint32_t& padButtons) {
    const auto deck = ActiveControlDeck();
    if (deck && deck->MouseGameInputBlocked()) {
        return;
    }
    const WheelDirections directions = WheelHandler::GetInstance()->GetDirections();
    if (mWheelDirection == directions.LeftRight || mWheelDirection == directions.UpDown) {
        padButtons |= mBitmask;
    }
}

int8_t MouseWheelToButtonMapping::GetMappingType() {
    return MAPPING_TYPE_MOUSE;
}

std::string MouseWheelToButtonMapping::GetButtonMappingId() {
    return StringHelper::Sprintf("P%d-B%u-WHEEL%d", mPortIndex, mBitmask, mWheelDirection);
}

void MouseWheelToButtonMapping::SaveToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string id = GetButtonMappingId();
    const auto name = [&](const char* key) { return MappingVariable(kButtonMappingBlockPrefix, id, key); };
    variables->SetString(name("ButtonMappingClass").c_str(), "MouseWheelToButtonMapping");
    variables->SetInteger(name("Bitmask").c_str(), static_cast<int32_t>(mBitmask));
    variables->SetInteger(name("WheelDirection").c_str(), mWheelDirection);
    variables->Save();
}

void MouseWheelToButtonMapping::EraseFromConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string id = GetButtonMappingId();
    const auto name = [&](const char* key) { return MappingVariable(kButtonMappingBlockPrefix, id, key); };
    variables->ClearVariable(name("ButtonMappingClass").c_str());
    variables->ClearVariable(name("Bitmask").c_str());
    variables->ClearVariable(name("WheelDirection").c_str());
    variables->Save();
}

} // namespace Vorn
