#pragma once

#include <cstdint>
#include <memory>

#include "vorn/Export.h"

namespace Vorn {

class Config;
class Gui;

// A mouse position in client pixels, or a mouse motion.
struct Coords {
    int32_t x;
    int32_t y;
};

// A mouse-wheel motion: x horizontal, y vertical (above 0 is up).
struct CoordsF {
    float x;
    float y;
};

// The abstract window of one engine's runtime. The context stores it, calls
// Init once, makes it current when the context becomes active and has it
// write its geometry into the settings at teardown.
class QNZ_API Window {
public:
    // Takes the settings of the context that is active at construction, so
    // that context must exist first (Context::CreateUninitializedInstance).
    Window();
    explicit Window(std::shared_ptr<Gui> gui);
    virtual ~Window();

    // Creates the native window and the renderer from the settings; called
    // once, when the context stores the window.
    virtual void Init() = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual int32_t GetPosX() = 0;
    virtual int32_t GetPosY() = 0;
    virtual bool IsFullscreen() = 0;
    // Makes this window's renderer the one that display-list commands act
    // on; the base does nothing.
    virtual void MakeCurrent();
    // The wheel motion gathered since the previous call; reading resets it.
    // The base reports no motion.
    virtual CoordsF GetMouseWheel();
    // The display name of a keyboard scancode (set 1, 0x100 added for
    // extended keys); the text may live in a buffer the next call reuses.
    // The base names no key ("").
    virtual const char* GetKeyName(int32_t scancode);

    std::shared_ptr<Gui> GetGui();
    std::shared_ptr<Config> GetConfig();
    // Writes "Window.Fullscreen.Enabled" and, in full screen, the full-screen
    // size, otherwise the windowed size and position; does not save the file.
    void SaveWindowToConfig();

private:
    std::shared_ptr<Gui> mGui;
    std::shared_ptr<Config> mConfig;
};

} // namespace Vorn
