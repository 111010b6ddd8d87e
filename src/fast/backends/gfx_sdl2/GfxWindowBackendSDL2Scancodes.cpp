/*
 * Builds and reads the one table that links SDL's key numbers to set-1 scancodes. Filling it
 * writes runs of neighbouring keys by arithmetic and the irregular ones from a list of pairs;
 * after that, translation is a plain index and the way back is a search of the same table. Key
 * names take the way back first and then ask SDL. The table must be filled before the lookups,
 * because an empty one translates each key to 0.
 */
#include "fast/backends/gfx_sdl2/GfxWindowBackendSDL2.h"

#include <utility>

namespace Fast {

namespace {

// The set-1 code of the key, 0x100 added where the key's make code starts
// with the 0xE0 prefix.
constexpr std::pair<SDL_Scancode, uint32_t> kNamedKeys[] = {
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, 0x137},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_PAUSE, 0x59},
    {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_END, 0x14F},
    {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_RIGHT, 0x14D},
    {SDL_SCANCODE_LEFT, 0x14B},
    {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 0x11C},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_LGUI, 0x5B},
    {SDL_SCANCODE_RCTRL, 0x11D},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_RGUI, 0x5C},
    // A key the keyboard could not name still reaches the mappings as one.
    {SDL_SCANCODE_UNKNOWN, 0x7F},
};

// Indexed by letter from A, since SDL numbers letters alphabetically while set 1 follows the rows
// of the keyboard: Q is index 16 and gives 0x10, A is index 0 and gives 0x1E.
constexpr uint32_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                   0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

} // namespace

// Codes written here are distinct, so a translated key finds its own slot again on the way back. A
// new entry that reuses a code would hide whichever key has the higher SDL number.
void GfxWindowBackendSDL2::FillScancodeTable() {
    mScancodeTable.fill(0);
    for (int i = 0; i < 26; i++) {
        mScancodeTable[SDL_SCANCODE_A + i] = kLetters[i];
    }
    // SDL runs 1 to 9 then 0, as the keyboard's top row does.
    for (uint32_t i = 0; i < 10; i++) {
        mScancodeTable[SDL_SCANCODE_1 + i] = 0x02 + i;
    }
    // F1 to F10 are consecutive in set 1, 0x3B to 0x44. F11 and F12 break the run at 0x57 and
    // 0x58, so they come from the list.
    for (uint32_t i = 0; i < 10; i++) {
        mScancodeTable[SDL_SCANCODE_F1 + i] = 0x3B + i;
    }
    // F13 to F19 take 0x64 to 0x6A; F20 and above keep 0 and count as keys without a code.
    for (uint32_t i = 0; i < 7; i++) {
        mScancodeTable[SDL_SCANCODE_F13 + i] = 0x64 + i;
    }
    for (const auto& [sdl, value] : kNamedKeys) {
        mScancodeTable[sdl] = value;
    }
}

int32_t GfxWindowBackendSDL2::TranslateScancode(int32_t sdlScancode) const {
    if (sdlScancode < 0 || sdlScancode >= static_cast<int32_t>(mScancodeTable.size())) {
        return 0;
    }
    return static_cast<int32_t>(mScancodeTable[sdlScancode]);
}

int32_t GfxWindowBackendSDL2::UntranslateScancode(int32_t scancode) const {
    for (size_t i = 0; i < mScancodeTable.size(); i++) {
        if (static_cast<int32_t>(mScancodeTable[i]) == scancode) {
            return static_cast<int32_t>(i);
        }
    }
    return 0;
}

// The name belongs to the key's position and not to the user's layout. SDL owns the string, so the
// caller must not free it; a code without a key yields an empty one.
const char* GfxWindowBackendSDL2::GetKeyName(int32_t scancode) {
    return SDL_GetScancodeName(static_cast<SDL_Scancode>(UntranslateScancode(scancode)));
}

} // namespace Fast
