#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToAnyMapping.h"

namespace Vorn {

// A wheel direction that pushes one stick direction fully while the wheel
// handler's buffer holds motion that way; identifier
// "P<port>-S<stick>-D<direction>-WHEEL<direction>".
class QNZ_API MouseWheelToAxisDirectionMapping final : public MouseWheelToAnyMapping,
                                                       public ControllerAxisDirectionMapping {
public:
    MouseWheelToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex, Direction direction,
                                     WheelDirection wheelDirection);

    float GetNormalizedAxisDirectionValue() override;
    int8_t GetMappingType() override;
    std::string GetAxisDirectionMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
