/*
 * Holds the six tables from which default mappings are built: keyboard keys, SDL buttons and SDL
 * axis directions, each for buttons and for stick directions. The Vorn class fills in the keyboard
 * and SDL axis tables for sticks when it is given empty ones, and keeps button tables as they
 * come. The QNZ class adds built-in button tables on top. Construction therefore runs in two
 * steps: the base stores what it was given, then QNZ sets the three button tables again through
 * its own setters. The getters hand out copies for the mapping factories to read.
 */
#include "vorn/controller/controldevice/controller/mapping/ControllerDefaultMappings.h"

namespace Vorn {

// Pass an empty table to get the built-in one where this class has one, which is the case for
// keyboard keys on sticks and SDL axes on sticks. The other four tables stay empty when given
// empty.
ControllerDefaultMappings::ControllerDefaultMappings(
    KeyboardKeyToButtonMappings defaultKeyboardKeyToButtonMappings,
    KeyboardKeyToAxisDirectionMappings defaultKeyboardKeyToAxisDirectionMappings,
    SDLButtonToButtonMappings defaultSDLButtonToButtonMappings,
    SDLButtonToAxisDirectionMappings defaultSDLButtonToAxisDirectionMappings,
    SDLAxisDirectionToButtonMappings defaultSDLAxisDirectionToButtonMappings,
    SDLAxisDirectionToAxisDirectionMappings defaultSDLAxisDirectionToAxisDirectionMappings) {
    // The base rules, also while a derived class is being built; its own
    // rules follow in its constructor.
    ControllerDefaultMappings::SetDefaultKeyboardKeyToButtonMappings(std::move(defaultKeyboardKeyToButtonMappings));
    ControllerDefaultMappings::SetDefaultKeyboardKeyToAxisDirectionMappings(
        std::move(defaultKeyboardKeyToAxisDirectionMappings));
    ControllerDefaultMappings::SetDefaultSDLButtonToButtonMappings(std::move(defaultSDLButtonToButtonMappings));
    ControllerDefaultMappings::SetDefaultSDLButtonToAxisDirectionMappings(
        std::move(defaultSDLButtonToAxisDirectionMappings));
    ControllerDefaultMappings::SetDefaultSDLAxisDirectionToButtonMappings(
        std::move(defaultSDLAxisDirectionToButtonMappings));
    ControllerDefaultMappings::SetDefaultSDLAxisDirectionToAxisDirectionMappings(
        std::move(defaultSDLAxisDirectionToAxisDirectionMappings));
}

// Six empty tables, so the sticks get their built-in keys and axes while the button tables remain
// empty at this level.
ControllerDefaultMappings::ControllerDefaultMappings()
    : ControllerDefaultMappings(KeyboardKeyToButtonMappings(), KeyboardKeyToAxisDirectionMappings(),
                                SDLButtonToButtonMappings(), SDLButtonToAxisDirectionMappings(),
                                SDLAxisDirectionToButtonMappings(), SDLAxisDirectionToAxisDirectionMappings()) {}

// Returned by value like the other five tables: a caller can change its copy without touching the
// defaults, but must keep that copy alive while using iterators into it.
KeyboardKeyToButtonMappings ControllerDefaultMappings::GetDefaultKeyboardKeyToButtonMappings() {
    return mDefaultKeyboardKeyToButtonMappings;
}

KeyboardKeyToAxisDirectionMappings ControllerDefaultMappings::GetDefaultKeyboardKeyToAxisDirectionMappings() {
    return mDefaultKeyboardKeyToAxisDirectionMappings;
}

SDLButtonToButtonMappings ControllerDefaultMappings::GetDefaultSDLButtonToButtonMappings() {
    return mDefaultSDLButtonToButtonMappings;
}

SDLButtonToAxisDirectionMappings ControllerDefaultMappings::GetDefaultSDLButtonToAxisDirectionMappings() {
    return mDefaultSDLButtonToAxisDirectionMappings;
}

SDLAxisDirectionToButtonMappings ControllerDefaultMappings::GetDefaultSDLAxisDirectionToButtonMappings() {
    return mDefaultSDLAxisDirectionToButtonMappings;
}

SDLAxisDirectionToAxisDirectionMappings ControllerDefaultMappings::GetDefaultSDLAxisDirectionToAxisDirectionMappings() {
    return mDefaultSDLAxisDirectionToAxisDirectionMappings;
}

// Takes the table as it is, empty included. The QNZ setter of the same name swaps an empty table
// for its built-in one before it calls this.
void ControllerDefaultMappings::SetDefaultKeyboardKeyToButtonMappings(KeyboardKeyToButtonMappings mappings) {
    mDefaultKeyboardKeyToButtonMappings = std::move(mappings);
}

void ControllerDefaultMappings::SetDefaultKeyboardKeyToAxisDirectionMappings(
    KeyboardKeyToAxisDirectionMappings mappings) {
    // A table that is not empty replaces the built-in one as a whole and is not merged with it:
    // one holding only RIGHT_STICK leaves LEFT_STICK without default keys.
    if (!mappings.empty()) {
        mDefaultKeyboardKeyToAxisDirectionMappings = std::move(mappings);
        return;
    }
    // Only the left stick has keys. A lookup of RIGHT_STICK in this table finds no entry, and the
    // keyboard factory then returns an empty list.
    mDefaultKeyboardKeyToAxisDirectionMappings = {
        {LEFT_STICK,
         {{LEFT, QNZ_KB_SCANCODE_A}, {RIGHT, QNZ_KB_SCANCODE_D}, {UP, QNZ_KB_SCANCODE_W}, {DOWN, QNZ_KB_SCANCODE_S}}},
    };
}

void ControllerDefaultMappings::SetDefaultSDLButtonToButtonMappings(SDLButtonToButtonMappings mappings) {
    mDefaultSDLButtonToButtonMappings = std::move(mappings);
}

void ControllerDefaultMappings::SetDefaultSDLButtonToAxisDirectionMappings(SDLButtonToAxisDirectionMappings mappings) {
    // No built-in table exists for this kind, so an empty argument changes nothing: the table set
    // before stays, and after default construction there is none.
    if (!mappings.empty()) {
        mDefaultSDLButtonToAxisDirectionMappings = std::move(mappings);
    }
}

void ControllerDefaultMappings::SetDefaultSDLAxisDirectionToButtonMappings(SDLAxisDirectionToButtonMappings mappings) {
    mDefaultSDLAxisDirectionToButtonMappings = std::move(mappings);
}

void ControllerDefaultMappings::SetDefaultSDLAxisDirectionToAxisDirectionMappings(
    SDLAxisDirectionToAxisDirectionMappings mappings) {
    // As with the keyboard table for sticks, an empty argument restores the built-in rules, so
    // this setter cannot be used to leave the sticks without axes.
    if (!mappings.empty()) {
        mDefaultSDLAxisDirectionToAxisDirectionMappings = std::move(mappings);
        return;
    }
    // The second number is the sign of the axis value that counts as the direction. SDL's Y axes
    // grow downwards, so a stick pushed up gives a negative value and UP pairs with -1, DOWN with
    // 1.
    mDefaultSDLAxisDirectionToAxisDirectionMappings = {
        {LEFT_STICK,
         {{LEFT, {SDL_CONTROLLER_AXIS_LEFTX, -1}},
          {RIGHT, {SDL_CONTROLLER_AXIS_LEFTX, 1}},
          {UP, {SDL_CONTROLLER_AXIS_LEFTY, -1}},
          {DOWN, {SDL_CONTROLLER_AXIS_LEFTY, 1}}}},
        {RIGHT_STICK,
         {{LEFT, {SDL_CONTROLLER_AXIS_RIGHTX, -1}},
          {RIGHT, {SDL_CONTROLLER_AXIS_RIGHTX, 1}},
          {UP, {SDL_CONTROLLER_AXIS_RIGHTY, -1}},
          {DOWN, {SDL_CONTROLLER_AXIS_RIGHTY, 1}}}},
    };
}

} // namespace Vorn

namespace QNZ {

using namespace Vorn;

// The three button tables are used twice, so the base gets copies; moving them there could leave
// them empty for the body, which would then install the built-in tables in place of the caller's.
// The last table is used once and may be moved. The base is written with its namespace because the
// plain name means the QNZ class here.
ControllerDefaultMappings::ControllerDefaultMappings(
    KeyboardKeyToButtonMappings defaultKeyboardKeyToButtonMappings,
    KeyboardKeyToAxisDirectionMappings defaultKeyboardKeyToAxisDirectionMappings,
    SDLButtonToButtonMappings defaultSDLButtonToButtonMappings,
    SDLButtonToAxisDirectionMappings defaultSDLButtonToAxisDirectionMappings,
    SDLAxisDirectionToButtonMappings defaultSDLAxisDirectionToButtonMappings,
    SDLAxisDirectionToAxisDirectionMappings defaultSDLAxisDirectionToAxisDirectionMappings)
    : Vorn::ControllerDefaultMappings(defaultKeyboardKeyToButtonMappings, defaultKeyboardKeyToAxisDirectionMappings,
                                      defaultSDLButtonToButtonMappings, defaultSDLButtonToAxisDirectionMappings,
                                      defaultSDLAxisDirectionToButtonMappings,
                                      std::move(defaultSDLAxisDirectionToAxisDirectionMappings)) {
    // The base constructor calls its own setters by qualified name, so the QNZ rules have not run
    // yet. These three calls apply them; without them an empty button table would stay empty.
    SetDefaultKeyboardKeyToButtonMappings(std::move(defaultKeyboardKeyToButtonMappings));
    SetDefaultSDLButtonToButtonMappings(std::move(defaultSDLButtonToButtonMappings));
    SetDefaultSDLAxisDirectionToButtonMappings(std::move(defaultSDLAxisDirectionToButtonMappings));
}

// Ends with all built-in rules in place: sticks from the base, buttons from the setters below.
ControllerDefaultMappings::ControllerDefaultMappings()
    : ControllerDefaultMappings(KeyboardKeyToButtonMappings(), KeyboardKeyToAxisDirectionMappings(),
                                SDLButtonToButtonMappings(), SDLButtonToAxisDirectionMappings(),
                                SDLAxisDirectionToButtonMappings(), SDLAxisDirectionToAxisDirectionMappings()) {}

void ControllerDefaultMappings::SetDefaultKeyboardKeyToButtonMappings(KeyboardKeyToButtonMappings mappings) {
    // Empty stands for "use the built-in keys", so passing an empty table does not switch the
    // keyboard buttons off. A table with only BTN_A is kept as given, and the other buttons then
    // have no default key.
    if (mappings.empty()) {
        mappings = {
            {BTN_A, {QNZ_KB_SCANCODE_X}},
            {BTN_B, {QNZ_KB_SCANCODE_C}},
            {BTN_L, {QNZ_KB_SCANCODE_E}},
            {BTN_R, {QNZ_KB_SCANCODE_R}},
            {BTN_Z, {QNZ_KB_SCANCODE_Z}},
            {BTN_START, {QNZ_KB_SCANCODE_SPACE}},
            {BTN_CUP, {QNZ_KB_SCANCODE_ARROWKEY_UP}},
            {BTN_CDOWN, {QNZ_KB_SCANCODE_ARROWKEY_DOWN}},
            {BTN_CLEFT, {QNZ_KB_SCANCODE_ARROWKEY_LEFT}},
            {BTN_CRIGHT, {QNZ_KB_SCANCODE_ARROWKEY_RIGHT}},
            {BTN_DUP, {QNZ_KB_SCANCODE_T}},
            {BTN_DDOWN, {QNZ_KB_SCANCODE_G}},
            {BTN_DLEFT, {QNZ_KB_SCANCODE_F}},
            {BTN_DRIGHT, {QNZ_KB_SCANCODE_H}},
        };
    }
    // The qualified call stores the table in the base; unqualified, it would call this method
    // again, without end.
    Vorn::ControllerDefaultMappings::SetDefaultKeyboardKeyToButtonMappings(std::move(mappings));
}

void ControllerDefaultMappings::SetDefaultSDLButtonToButtonMappings(SDLButtonToButtonMappings mappings) {
    if (mappings.empty()) {
        // BTN_R, BTN_Z and the four BTN_C entries are absent because the axis table below supplies
        // them. The 8 buttons here and the 6 there make up the same 14 that the keyboard table
        // covers, so a change to one table may need one in the other.
        mappings = {
            {BTN_A, {SDL_CONTROLLER_BUTTON_A}},
            {BTN_B, {SDL_CONTROLLER_BUTTON_B}},
            {BTN_L, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER}},
            {BTN_START, {SDL_CONTROLLER_BUTTON_START}},
            {BTN_DUP, {SDL_CONTROLLER_BUTTON_DPAD_UP}},
            {BTN_DDOWN, {SDL_CONTROLLER_BUTTON_DPAD_DOWN}},
            {BTN_DLEFT, {SDL_CONTROLLER_BUTTON_DPAD_LEFT}},
            {BTN_DRIGHT, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT}},
        };
    }
    Vorn::ControllerDefaultMappings::SetDefaultSDLButtonToButtonMappings(std::move(mappings));
}

void ControllerDefaultMappings::SetDefaultSDLAxisDirectionToButtonMappings(SDLAxisDirectionToButtonMappings mappings) {
    if (mappings.empty()) {
        // SDL triggers rest at 0 and only go positive, hence 1 for both. The right stick is used
        // twice: pushed up, SDL_CONTROLLER_AXIS_RIGHTY with -1 matches BTN_CUP here and also UP of
        // RIGHT_STICK in the base's axis table.
        mappings = {
            {BTN_R, {{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1}}}, {BTN_Z, {{SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1}}},
            {BTN_CUP, {{SDL_CONTROLLER_AXIS_RIGHTY, -1}}},    {BTN_CDOWN, {{SDL_CONTROLLER_AXIS_RIGHTY, 1}}},
            {BTN_CLEFT, {{SDL_CONTROLLER_AXIS_RIGHTX, -1}}},  {BTN_CRIGHT, {{SDL_CONTROLLER_AXIS_RIGHTX, 1}}},
        };
    }
    Vorn::ControllerDefaultMappings::SetDefaultSDLAxisDirectionToButtonMappings(std::move(mappings));
}

} // namespace QNZ
