/*
 * Builds gyro mappings, either from a block of saved console variables or for a pad of the port on
 * which a press is found. Both routes end in an SDLGyroMapping that carries a sensitivity and
 * three neutral angles. A saved block brings its own angles, while a mapping made from a press is
 * recalibrated before it is handed out.
 */
#include "vorn/controller/controldevice/controller/mapping/factories/GyroMappingFactory.h"

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLGyroMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/controller/physicaldevice/SDLRawPress.h"

namespace Vorn {

namespace {

// Outside 0 to 1, so a block without Sensitivity is refused.
constexpr float kMissingSensitivity = 2.0f;

} // namespace

// The sensitivity is checked before the class name, so a bad value rejects the block whatever
// class it names. Both ends of the range are accepted: 0 and 1 pass, 1.5 is refused.
std::shared_ptr<ControllerGyroMapping> GyroMappingFactory::CreateGyroMappingFromConfig(uint8_t portIndex,
                                                                                       std::string id) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return nullptr;
    }
    const auto readFloat = [&](const char* key, float defaultValue) {
        return variables->GetFloat(MappingVariable(kGyroMappingBlockPrefix, id, key).c_str(), defaultValue);
    };
    const std::string mappingClass =
        variables->GetString(MappingVariable(kGyroMappingBlockPrefix, id, "GyroMappingClass").c_str(), "");
    const float sensitivity = readFloat("Sensitivity", kMissingSensitivity);
    // Written so that a NaN is refused too.
    if (!(sensitivity >= 0.0f && sensitivity <= 1.0f)) {
        RejectMappingBlock(kGyroMappingBlockPrefix, id);
        return nullptr;
    }
    if (mappingClass == "SDLGyroMapping") {
        // Absent neutral angles fall back to 0 and do not reject the block, unlike an absent
        // sensitivity.
        return std::make_shared<SDLGyroMapping>(portIndex, sensitivity, readFloat("NeutralPitch", 0.0f),
                                                readFloat("NeutralYaw", 0.0f), readFloat("NeutralRoll", 0.0f));
    }
    return nullptr;
}

std::shared_ptr<ControllerGyroMapping> GyroMappingFactory::CreateGyroMappingFromSDLInput(uint8_t portIndex) {
    const auto sensor = SDLGyroSensorOfDeck();
    const SDLRawPress press = FindSDLRawPress(SDLPadsOfPort(portIndex), SDLPadFeature::Gyro, *sensor);
    // Any button or axis press will do, as it serves to pick out a pad and is not itself stored in
    // the mapping.
    if (press.kind == SDLRawPress::Kind::None) {
        return nullptr;
    }
    // Starts at 1, the top of the range that the saved route accepts.
    auto mapping = std::make_shared<SDLGyroMapping>(portIndex, 1.0f, 0.0f, 0.0f, 0.0f);
    mapping->Recalibrate();
    return mapping;
}

} // namespace Vorn
