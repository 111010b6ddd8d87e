#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToAnyMapping.h"

namespace Vorn {

// A game-controller axis direction that presses one pad button once the axis
// passes the deck's stick or trigger threshold (25 % for other axes);
// identifier "P<port>-B<bitmask>-SDLA<axis>-AD<P or N>".
class QNZ_API SDLAxisDirectionToButtonMapping final : public ControllerButtonMapping,
                                                      public SDLAxisDirectionToAnyMapping {
public:
    SDLAxisDirectionToButtonMapping(uint8_t portIndex, uint32_t bitmask, int32_t sdlControllerAxis,
                                    int32_t axisDirection);

    void UpdatePad(uint32_t& padButtons) override;
    int8_t GetMappingType() override;
    std::string GetButtonMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
