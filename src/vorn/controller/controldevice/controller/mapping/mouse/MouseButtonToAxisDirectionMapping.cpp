/*
 * Lets a mouse button push a stick in one direction. The held state comes from
 * MouseButtonToAnyMapping, which button events update, and is read here each time the axis value
 * is asked for.
 */
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAxisDirectionMapping.h"

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

MouseButtonToAxisDirectionMapping::MouseButtonToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex,
                                                                     Direction direction, MouseBtn button)
    : ControllerInputMapping(PhysicalDeviceType::Mouse), MouseButtonToAnyMapping(button),
      ControllerAxisDirectionMapping(PhysicalDeviceType::Mouse, portIndex, stickIndex, direction) {}

// Gives the full range or 0, with nothing between. The deck's block on mouse input hides a held
// button without clearing its state, and with no deck there is no block.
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

// Port 0, stick 1, direction 2 and mouse button 1 give P0-S1-D2-MOUSE1.
std::string MouseButtonToAxisDirectionMapping::GetAxisDirectionMappingId() {
    return StringHelper::Sprintf("P%d-S%d-D%d-MOUSE%d", mPortIndex, mStickIndex, mDirection, mButton);
}

void MouseButtonToAxisDirectionMapping::SaveToConfig() {
    SaveAxisDirectionMappingBlock("MouseButtonToAxisDirectionMapping", {{"MouseButton", mButton}});
}

// Must list the same field that SaveToConfig writes.
void MouseButtonToAxisDirectionMapping::EraseFromConfig() {
    EraseAxisDirectionMappingBlock({"MouseButton"});
}

} // namespace Vorn
