#pragma once

#include <memory>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"

namespace Vorn {

// What the button and stick parts share in capturing a new mapping from what
// the player presses while the input editor waits: a key and a mouse button
// come through the deck's events, the wheel and game controllers are asked
// each GUI frame.
struct RawPressCapture {
    // Set by the first poll, cleared by the first poll that finds an input,
    // or once a whole GUI frame passed without a poll (the editor's popup
    // was cancelled or closed).
    bool capturing = false;
    // The GUI frame of the last poll.
    int32_t lastPollFrame = 0;
    KbScancode key = QNZ_KB_SCANCODE_UNKNOWN;
    MouseBtn mouseButton = MOUSE_BTN_UNKNOWN;

    // While capturing, a key going down is taken (true: the event goes no
    // further); any other key event forgets the key taken.
    bool TakeKeyboardEvent(KbEventType eventType, KbScancode scancode) {
        if (!StillCapturing()) {
            return false;
        }
        if (eventType == QNZ_KB_EVENT_KEY_DOWN) {
            key = scancode;
            return true;
        }
        key = QNZ_KB_SCANCODE_UNKNOWN;
        return false;
    }

    // While capturing, a mouse button going down is taken; a release forgets
    // the button taken.
    bool TakeMouseButtonEvent(bool isPressed, MouseBtn button) {
        if (!StillCapturing()) {
            return false;
        }
        if (isPressed) {
            mouseButton = button;
            return true;
        }
        mouseButton = MOUSE_BTN_UNKNOWN;
        return false;
    }

    // One poll: starts capturing, then picks the new mapping from, in turn,
    // the key taken, the mouse button taken or the wheel (only while the
    // pointer is on the editor's popup and over none of its items), and the
    // port's game controllers. Each maker returns the mapping or empty. A
    // mapping found ends the capture.
    template <typename Mapping, typename Key, typename Mouse, typename Wheel, typename Pad>
    std::shared_ptr<Mapping> Poll(Key&& fromKey, Mouse&& fromMouseButton, Wheel&& fromWheel, Pad&& fromPad) {
        capturing = true;
        lastPollFrame = GuiFrameCount();
        std::shared_ptr<Mapping> mapping;
        if (key != QNZ_KB_SCANCODE_UNKNOWN) {
            mapping = fromKey(key);
        } else if (PointerOnEditorPopup()) {
            mapping = mouseButton != MOUSE_BTN_UNKNOWN ? fromMouseButton(mouseButton) : fromWheel();
        }
        if (!mapping) {
            mapping = fromPad();
        }
        if (mapping) {
            capturing = false;
            key = QNZ_KB_SCANCODE_UNKNOWN;
            mouseButton = MOUSE_BTN_UNKNOWN;
        }
        return mapping;
    }

    // The pointer is over the top-most popup of the active window's GUI and
    // over none of its items: a click there is an input to capture, not a
    // click on the editor.
    QNZ_API static bool PointerOnEditorPopup();
    // Dear ImGui's frame counter; 0 without a Dear ImGui context.
    QNZ_API static int32_t GuiFrameCount();

    // A capture whose popup went away without an input would otherwise keep
    // taking every key and button going down, so the game's own mappings of
    // this part would never see a press again.
    bool StillCapturing() {
        if (capturing && GuiFrameCount() - lastPollFrame > 1) {
            capturing = false;
            key = QNZ_KB_SCANCODE_UNKNOWN;
            mouseButton = MOUSE_BTN_UNKNOWN;
        }
        return capturing;
    }
};

} // namespace Vorn
