#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "vorn/Export.h"

namespace Vorn {

// Text drawn over the game view. Here only what the start-up and the
// window's notifications need: the overlay readies the active context's
// loader for its fonts and keeps the notifications it is given; drawing them
// comes with the GUI.
class QNZ_API GameOverlay {
public:
    // One overlay entry: kind 2 is a notification, whose Remaining counts
    // drawn frames down from its Lifetime.
    struct Overlay {
        int Kind = 0;
        std::string Content;
        float Lifetime = 0.0f;
        float Remaining = 0.0f;
    };

    GameOverlay();
    virtual ~GameOverlay();

    // Registers the font resource type with the active context's resource
    // loader; a second registration is refused by the loader and harmless.
    void Init();
    // Adds a notification with the formatted text (cut to 1023 characters)
    // that fades over `lifetime` units of 0.05 per drawn frame; `flag` is not read.
    void TextDrawNotification(float lifetime, bool flag, const char* format, ...);
    const std::map<std::string, Overlay>& GetOverlays() const;
    // Draws the overlay inside the game view; so far it draws nothing.
    void Draw();
    // The Dear ImGui id of the window "GameOverlay", looked up by name until
    // found and then kept for the process; 0 before.
    uint32_t GetID();

private:
    std::map<std::string, Overlay> mOverlays;
    bool mNeedsCleanup = false;
};

} // namespace Vorn
