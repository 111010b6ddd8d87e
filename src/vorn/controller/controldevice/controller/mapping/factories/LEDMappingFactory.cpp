/*
 * Builds LED mappings from saved console variables or in answer to a press on a pad of the port. A
 * saved block supplies the color source and the color, while a new mapping starts with the source
 * off and black as its color.
 */
#include "vorn/controller/controldevice/controller/mapping/factories/LEDMappingFactory.h"

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLLEDMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/controller/physicaldevice/SDLRawPress.h"

namespace Vorn {

std::shared_ptr<ControllerLEDMapping> LEDMappingFactory::CreateLEDMappingFromConfig(uint8_t portIndex, std::string id) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return nullptr;
    }
    const std::string mappingClass =
        variables->GetString(MappingVariable(kLEDMappingBlockPrefix, id, "LEDMappingClass").c_str(), "");
    // The default of -1 lets a missing source fall below the accepted range.
    const int32_t colorSource =
        variables->GetInteger(MappingVariable(kLEDMappingBlockPrefix, id, "ColorSource").c_str(), -1);
    const Color_RGB8 savedColor =
        variables->GetColor24(MappingVariable(kLEDMappingBlockPrefix, id, "SavedColor").c_str(), Color_RGB8{0, 0, 0});
    // The range is tested on the full 32-bit value, before the cast to uint8_t below. Narrowed
    // first, 256 would become 0 and could pass as another source.
    if (colorSource < LED_COLOR_SOURCE_OFF || colorSource > LED_COLOR_SOURCE_GAME) {
        RejectMappingBlock(kLEDMappingBlockPrefix, id);
        return nullptr;
    }
    if (mappingClass == "SDLLEDMapping") {
        return std::make_shared<SDLLEDMapping>(portIndex, static_cast<uint8_t>(colorSource), savedColor);
    }
    return nullptr;
}

std::shared_ptr<ControllerLEDMapping> LEDMappingFactory::CreateLEDMappingFromSDLInput(uint8_t portIndex) {
    const SDLRawPress press = FindSDLRawPress(SDLPadsOfPort(portIndex), SDLPadFeature::LED, *SDLGyroSensorOfDeck());
    // The press shows that a pad was found; which button or axis it was does not matter here.
    if (press.kind == SDLRawPress::Kind::None) {
        return nullptr;
    }
    return std::make_shared<SDLLEDMapping>(portIndex, LED_COLOR_SOURCE_OFF, Color_RGB8{0, 0, 0});
}

} // namespace Vorn
