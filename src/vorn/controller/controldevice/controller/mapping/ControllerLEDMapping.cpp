/*
 * Keeps an LED's color source and saved color, sends a color out when a change affects what the
 * LED should show, and saves the settings after either change.
 */
#include "vorn/controller/controldevice/controller/mapping/ControllerLEDMapping.h"

namespace Vorn {

ControllerLEDMapping::ControllerLEDMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex,
                                           uint8_t colorSource, Color_RGB8 savedColor)
    : ControllerMapping(physicalDeviceType), mPortIndex(portIndex), mColorSource(colorSource), mSavedColor(savedColor) {
}

ControllerLEDMapping::~ControllerLEDMapping() = default;

uint8_t ControllerLEDMapping::GetColorSource() {
    return mColorSource;
}

Color_RGB8 ControllerLEDMapping::GetSavedColor() {
    return mSavedColor;
}

void ControllerLEDMapping::SetColorSource(uint8_t colorSource) {
    mColorSource = colorSource;
    // A source other than these two sends no color here; the change is still saved.
    if (mColorSource == LED_COLOR_SOURCE_OFF) {
        SetLEDColor(Color_RGB8{0, 0, 0});
    } else if (mColorSource == LED_COLOR_SOURCE_SET) {
        SetLEDColor(mSavedColor);
    }
    SaveToConfig();
}

void ControllerLEDMapping::SetSavedColor(Color_RGB8 color) {
    mSavedColor = color;
    // With another source the color is only stored; SetColorSource sends it once
    // LED_COLOR_SOURCE_SET is chosen.
    if (mColorSource == LED_COLOR_SOURCE_SET) {
        SetLEDColor(mSavedColor);
    }
    SaveToConfig();
}

void ControllerLEDMapping::SetPortIndex(uint8_t portIndex) {
    mPortIndex = portIndex;
}

} // namespace Vorn
