#pragma once

#include <string>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerInputMapping.h"

namespace Vorn {

// The input side of the keyboard mappings: one key, pressed or not. Key
// events keep arriving while game input is blocked; the blocks act only
// when the pad is read.
class QNZ_API KeyboardKeyToAnyMapping : virtual public ControllerInputMapping {
public:
    explicit KeyboardKeyToAnyMapping(KbScancode scancode);

    // "Keyboard".
    std::string GetPhysicalDeviceName() override;
    // The window's name of the key; "Unknown" without a window or for a
    // value no keyboard reports.
    std::string GetPhysicalInputName() override;

    // Key down or up of this key sets or clears the pressed flag; all keys
    // up clears it whatever the scancode. True when the event was used.
    bool ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode);
    KbScancode GetKbScancode();

protected:
    ~KeyboardKeyToAnyMapping();

    KbScancode mKeyboardScancode;
    bool mKeyPressed;
};

} // namespace Vorn
