/*
 * Lets a game-controller button stand in for a stick direction. The button's state is taken from
 * the port's controllers when the value is asked for, so the mapping holds no controller handle
 * that a rescan could close.
 */
#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLButtonToAnyMapping.h"

namespace Vorn {

// A game-controller button that pushes one stick direction fully; identifier
// "P<port>-S<stick>-D<direction>-SDLB<button>".
class QNZ_API SDLButtonToAxisDirectionMapping final : public ControllerAxisDirectionMapping,
                                                      public SDLButtonToAnyMapping {
public:
    // Bases are built in the order the class lists them, so the stick side exists before the SDL
    // button side, whatever the initialiser list says.
    SDLButtonToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex, Direction direction,
                                    int32_t sdlControllerButton);

    float GetNormalizedAxisDirectionValue() override;
    int8_t GetMappingType() override;
    std::string GetAxisDirectionMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
