/*
 * Lets the mouse wheel push a stick in one direction. It reads the buffered motion of the shared
 * WheelHandler, so the stick stays deflected for some updates after the wheel stops, and the value
 * depends on WheelHandler::Update being run.
 */
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToAxisDirectionMapping.h"

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/WheelHandler.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

MouseWheelToAxisDirectionMapping::MouseWheelToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex,
                                                                   Direction direction, WheelDirection wheelDirection)
    : ControllerInputMapping(PhysicalDeviceType::Mouse), MouseWheelToAnyMapping(wheelDirection),
      ControllerAxisDirectionMapping(PhysicalDeviceType::Mouse, portIndex, stickIndex, direction) {}

// The size of the buffered motion decides how long the push lasts, not how strong it is. A buffer
// of 3 gives full range now and after two idle updates (2, then 1), and 0 after the third.
float MouseWheelToAxisDirectionMapping::GetNormalizedAxisDirectionValue() {
    const auto deck = ActiveControlDeck();
    if (deck && deck->MouseGameInputBlocked()) {
        return 0.0f;
    }
    return WheelHandler::GetInstance()->GetBufferedDirectionValue(mWheelDirection) > 0 ? MAX_AXIS_RANGE : 0.0f;
}

int8_t MouseWheelToAxisDirectionMapping::GetMappingType() {
    return MAPPING_TYPE_MOUSE;
}

std::string MouseWheelToAxisDirectionMapping::GetAxisDirectionMappingId() {
    return StringHelper::Sprintf("P%d-S%d-D%d-WHEEL%d", mPortIndex, mStickIndex, mDirection, mWheelDirection);
}

void MouseWheelToAxisDirectionMapping::SaveToConfig() {
    SaveAxisDirectionMappingBlock("MouseWheelToAxisDirectionMapping", {{"WheelDirection", mWheelDirection}});
}

// Must list the same field that SaveToConfig writes.
void MouseWheelToAxisDirectionMapping::EraseFromConfig() {
    EraseAxisDirectionMappingBlock({"WheelDirection"});
}

} // namespace Vorn
