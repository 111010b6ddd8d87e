/*
 * Builds rumble mappings from saved console variables, from a press on a pad of the port, or as a
 * default that needs no press. Each mapping carries a low and a high frequency intensity in
 * percent. Saved intensities are checked before use, and the other two routes take the default
 * percentage for both.
 */
#include "vorn/controller/controldevice/controller/mapping/factories/RumbleMappingFactory.h"

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLRumbleMapping.h"
#include "vorn/controller/physicaldevice/SDLRawPress.h"

namespace Vorn {

namespace {

// Both ends count as valid. The range also fits uint8_t, so the casts made after this check lose
// nothing.
bool IsPercentage(int32_t value) {
    return value >= 0 && value <= 100;
}

} // namespace

std::shared_ptr<ControllerRumbleMapping> RumbleMappingFactory::CreateRumbleMappingFromConfig(uint8_t portIndex,
                                                                                             std::string id) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return nullptr;
    }
    // The fallback of -1 is no percentage, so a missing intensity fails the check below.
    const auto read = [&](const char* key) {
        return variables->GetInteger(MappingVariable(kRumbleMappingBlockPrefix, id, key).c_str(), -1);
    };
    const std::string mappingClass =
        variables->GetString(MappingVariable(kRumbleMappingBlockPrefix, id, "RumbleMappingClass").c_str(), "");
    const int32_t low = read("LowFrequencyIntensity");
    const int32_t high = read("HighFrequencyIntensity");
    // Both intensities must be valid. A block with a low intensity of 50 and no high one reads as
    // 50 and -1 and is refused as a whole.
    if (!IsPercentage(low) || !IsPercentage(high)) {
        RejectMappingBlock(kRumbleMappingBlockPrefix, id);
        return nullptr;
    }
    if (mappingClass == "SDLRumbleMapping") {
        return std::make_shared<SDLRumbleMapping>(portIndex, static_cast<uint8_t>(low), static_cast<uint8_t>(high));
    }
    return nullptr;
}

std::shared_ptr<ControllerRumbleMapping> RumbleMappingFactory::CreateRumbleMappingFromSDLInput(uint8_t portIndex) {
    const SDLRawPress press = FindSDLRawPress(SDLPadsOfPort(portIndex), SDLPadFeature::Rumble, *SDLGyroSensorOfDeck());
    if (press.kind == SDLRawPress::Kind::None) {
        return nullptr;
    }
    return std::make_shared<SDLRumbleMapping>(portIndex, ControllerRumbleMapping::kDefaultIntensityPercentage,
                                              ControllerRumbleMapping::kDefaultIntensityPercentage);
}

// Gives the same single mapping for every device type and does not look for a pad, so the list is
// never empty.
std::vector<std::shared_ptr<ControllerRumbleMapping>>
RumbleMappingFactory::CreateDefaultSDLRumbleMappings(PhysicalDeviceType /*physicalDeviceType*/, uint8_t portIndex) {
    return {std::make_shared<SDLRumbleMapping>(portIndex, ControllerRumbleMapping::kDefaultIntensityPercentage,
                                               ControllerRumbleMapping::kDefaultIntensityPercentage)};
}

} // namespace Vorn
