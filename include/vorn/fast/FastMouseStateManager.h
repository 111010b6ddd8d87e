#pragma once

#include <cstdint>

#include "vorn/Export.h"
#include "vorn/window/MouseStateManager.h"

namespace Fast {

// The mouse-state policy with the cursor-visibility time in seconds: each
// restart of the countdown converts it to frames at the target frame rate of
// the active context's window.
class QNZ_API FastMouseStateManager : public Vorn::MouseStateManager {
public:
    FastMouseStateManager();

    // Sets the time in frames to the seconds times the window's target frame
    // rate, then restarts the countdown.
    void ResetCursorVisibilityTimer() override;

    uint32_t GetCursorVisibilityTime();
    void SetCursorVisibilityTime(uint32_t seconds);

private:
    uint32_t mCursorVisibilitySeconds = 3;
};

} // namespace Fast
