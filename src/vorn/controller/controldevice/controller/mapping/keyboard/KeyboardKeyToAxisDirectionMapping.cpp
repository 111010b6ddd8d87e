/*
 * Lets a keyboard key push a stick in one direction. The held state comes from
 * KeyboardKeyToAnyMapping, and the port, stick and direction from ControllerAxisDirectionMapping.
 */
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAxisDirectionMapping.h"

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

// ControllerInputMapping is a virtual base shared by both parents, so this most derived class has
// to initialise it.
KeyboardKeyToAxisDirectionMapping::KeyboardKeyToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex,
                                                                     Direction direction, KbScancode scancode)
    : ControllerInputMapping(PhysicalDeviceType::Keyboard), KeyboardKeyToAnyMapping(scancode),
      ControllerAxisDirectionMapping(PhysicalDeviceType::Keyboard, portIndex, stickIndex, direction) {}

// A key has no middle position, so the result is 0 or the full range. Without a deck nothing
// counts as blocked. A block leaves the held flag alone, so a key still held counts again once the
// block ends.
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

// Port 0, stick 0, direction 1 and scancode 30 give P0-S0-D1-KB30.
std::string KeyboardKeyToAxisDirectionMapping::GetAxisDirectionMappingId() {
    return StringHelper::Sprintf("P%d-S%d-D%d-KB%d", mPortIndex, mStickIndex, mDirection, mKeyboardScancode);
}

void KeyboardKeyToAxisDirectionMapping::SaveToConfig() {
    SaveAxisDirectionMappingBlock("KeyboardKeyToAxisDirectionMapping", {{"KeyboardScancode", mKeyboardScancode}});
}

// The field listed here must stay the same as the one SaveToConfig writes, or it would remain in
// the config.
void KeyboardKeyToAxisDirectionMapping::EraseFromConfig() {
    EraseAxisDirectionMappingBlock({"KeyboardScancode"});
}

} // namespace Vorn
