/*
 * Lets a keyboard key press one or more pad buttons. KeyboardKeyToAnyMapping keeps the held state,
 * and UpdatePad adds the mask to the pad while the key is down and keyboard input to the game is
 * not blocked.
 */
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToButtonMapping.h"

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

KeyboardKeyToButtonMapping::KeyboardKeyToButtonMapping(uint8_t portIndex, uint32_t bitmask, KbScancode scancode)
    : ControllerInputMapping(PhysicalDeviceType::Keyboard), KeyboardKeyToAnyMapping(scancode),
      ControllerButtonMapping(PhysicalDeviceType::Keyboard, portIndex, bitmask) {}

// Bits are added and never cleared, so several mappings can share one pad value: 0x1 already set
// and a mask of 0x8 give 0x9.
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

// ButtonMappingFactory compares this class name and reads this field when it rebuilds the mapping,
// so a change to either must be made there too.
void KeyboardKeyToButtonMapping::SaveToConfig() {
    SaveButtonMappingBlock("KeyboardKeyToButtonMapping", {{"KeyboardScancode", mKeyboardScancode}});
}

void KeyboardKeyToButtonMapping::EraseFromConfig() {
    EraseButtonMappingBlock({"KeyboardScancode"});
}

} // namespace Vorn
