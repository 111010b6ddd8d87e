#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAxisDirectionMapping.h"

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

MouseButtonToAxisDirectionMapping::MouseButtonToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex,
                                                                     Direction direction, MouseBtn button)
    : ControllerInputMapping(PhysicalDeviceType::Mouse), MouseButtonToAnyMapping(button),
      ControllerAxisDirectionMapping(PhysicalDeviceType::Mouse, portIndex, stickIndex, direction) {}

float MouseButtonToAxisDirectionMapping::GetNormalizedAxisDirectionValue() {
    const auto deck = ActiveControlDeck();
    if (!mKeyPressed || (deck && deck->MouseGameInputBlocked())) {
        return 0.0f;
    }
    return MAX_AXIS_RANGE;
}

int8_t MouseButtonToAxisDirectionMapping::GetMappingType() {
    return MAPPING_TYPE_MOUSE;
}

std::string MouseButtonToAxisDirectionMapping::GetAxisDirectionMappingId() {
    return StringHelper::Sprintf("P%d-S%d-D%d-MOUSE%d", mPortIndex, mStickIndex, mDirection, mButton);
}

void MouseButtonToAxisDirectionMapping::SaveToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string id = GetAxisDirectionMappingId();
    const auto name = [&](const char* key) { return MappingVariable(kAxisDirectionMappingBlockPrefix, id, key); };
    variables->SetString(name("AxisDirectionMappingClass").c_str(), "MouseButtonToAxisDirectionMapping");
    variables->SetInteger(name("Stick").c_str(), mStickIndex);
    variables->SetInteger(name("Direction").c_str(), mDirection);
    variables->SetInteger(name("MouseButton").c_str(), mButton);
    variables->Save();
}

void MouseButtonToAxisDirectionMapping::EraseFromConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string id = GetAxisDirectionMappingId();
    const auto name = [&](const char* key) { return MappingVariable(kAxisDirectionMappingBlockPrefix, id, key); };
    variables->ClearVariable(name("Stick").c_str());
    variables->ClearVariable(name("Direction").c_str());
    variables->ClearVariable(name("AxisDirectionMappingClass").c_str());
    variables->ClearVariable(name("MouseButton").c_str());
    variables->Save();
}

} // namespace Vorn
