/*
 * Creates the mappings that move a stick, from four sources: a saved block, the default tables of
 * the active deck, the mouse wheel's present movement, or a button or axis now pressed on an SDL
 * pad. The saved class name or the kind of input decides which mapping class is built. A null
 * pointer or an empty list means there was nothing to build. The methods return the new mappings
 * and leave it to the caller to keep or save them.
 */
#include "vorn/controller/controldevice/controller/mapping/factories/AxisDirectionMappingFactory.h"

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerDefaultMappings.h"
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/WheelHandler.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLButtonToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/controller/physicaldevice/SDLRawPress.h"

namespace Vorn {

namespace {

// Works only while RIGHT and UP lie between LEFT and DOWN in the enum, and while LEFT is not
// negative, since a missing Direction is read as -1 and must fail here.
bool IsDirection(int32_t direction) {
    return direction >= LEFT && direction <= DOWN;
}

} // namespace

// Null has three causes: no active context, a class name that is not known here, or a block with
// unusable values. Only the last one goes through RejectMappingBlock, which clears a variable and
// asks for a save.
std::shared_ptr<ControllerAxisDirectionMapping>
AxisDirectionMappingFactory::CreateAxisDirectionMappingFromConfig(uint8_t portIndex, StickIndex stickIndex,
                                                                  std::string id) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return nullptr;
    }
    // Captures by reference, which is fine as long as the lambda is not kept beyond this call.
    const auto read = [&](const char* key, int32_t defaultValue) {
        return variables->GetInteger(MappingVariable(kAxisDirectionMappingBlockPrefix, id, key).c_str(), defaultValue);
    };
    // The return type is spelled out because a plain nullptr would make the lambda return
    // std::nullptr_t instead of the mapping pointer.
    const auto reject = [&]() -> std::shared_ptr<ControllerAxisDirectionMapping> {
        RejectMappingBlock(kAxisDirectionMappingBlockPrefix, id);
        return nullptr;
    };
    const std::string mappingClass = variables->GetString(
        MappingVariable(kAxisDirectionMappingBlockPrefix, id, "AxisDirectionMappingClass").c_str(), "");
    // The stick is the caller's, whatever the block's Stick says.
    if (mappingClass == "SDLAxisDirectionToAxisDirectionMapping") {
        const int32_t direction = read("Direction", -1);
        const int32_t axis = read("SDLControllerAxis", -1);
        // The default of 0 is neither -1 nor 1, so a block without AxisDirection is refused by the
        // test below, just like one that stores 0 or 2.
        const int32_t axisDirection = read("AxisDirection", 0);
        // The direction must pass before it is cast to the enum. An axis of -1 means that the
        // variable is missing.
        if (!IsDirection(direction) || axis == -1 || (axisDirection != -1 && axisDirection != 1)) {
            return reject();
        }
        return std::make_shared<SDLAxisDirectionToAxisDirectionMapping>(
            portIndex, stickIndex, static_cast<Direction>(direction), axis, axisDirection);
    }
    if (mappingClass == "SDLButtonToAxisDirectionMapping") {
        const int32_t direction = read("Direction", -1);
        const int32_t button = read("SDLControllerButton", -1);
        // -1 is the value read for a missing button, so a block that stores -1 is treated the same
        // way.
        if (!IsDirection(direction) || button == -1) {
            return reject();
        }
        return std::make_shared<SDLButtonToAxisDirectionMapping>(portIndex, stickIndex,
                                                                 static_cast<Direction>(direction), button);
    }

    // The remaining three classes differ only in the key that holds their input, so the class name
    // first picks the key and the shared reading follows once.
    const char* inputKey = nullptr;
    if (mappingClass == "KeyboardKeyToAxisDirectionMapping") {
        inputKey = "KeyboardScancode";
    } else if (mappingClass == "MouseButtonToAxisDirectionMapping") {
        inputKey = "MouseButton";
    } else if (mappingClass == "MouseWheelToAxisDirectionMapping") {
        inputKey = "WheelDirection";
    } else {
        // An unknown class is passed over, not refused: no variable is cleared and no save is
        // asked for.
        return nullptr;
    }
    const int32_t direction = read("Direction", -1);
    // Checked only after the class is known, so that a block of an unknown class is left alone
    // even when its Direction is out of range.
    if (!IsDirection(direction)) {
        return reject();
    }
    // The stored key, mouse button and wheel direction are not checked: a
    // value outside the tables reads as an input that never comes, and is
    // named "Unknown".
    const int32_t input = read(inputKey, 0);
    // Valid as a Direction because IsDirection has passed.
    const auto stickDirection = static_cast<Direction>(direction);
    if (mappingClass == "KeyboardKeyToAxisDirectionMapping") {
        return std::make_shared<KeyboardKeyToAxisDirectionMapping>(portIndex, stickIndex, stickDirection,
                                                                   static_cast<KbScancode>(input));
    }
    if (mappingClass == "MouseButtonToAxisDirectionMapping") {
        return std::make_shared<MouseButtonToAxisDirectionMapping>(portIndex, stickIndex, stickDirection,
                                                                   static_cast<MouseBtn>(input));
    }
    // Only the wheel class can get here: the other two have returned above, and unknown names left
    // before the direction was read.
    return std::make_shared<MouseWheelToAxisDirectionMapping>(portIndex, stickIndex, stickDirection,
                                                              static_cast<WheelDirection>(input));
}

std::vector<std::shared_ptr<ControllerAxisDirectionMapping>>
AxisDirectionMappingFactory::CreateDefaultKeyboardAxisDirectionMappings(uint8_t portIndex, StickIndex stickIndex) {
    std::vector<std::shared_ptr<ControllerAxisDirectionMapping>> mappings;
    const auto deck = ActiveControlDeck();
    if (!deck) {
        return mappings;
    }
    // The getter returns a copy, which has to be kept in a variable because the iterator and the
    // loop below point into it.
    const auto table = deck->GetControllerDefaultMappings()->GetDefaultKeyboardKeyToAxisDirectionMappings();
    const auto it = table.find(stickIndex);
    // A stick without an entry is normal and gives an empty list; the built-in table has keys for
    // LEFT_STICK only.
    if (it == table.end()) {
        return mappings;
    }
    // With the built-in table LEFT_STICK yields four mappings, one each for A, D, W and S.
    for (const auto& [direction, scancode] : it->second) {
        mappings.push_back(
            std::make_shared<KeyboardKeyToAxisDirectionMapping>(portIndex, stickIndex, direction, scancode));
    }
    return mappings;
}

// Buttons are added before axes. A direction that appears in both tables gets a mapping for each,
// as neither table overrides the other. With the built-in tables there are no button entries, and
// each stick gets four axis mappings.
std::vector<std::shared_ptr<ControllerAxisDirectionMapping>>
AxisDirectionMappingFactory::CreateDefaultSDLAxisDirectionMappings(uint8_t portIndex, StickIndex stickIndex) {
    std::vector<std::shared_ptr<ControllerAxisDirectionMapping>> mappings;
    const auto deck = ActiveControlDeck();
    if (!deck) {
        return mappings;
    }
    const auto defaults = deck->GetControllerDefaultMappings();
    // A local copy again, so that the iterator found in it stays valid through the loop.
    const auto buttons = defaults->GetDefaultSDLButtonToAxisDirectionMappings();
    if (const auto it = buttons.find(stickIndex); it != buttons.end()) {
        for (const auto& [direction, button] : it->second) {
            mappings.push_back(
                std::make_shared<SDLButtonToAxisDirectionMapping>(portIndex, stickIndex, direction, button));
        }
    }
    const auto axes = defaults->GetDefaultSDLAxisDirectionToAxisDirectionMappings();
    if (const auto it = axes.find(stickIndex); it != axes.end()) {
        for (const auto& [direction, axisAndDirection] : it->second) {
            // The pair holds the axis and its sign: UP of LEFT_STICK with
            // SDL_CONTROLLER_AXIS_LEFTY and -1 becomes a mapping for the negative half of that
            // axis.
            mappings.push_back(std::make_shared<SDLAxisDirectionToAxisDirectionMapping>(
                portIndex, stickIndex, direction, axisAndDirection.first, axisAndDirection.second));
        }
    }
    return mappings;
}

std::shared_ptr<ControllerAxisDirectionMapping>
AxisDirectionMappingFactory::CreateAxisDirectionMappingFromMouseWheelInput(uint8_t portIndex, StickIndex stickIndex,
                                                                           Direction direction) {
    const WheelDirections directions = WheelHandler::GetInstance()->GetDirections();
    // Sideways movement wins: if both LeftRight and UpDown are set, only LeftRight is mapped and
    // the other is ignored.
    const WheelDirection wheel = directions.LeftRight != QNZ_WHEEL_NONE ? directions.LeftRight : directions.UpDown;
    // The wheel is not moving in either direction, so there is nothing to map at this moment.
    if (wheel == QNZ_WHEEL_NONE) {
        return nullptr;
    }
    return std::make_shared<MouseWheelToAxisDirectionMapping>(portIndex, stickIndex, direction, wheel);
}

std::shared_ptr<ControllerAxisDirectionMapping>
AxisDirectionMappingFactory::CreateAxisDirectionMappingFromSDLInput(uint8_t portIndex, StickIndex stickIndex,
                                                                    Direction direction) {
    // Looks at the pads of this port only. The kind tells which fields of the result to use:
    // button for Button, axis and axisDirection for Axis.
    const SDLRawPress press = FindSDLRawPress(SDLPadsOfPort(portIndex), SDLPadFeature::None, *SDLGyroSensorOfDeck());
    switch (press.kind) {
    case SDLRawPress::Kind::Button:
        return std::make_shared<SDLButtonToAxisDirectionMapping>(portIndex, stickIndex, direction, press.button);
    case SDLRawPress::Kind::Axis:
        return std::make_shared<SDLAxisDirectionToAxisDirectionMapping>(portIndex, stickIndex, direction, press.axis,
                                                                        press.axisDirection);
    // Listed in place of a default label, so a compiler can warn when a Kind is added; until it is
    // handled, a new kind ends at the null return below.
    case SDLRawPress::Kind::None:
        break;
    }
    return nullptr;
}

} // namespace Vorn
