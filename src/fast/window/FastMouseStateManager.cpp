#include "vorn/fast/FastMouseStateManager.h"

#include <memory>

#include "vorn/ActiveContext.h"
#include "vorn/fast/Fast3dWindow.h"

namespace Fast {

FastMouseStateManager::FastMouseStateManager() = default;

void FastMouseStateManager::ResetCursorVisibilityTimer() {
    // Another kind of window, or one without a renderer, has no frame rate:
    // the time in frames stays as it was.
    if (const auto window = std::dynamic_pointer_cast<Fast3dWindow>(Vorn::ActiveWindow())) {
        if (const int32_t fps = window->GetTargetFps(); fps > 0) {
            SetCursorVisibilityTimeTicks(mCursorVisibilitySeconds * static_cast<uint32_t>(fps));
        }
    }
    MouseStateManager::ResetCursorVisibilityTimer();
}

uint32_t FastMouseStateManager::GetCursorVisibilityTime() {
    return mCursorVisibilitySeconds;
}

void FastMouseStateManager::SetCursorVisibilityTime(uint32_t seconds) {
    mCursorVisibilitySeconds = seconds;
}

} // namespace Fast
