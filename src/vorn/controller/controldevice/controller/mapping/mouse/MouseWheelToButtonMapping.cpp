/*
 * Lets a turn of the mouse wheel press pad buttons. It compares its direction with those found by
 * the latest WheelHandler::Update and uses no buffer, so the press ends with the first update that
 * sees no more motion that way.
 */
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToButtonMapping.h"

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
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
    // The wheel can move on both axes in one update, so both are compared. With left and up
    // reported together, a mapping for left and one for up each add their bits.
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

// ButtonMappingFactory reads this field back as a number and casts it to WheelDirection, so
// renumbering the directions would change the meaning of saved blocks.
void MouseWheelToButtonMapping::SaveToConfig() {
    SaveButtonMappingBlock("MouseWheelToButtonMapping", {{"WheelDirection", mWheelDirection}});
}

void MouseWheelToButtonMapping::EraseFromConfig() {
    EraseButtonMappingBlock({"WheelDirection"});
}

} // namespace Vorn
