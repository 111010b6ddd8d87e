/*
 * Lets a key act as a pad button: the key side comes from KeyboardKeyToAnyMapping, the pad side
 * from ControllerButtonMapping, and UpdatePad carries the one over to the other.
 */
#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAnyMapping.h"

namespace Vorn {

// A key that presses one pad button; identifier "P<port>-B<bitmask>-KB<scancode>".
class QNZ_API KeyboardKeyToButtonMapping final : public KeyboardKeyToAnyMapping, public ControllerButtonMapping {
public:
    KeyboardKeyToButtonMapping(uint8_t portIndex, uint32_t bitmask, KbScancode scancode);

    // The button word comes in by reference, so the result lands in the caller's own variable.
    void UpdatePad(uint32_t& padButtons) override;
    int8_t GetMappingType() override;
    std::string GetButtonMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
