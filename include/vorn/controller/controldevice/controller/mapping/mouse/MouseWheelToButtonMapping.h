#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToAnyMapping.h"

namespace Vorn {

// A wheel direction that presses one pad button in the frames the wheel moves
// that way; identifier "P<port>-B<bitmask>-WHEEL<direction>".
class QNZ_API MouseWheelToButtonMapping final : public MouseWheelToAnyMapping, public ControllerButtonMapping {
public:
    MouseWheelToButtonMapping(uint8_t portIndex, uint32_t bitmask, WheelDirection wheelDirection);

    void UpdatePad(uint32_t& padButtons) override;
    int8_t GetMappingType() override;
    std::string GetButtonMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
