#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerLEDMapping.h"

namespace Vorn {

// The LEDs of the port's controllers; identifier "P<port>".
class QNZ_API SDLLEDMapping final : public ControllerLEDMapping {
public:
    SDLLEDMapping(uint8_t portIndex, uint8_t colorSource, Color_RGB8 savedColor);

    // "SDL Gamepad".
    std::string GetPhysicalDeviceName() override;
    // Shows black, the saved colour or `color`, by the colour source, on
    // every controller of the port that has an LED.
    void SetLEDColor(Color_RGB8 color) override;
    std::string GetLEDMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
