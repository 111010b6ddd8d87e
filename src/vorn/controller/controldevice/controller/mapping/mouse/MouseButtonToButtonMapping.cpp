/*
 * Lets a mouse button press pad buttons. Events reach the held flag in MouseButtonToAnyMapping,
 * and UpdatePad turns that flag into mask bits unless the deck blocks mouse input.
 */
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

MouseButtonToButtonMapping::MouseButtonToButtonMapping(uint8_t portIndex, uint32_t bitmask, MouseBtn button)
    : ControllerInputMapping(PhysicalDeviceType::Mouse), MouseButtonToAnyMapping(button),
      ControllerButtonMapping(PhysicalDeviceType::Mouse, portIndex, bitmask) {}

// Leaves the other bits of padButtons as they are, so the order in which mappings are applied does
// not change the result.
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

// The class name and field name are the ones ButtonMappingFactory looks for when it loads the
// block.
void MouseButtonToButtonMapping::SaveToConfig() {
    SaveButtonMappingBlock("MouseButtonToButtonMapping", {{"MouseButton", mButton}});
}

void MouseButtonToButtonMapping::EraseFromConfig() {
    EraseButtonMappingBlock({"MouseButton"});
}

} // namespace Vorn
