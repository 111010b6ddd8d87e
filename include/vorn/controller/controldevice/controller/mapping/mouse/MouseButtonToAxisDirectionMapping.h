/*
 * Turns a held mouse button into stick deflection: the inherited ProcessMouseButtonEvent records
 * presses and releases as they arrive, and the value is asked for separately when the stick is
 * read.
 */
#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAnyMapping.h"

namespace Vorn {

// A mouse button that pushes one stick direction fully; identifier
// "P<port>-S<stick>-D<direction>-MOUSE<button>".
class QNZ_API MouseButtonToAxisDirectionMapping final : public MouseButtonToAnyMapping,
                                                        public ControllerAxisDirectionMapping {
public:
    MouseButtonToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex, Direction direction, MouseBtn button);

    // Events still change the pressed flag while input is blocked, so a block takes effect at this
    // read and not in the flag.
    float GetNormalizedAxisDirectionValue() override;
    int8_t GetMappingType() override;
    std::string GetAxisDirectionMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
