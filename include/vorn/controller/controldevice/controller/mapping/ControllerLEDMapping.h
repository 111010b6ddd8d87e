#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerMapping.h"

namespace Vorn {

// Where an LED mapping takes the colour it shows.
enum LEDColorSource : uint8_t {
    // The LED is black.
    LED_COLOR_SOURCE_OFF = 0,
    // The mapping's saved colour.
    LED_COLOR_SOURCE_SET = 1,
    // The colour the game sets through ControllerLED::SetLEDColor.
    LED_COLOR_SOURCE_GAME = 2,
};

// A controller LED of one port.
class QNZ_API ControllerLEDMapping : public ControllerMapping {
public:
    ControllerLEDMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex, uint8_t colorSource,
                         Color_RGB8 savedColor);

    // Shows the colour (or black, or the saved colour, by the colour source).
    virtual void SetLEDColor(Color_RGB8 color) = 0;
    // The identifier; behind "gSettings.Controllers.LEDMappings." it names
    // the saved block.
    virtual std::string GetLEDMappingId() = 0;
    // Writes the mapping's block of console variables and saves them.
    virtual void SaveToConfig() = 0;
    // Clears the variables of the mapping's block and saves.
    virtual void EraseFromConfig() = 0;

    uint8_t GetColorSource();
    Color_RGB8 GetSavedColor();
    // Stores the source; "off" shows black and "set" the saved colour at
    // once; then saves the block.
    void SetColorSource(uint8_t colorSource);
    // Stores the colour, shows it when the source is "set", saves the block.
    void SetSavedColor(Color_RGB8 color);
    void SetPortIndex(uint8_t portIndex);

protected:
    ~ControllerLEDMapping();

    uint8_t mPortIndex;
    uint8_t mColorSource;
    Color_RGB8 mSavedColor;
};

} // namespace Vorn
