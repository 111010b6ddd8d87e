/*
 * Turns mouse button events into a pad button in two steps: the inherited ProcessMouseButtonEvent
 * keeps the pressed flag, and UpdatePad brings it to the pad's button word when the pad is read.
 */
#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAnyMapping.h"

namespace Vorn {

// A mouse button that presses one pad button; identifier
// "P<port>-B<bitmask>-MOUSE<button>".
class QNZ_API MouseButtonToButtonMapping final : public MouseButtonToAnyMapping, public ControllerButtonMapping {
public:
    // MouseButtonToAnyMapping inherits ControllerInputMapping virtually, so this constructor, not
    // that base's, initialises it.
    MouseButtonToButtonMapping(uint8_t portIndex, uint32_t bitmask, MouseBtn button);

    void UpdatePad(uint32_t& padButtons) override;
    int8_t GetMappingType() override;
    std::string GetButtonMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
