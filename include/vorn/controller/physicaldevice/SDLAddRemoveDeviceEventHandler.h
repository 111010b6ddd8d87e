#pragma once

#include "vorn/Export.h"
#include "vorn/window/gui/GuiWindow.h"

namespace Vorn {

// The device watcher: a GUI window "SDLAddRemoveDeviceEventHandler" that
// draws nothing. Its update, run by the GUI once per frame whether shown or
// not, takes SDL's controller added and removed events (which the SDL2
// window back end leaves in SDL's queue for it) and has the control deck's
// device manager rescan the controllers.
class QNZ_API SDLAddRemoveDeviceEventHandler : public GuiWindow {
public:
    // Hidden unless "gOpenWindows.SDLAddRemoveDeviceEventHandler" says otherwise.
    SDLAddRemoveDeviceEventHandler();
    ~SDLAddRemoveDeviceEventHandler() override;

    // Pumps SDL's events, rescans once for each controller added or removed
    // event taken, and drops the other joystick, controller and sensor
    // events: a window back end that never reads SDL's queue would otherwise
    // let them fill it, after which SDL loses the added and removed events.
    void UpdateElement() override;

protected:
    // Nothing to draw.
    void DrawElement() override;
    // Nothing to prepare.
    void InitElement() override;
};

} // namespace Vorn
