/*
 * Tracks whether one keyboard key is held, on behalf of the mappings that turn the key into a
 * button or a stick direction. Key events set or clear the flag, and the derived classes read it
 * when the pad state is asked for.
 */
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAnyMapping.h"

#include "vorn/ActiveContext.h"

namespace Vorn {

namespace {

// Scancodes run from 0 to 0x1FF: set 1 plus 0x100 for extended keys.
constexpr int32_t kScancodeLimit = 0x200;

} // namespace

KeyboardKeyToAnyMapping::KeyboardKeyToAnyMapping(KbScancode scancode)
    : ControllerInputMapping(PhysicalDeviceType::Keyboard), mKeyboardScancode(scancode), mKeyPressed(false) {}

KeyboardKeyToAnyMapping::~KeyboardKeyToAnyMapping() = default;

std::string KeyboardKeyToAnyMapping::GetPhysicalDeviceName() {
    return "Keyboard";
}

// The range is checked before the lookup, so ActiveKeyName receives no scancode outside 0 to
// 0x1FF.
std::string KeyboardKeyToAnyMapping::GetPhysicalInputName() {
    if (mKeyboardScancode < 0 || mKeyboardScancode >= kScancodeLimit) {
        return "Unknown";
    }
    const char* name = ActiveKeyName(mKeyboardScancode);
    return name != nullptr ? name : "Unknown";
}

// Returns true when the event concerned this mapping. The release of all keys is handled before
// the scancode comparison because it applies to every key, whichever scancode comes with it.
bool KeyboardKeyToAnyMapping::ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode) {
    if (eventType == QNZ_KB_EVENT_ALL_KEYS_UP) {
        mKeyPressed = false;
        return true;
    }
    if (scancode != mKeyboardScancode) {
        return false;
    }
    if (eventType == QNZ_KB_EVENT_KEY_DOWN) {
        mKeyPressed = true;
        return true;
    }
    if (eventType == QNZ_KB_EVENT_KEY_UP) {
        mKeyPressed = false;
        return true;
    }
    return false;
}

KbScancode KeyboardKeyToAnyMapping::GetKbScancode() {
    return mKeyboardScancode;
}

} // namespace Vorn
