#pragma once

#include <cstdint>
#include <memory>

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"

// What the input editor's source files share: its icon-font glyphs (UTF-8)
// and the controller it edits.
namespace QNZ::InputEditor {

inline constexpr const char* kIconUp = "\xef\x81\xa2";       // U+F062
inline constexpr const char* kIconDown = "\xef\x81\xa3";     // U+F063
inline constexpr const char* kIconLeft = "\xef\x81\xa0";     // U+F060
inline constexpr const char* kIconRight = "\xef\x81\xa1";    // U+F061
inline constexpr const char* kIconPlus = "\xef\x81\xa7";     // U+F067
inline constexpr const char* kIconCross = "\xef\x80\x8d";    // U+F00D
inline constexpr const char* kIconGear = "\xef\x80\x93";     // U+F013
inline constexpr const char* kIconKeyboard = "\xef\x84\x9c"; // U+F11C
inline constexpr const char* kIconGamepad = "\xef\x84\x9b";  // U+F11B
inline constexpr const char* kIconBug = "\xef\x86\x88";      // U+F188

// The identifier with which the editor blocks game input while it records.
inline constexpr int32_t kGameInputBlockId = 95237929;

// The controller of the port in the active context's deck; empty when there
// is none.
inline std::shared_ptr<Vorn::Controller> ControllerOfPort(uint8_t port) {
    const auto deck = Vorn::ActiveControlDeck();
    return deck ? deck->GetControllerByPort(port) : nullptr;
}

} // namespace QNZ::InputEditor
