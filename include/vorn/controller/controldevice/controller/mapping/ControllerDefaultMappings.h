#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <SDL2/SDL_gamecontroller.h>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"

namespace Vorn {

using KeyboardKeyToButtonMappings = std::unordered_map<uint32_t, std::unordered_set<KbScancode>>;
using KeyboardKeyToAxisDirectionMappings =
    std::unordered_map<StickIndex, std::vector<std::pair<Direction, KbScancode>>>;
using SDLButtonToButtonMappings = std::unordered_map<uint32_t, std::unordered_set<SDL_GameControllerButton>>;
using SDLButtonToAxisDirectionMappings =
    std::unordered_map<StickIndex, std::vector<std::pair<Direction, SDL_GameControllerButton>>>;
// Per bitmask: (axis, direction -1 or 1).
using SDLAxisDirectionToButtonMappings =
    std::unordered_map<uint32_t, std::vector<std::pair<SDL_GameControllerAxis, int32_t>>>;
using SDLAxisDirectionToAxisDirectionMappings =
    std::unordered_map<StickIndex, std::vector<std::pair<Direction, std::pair<SDL_GameControllerAxis, int32_t>>>>;

// The tables from which a controller's default mappings are built. Set once
// by the constructor; the getters return copies.
class QNZ_API ControllerDefaultMappings {
public:
    // An empty keyboard-to-axis table becomes WASD on the left stick, and an
    // empty SDL-axis-to-axis table both SDL sticks; the other empty tables
    // stay empty.
    ControllerDefaultMappings(KeyboardKeyToButtonMappings defaultKeyboardKeyToButtonMappings,
                              KeyboardKeyToAxisDirectionMappings defaultKeyboardKeyToAxisDirectionMappings,
                              SDLButtonToButtonMappings defaultSDLButtonToButtonMappings,
                              SDLButtonToAxisDirectionMappings defaultSDLButtonToAxisDirectionMappings,
                              SDLAxisDirectionToButtonMappings defaultSDLAxisDirectionToButtonMappings,
                              SDLAxisDirectionToAxisDirectionMappings defaultSDLAxisDirectionToAxisDirectionMappings);
    ControllerDefaultMappings();

    KeyboardKeyToButtonMappings GetDefaultKeyboardKeyToButtonMappings();
    KeyboardKeyToAxisDirectionMappings GetDefaultKeyboardKeyToAxisDirectionMappings();
    SDLButtonToButtonMappings GetDefaultSDLButtonToButtonMappings();
    SDLButtonToAxisDirectionMappings GetDefaultSDLButtonToAxisDirectionMappings();
    SDLAxisDirectionToButtonMappings GetDefaultSDLAxisDirectionToButtonMappings();
    SDLAxisDirectionToAxisDirectionMappings GetDefaultSDLAxisDirectionToAxisDirectionMappings();

protected:
    // Each replaces its table with a non-empty one; what an empty one gives
    // is said at the constructor.
    virtual void SetDefaultKeyboardKeyToButtonMappings(KeyboardKeyToButtonMappings mappings);
    virtual void SetDefaultKeyboardKeyToAxisDirectionMappings(KeyboardKeyToAxisDirectionMappings mappings);
    virtual void SetDefaultSDLButtonToButtonMappings(SDLButtonToButtonMappings mappings);
    // An empty table leaves the present one unchanged.
    virtual void SetDefaultSDLButtonToAxisDirectionMappings(SDLButtonToAxisDirectionMappings mappings);
    virtual void SetDefaultSDLAxisDirectionToButtonMappings(SDLAxisDirectionToButtonMappings mappings);
    virtual void SetDefaultSDLAxisDirectionToAxisDirectionMappings(SDLAxisDirectionToAxisDirectionMappings mappings);

private:
    KeyboardKeyToButtonMappings mDefaultKeyboardKeyToButtonMappings;
    KeyboardKeyToAxisDirectionMappings mDefaultKeyboardKeyToAxisDirectionMappings;
    SDLButtonToButtonMappings mDefaultSDLButtonToButtonMappings;
    SDLButtonToAxisDirectionMappings mDefaultSDLButtonToAxisDirectionMappings;
    SDLAxisDirectionToButtonMappings mDefaultSDLAxisDirectionToButtonMappings;
    SDLAxisDirectionToAxisDirectionMappings mDefaultSDLAxisDirectionToAxisDirectionMappings;
};

} // namespace Vorn

namespace QNZ {

// The Nintendo 64 defaults: besides the base's sticks, the fourteen buttons
// on the keyboard, and eight SDL buttons and six SDL axis directions (the
// right stick doubles as the C buttons), wherever the given table is empty.
class QNZ_API ControllerDefaultMappings : public Vorn::ControllerDefaultMappings {
public:
    ControllerDefaultMappings(
        Vorn::KeyboardKeyToButtonMappings defaultKeyboardKeyToButtonMappings,
        Vorn::KeyboardKeyToAxisDirectionMappings defaultKeyboardKeyToAxisDirectionMappings,
        Vorn::SDLButtonToButtonMappings defaultSDLButtonToButtonMappings,
        Vorn::SDLButtonToAxisDirectionMappings defaultSDLButtonToAxisDirectionMappings,
        Vorn::SDLAxisDirectionToButtonMappings defaultSDLAxisDirectionToButtonMappings,
        Vorn::SDLAxisDirectionToAxisDirectionMappings defaultSDLAxisDirectionToAxisDirectionMappings);
    ControllerDefaultMappings();

private:
    void SetDefaultKeyboardKeyToButtonMappings(Vorn::KeyboardKeyToButtonMappings mappings) override;
    void SetDefaultSDLButtonToButtonMappings(Vorn::SDLButtonToButtonMappings mappings) override;
    void SetDefaultSDLAxisDirectionToButtonMappings(Vorn::SDLAxisDirectionToButtonMappings mappings) override;
};

} // namespace QNZ
