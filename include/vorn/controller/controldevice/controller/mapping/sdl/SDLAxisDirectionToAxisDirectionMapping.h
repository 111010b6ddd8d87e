#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToAnyMapping.h"

namespace Vorn {

// A game-controller axis direction that pushes one stick direction as far as
// the axis goes (no dead zone: the stick applies its own); identifier
// "P<port>-S<stick>-D<direction>-SDLA<axis>-AD<P or N>".
class QNZ_API SDLAxisDirectionToAxisDirectionMapping final : public ControllerAxisDirectionMapping,
                                                             public SDLAxisDirectionToAnyMapping {
public:
    SDLAxisDirectionToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex, Direction direction,
                                           int32_t sdlControllerAxis, int32_t axisDirection);

    float GetNormalizedAxisDirectionValue() override;
    int8_t GetMappingType() override;
    std::string GetAxisDirectionMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
