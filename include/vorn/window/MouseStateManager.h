#pragma once

#include <cstdint>

#include "vorn/Export.h"

namespace Vorn {

// The cursor and mouse-capture policy of a window: the cursor hides after a
// number of drawn frames without motion and shows again when the mouse moves;
// the mouse is released while a menu is shown. It acts on the active
// context's window. Every operation runs on the frame thread.
class QNZ_API MouseStateManager {
public:
    MouseStateManager();
    virtual ~MouseStateManager();

    // Once per drawn frame: the cursor auto-hide tick. Nothing while the
    // cursor is forced visible or the mouse is captured.
    virtual void StartFrame();
    virtual bool ShouldAutoCaptureMouse();
    virtual void SetAutoCaptureMouse(bool capture);
    virtual bool ShouldForceCursorVisibility();
    virtual void SetForceCursorVisibility(bool visible);
    // Flips the active context's window's mouse capture.
    virtual void ToggleMouseCaptureOverride();
    // Releases the mouse (and restarts the cursor countdown) while the GUI
    // shows its menu or menu bar; otherwise captures it when auto-capture is on.
    virtual void UpdateMouseCapture();
    // Restarts the countdown from the full cursor-visibility time.
    virtual void ResetCursorVisibilityTimer();

    // The cursor-visibility time in drawn frames.
    uint32_t GetCursorVisibilityTimeTicks();
    void SetCursorVisibilityTimeTicks(uint32_t ticks);
    // Frames left until the cursor hides; 0xFFFFFFFF once it was hidden.
    uint32_t GetCursorVisibilityCountdown() const;

protected:
    // What StartFrame does.
    void CursorVisibilityTimeoutTick();

private:
    bool mAutoCaptureMouse = false;
    bool mForceCursorVisibility = false;
    uint32_t mCursorVisibilityTicks = 180;
    uint32_t mCursorVisibilityCountdown = 180;
};

} // namespace Vorn
