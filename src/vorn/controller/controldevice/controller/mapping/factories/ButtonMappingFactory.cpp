/*
 * Builds the mappings that turn physical inputs into bits of a pad's button mask. A mapping comes
 * from one of three sources: a block of saved console variables, the default tables of the control
 * deck, or the input that is active at the moment of the call. The saved route reads the class
 * name and bitmask first and then the fields of that class, so the strings here must match what
 * the SaveToConfig methods of the mapping classes write. Single mappings come back as null and
 * lists come back empty when there is nothing to build.
 */
#include "vorn/controller/controldevice/controller/mapping/factories/ButtonMappingFactory.h"

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerDefaultMappings.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/WheelHandler.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLButtonToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/controller/physicaldevice/SDLRawPress.h"

namespace Vorn {

// Rebuilds one mapping from the variables stored under id. Null covers three cases: no console
// variables, a block whose values are refused, and a class name that none of the branches knows.
std::shared_ptr<ControllerButtonMapping> ButtonMappingFactory::CreateButtonMappingFromConfig(uint8_t portIndex,
                                                                                             std::string id) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return nullptr;
    }
    // Joins the block prefix, id and key into the variable name, so each branch below names just
    // its own field and the value that stands for a missing one.
    const auto read = [&](const char* key, int32_t defaultValue) {
        return variables->GetInteger(MappingVariable(kButtonMappingBlockPrefix, id, key).c_str(), defaultValue);
    };
    const std::string mappingClass =
        variables->GetString(MappingVariable(kButtonMappingBlockPrefix, id, "ButtonMappingClass").c_str(), "");
    // A mask of 0 would set no button, so it doubles as the mark of a missing Bitmask. The test
    // comes before the class is looked at and so holds for every class.
    const auto bitmask = static_cast<uint32_t>(read("Bitmask", 0));
    if (bitmask == 0) {
        RejectMappingBlock(kButtonMappingBlockPrefix, id);
        return nullptr;
    }

    if (mappingClass == "SDLButtonToButtonMapping") {
        // The default of -1 is SDL's invalid button, so a block without this field is refused
        // instead of being bound to button 0, which is a real button.
        const int32_t button = read("SDLControllerButton", -1);
        if (button == -1) {
            RejectMappingBlock(kButtonMappingBlockPrefix, id);
            return nullptr;
        }
        return std::make_shared<SDLButtonToButtonMapping>(portIndex, bitmask, button);
    }
    if (mappingClass == "SDLAxisDirectionToButtonMapping") {
        const int32_t axis = read("SDLControllerAxis", -1);
        const int32_t axisDirection = read("AxisDirection", 0);
        // The direction must be exactly -1 or 1, and its default of 0 makes a missing field fail.
        // Axis 1 with direction -1 is built, while axis 1 with direction 0 or 2 is refused.
        if (axis == -1 || (axisDirection != -1 && axisDirection != 1)) {
            RejectMappingBlock(kButtonMappingBlockPrefix, id);
            return nullptr;
        }
        return std::make_shared<SDLAxisDirectionToButtonMapping>(portIndex, bitmask, axis, axisDirection);
    }
    // The stored key, mouse button and wheel direction are not checked: a
    // value outside the tables reads as an input that never comes, and is
    // named "Unknown".
    if (mappingClass == "KeyboardKeyToButtonMapping") {
        const auto scancode = static_cast<KbScancode>(read("KeyboardScancode", 0));
        return std::make_shared<KeyboardKeyToButtonMapping>(portIndex, bitmask, scancode);
    }
    if (mappingClass == "MouseButtonToButtonMapping") {
        const auto button = static_cast<MouseBtn>(read("MouseButton", 0));
        return std::make_shared<MouseButtonToButtonMapping>(portIndex, bitmask, button);
    }
    if (mappingClass == "MouseWheelToButtonMapping") {
        const auto direction = static_cast<WheelDirection>(read("WheelDirection", 0));
        return std::make_shared<MouseWheelToButtonMapping>(portIndex, bitmask, direction);
    }
    // An unknown or absent class name ends here without a call to RejectMappingBlock, unlike a bad
    // value in a known block.
    return nullptr;
}

// Makes one mapping for each default key listed under bitmask. The lookup is by the exact mask, so
// a mask that combines two buttons finds an entry only if the table holds that same combination.
std::vector<std::shared_ptr<ControllerButtonMapping>>
ButtonMappingFactory::CreateDefaultKeyboardButtonMappings(uint8_t portIndex, uint32_t bitmask) {
    std::vector<std::shared_ptr<ControllerButtonMapping>> mappings;
    const auto deck = ActiveControlDeck();
    if (!deck) {
        return mappings;
    }
    // The table is held in a local because the iterator from find must stay valid until the loop
    // below ends.
    const auto table = deck->GetControllerDefaultMappings()->GetDefaultKeyboardKeyToButtonMappings();
    const auto it = table.find(bitmask);
    if (it == table.end()) {
        return mappings;
    }
    for (const KbScancode scancode : it->second) {
        mappings.push_back(std::make_shared<KeyboardKeyToButtonMapping>(portIndex, bitmask, scancode));
    }
    return mappings;
}

// Collects pad buttons first and axis directions second into one list. A mask may stand in both
// tables: with two buttons and one axis direction listed, the result has three mappings. A mask
// found in neither gives an empty list.
std::vector<std::shared_ptr<ControllerButtonMapping>>
ButtonMappingFactory::CreateDefaultSDLButtonMappings(uint8_t portIndex, uint32_t bitmask) {
    std::vector<std::shared_ptr<ControllerButtonMapping>> mappings;
    const auto deck = ActiveControlDeck();
    if (!deck) {
        return mappings;
    }
    const auto defaults = deck->GetControllerDefaultMappings();
    const auto buttons = defaults->GetDefaultSDLButtonToButtonMappings();
    if (const auto it = buttons.find(bitmask); it != buttons.end()) {
        for (const SDL_GameControllerButton button : it->second) {
            mappings.push_back(std::make_shared<SDLButtonToButtonMapping>(portIndex, bitmask, button));
        }
    }
    const auto axes = defaults->GetDefaultSDLAxisDirectionToButtonMappings();
    if (const auto it = axes.find(bitmask); it != axes.end()) {
        for (const auto& [axis, axisDirection] : it->second) {
            mappings.push_back(
                std::make_shared<SDLAxisDirectionToButtonMapping>(portIndex, bitmask, axis, axisDirection));
        }
    }
    return mappings;
}

std::shared_ptr<ControllerButtonMapping>
ButtonMappingFactory::CreateButtonMappingFromMouseWheelInput(uint8_t portIndex, uint32_t bitmask) {
    const WheelDirections directions = WheelHandler::GetInstance()->GetDirections();
    // One mapping holds one direction, so sideways motion wins when the wheel moved on both axes.
    // Left together with up gives a mapping for left; up alone gives one for up.
    const WheelDirection direction = directions.LeftRight != QNZ_WHEEL_NONE ? directions.LeftRight : directions.UpDown;
    if (direction == QNZ_WHEEL_NONE) {
        return nullptr;
    }
    return std::make_shared<MouseWheelToButtonMapping>(portIndex, bitmask, direction);
}

// Binds whatever pad button or axis direction is pressed now on the pads of this port, and returns
// null when nothing is, so a caller can ask again until a press arrives.
std::shared_ptr<ControllerButtonMapping> ButtonMappingFactory::CreateButtonMappingFromSDLInput(uint8_t portIndex,
                                                                                               uint32_t bitmask) {
    // No pad feature is asked for here, whereas the gyro, LED and rumble factories name the one
    // they need.
    const SDLRawPress press = FindSDLRawPress(SDLPadsOfPort(portIndex), SDLPadFeature::None, *SDLGyroSensorOfDeck());
    switch (press.kind) {
    case SDLRawPress::Kind::Button:
        return std::make_shared<SDLButtonToButtonMapping>(portIndex, bitmask, press.button);
    case SDLRawPress::Kind::Axis:
        return std::make_shared<SDLAxisDirectionToButtonMapping>(portIndex, bitmask, press.axis, press.axisDirection);
    case SDLRawPress::Kind::None:
        break;
    }
    return nullptr;
}

} // namespace Vorn
