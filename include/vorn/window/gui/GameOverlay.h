#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <imgui.h>

#include "vorn/Export.h"

struct ImFont;

namespace Vorn {

struct ResourceIdentifier;

// What an overlay entry shows.
enum class OverlayKind : int32_t {
    // A console variable's name and current value, stacked from the top left.
    ConsoleVariable = 0,
    // A text that fades out at the bottom right, stacked upwards.
    Notification = 2,
};

// One entry of the overlay. Entries of other kinds stay and are not drawn.
struct Overlay {
    OverlayKind Kind = OverlayKind::ConsoleVariable;
    // The variable's name, or the notification's text.
    std::string Content;
    // A notification's starting time value, and what is left of it; it falls
    // by 0.05 per drawn frame, so lifetimes count frames, not seconds.
    float Lifetime = 0.0f;
    float Remaining = 0.0f;
};

// Text drawn straight over the game picture in a transparent, input-free
// window "GameOverlay" that covers the main viewport: console-variable lines
// and notifications, in a font chosen from the fonts it loaded. Every GUI
// owns one; the game view draws it each frame. Frame thread only.
class QNZ_API GameOverlay {
public:
    GameOverlay();
    virtual ~GameOverlay();

    // Registers the font resource type with the active context's resource
    // loader; a second registration is refused by the loader and harmless.
    void Init();
    // Draws every entry; inside the GUI's frame, once per drawn frame.
    void Draw();
    // One text at a position in the overlay window, in the overlay font,
    // with a black shadow one pixel down and right when asked; the text is
    // cut to 1023 characters.
    void TextDraw(float x, float y, bool shadow, ImVec4 color, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    // Adds a notification with the formatted text (cut to 1023 characters)
    // that fades over `lifetime` units of 0.05 per drawn frame; `flag` is not read.
    void TextDrawNotification(float lifetime, bool flag, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // Removes every notification at once.
    void ClearNotifications();
    // Loads a "Font" resource into Dear ImGui's font atlas at `size` pixels
    // under `name`; an error log when no resource comes back, or when called
    // inside a Dear ImGui frame (the atlas is locked then).
    void LoadFont(const std::string& name, float size, const std::string& path);
    void LoadFont(const std::string& name, float size, const ResourceIdentifier& identifier);
    // Makes a loaded font the overlay's, stores its name in
    // "gSettings.OverlayFont" and asks for a save; an unknown name only logs.
    void SetCurrentFont(const std::string& name);
    // The font chooser; the runtime itself does not show it.
    void DrawSettings();
    // Text measures in the overlay font at its own size, widths rounded up to
    // whole pixels; 0 for a null text.
    float GetStringWidth(const char* text);
    ImVec2 CalculateTextSize(const char* text, const char* textEnd = nullptr, bool hideTextAfterDoubleHash = false,
                             float wrapWidth = -1.0f);
    // The Dear ImGui id of the window "GameOverlay", looked up by name until
    // found and then kept for the process; 0 before.
    uint32_t GetID();

    const std::map<std::string, Overlay>& GetOverlays() const;

protected:
    // The main viewport's size.
    float GetScreenWidth();
    float GetScreenHeight();

private:
    friend class GameOverlayTestAccess;

    // Drops the faded notifications once a new one has come.
    void CleanupNotifications();
    // The overlay font; Dear ImGui's current one for "Default" or a name
    // without a font.
    ImFont* CurrentFont();
    void AddFont(const std::string& name, float size, const void* data, uint64_t dataSize);

    // The fonts themselves live in Dear ImGui's atlas. Ordered by name, as
    // the chooser lists them.
    std::map<std::string, ImFont*> mFonts;
    // Visited in key order when drawn.
    std::map<std::string, Overlay> mOverlays;
    std::string mCurrentFont = "Default";
    bool mNeedsCleanup = false;
};

} // namespace Vorn
