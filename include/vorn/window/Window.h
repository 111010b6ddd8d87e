#pragma once

#include <cstdint>
#include <memory>

#include "vorn/Export.h"

namespace Vorn {

class Config;
class Gui;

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
