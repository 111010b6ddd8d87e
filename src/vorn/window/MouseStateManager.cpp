/*
 * Hides the cursor once the mouse has stood still for a number of ticks, and decides whether the
 * active window captures the mouse. Each StartFrame is one tick; a move shows the cursor and
 * restarts the countdown. UpdateMouseCapture applies the auto-capture setting unless a menu is
 * visible, so a toggled capture lasts only until its next call.
 */
#include "vorn/window/MouseStateManager.h"

#include "vorn/ActiveContext.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"

namespace Vorn {

namespace {

// The last position seen by any manager: one mouse, whichever engine is active.
Coords gLastMousePos{0, 0};

} // namespace

MouseStateManager::MouseStateManager() = default;

MouseStateManager::~MouseStateManager() = default;

void MouseStateManager::StartFrame() {
    CursorVisibilityTimeoutTick();
}

void MouseStateManager::CursorVisibilityTimeoutTick() {
    const auto window = ActiveWindow();
    // In these cases the countdown stands still and the last position is not updated.
    if (!window || ShouldForceCursorVisibility() || window->IsMouseCaptured()) {
        return;
    }
    const Coords pos = window->GetMousePos();
    const bool moved = pos.x != gLastMousePos.x || pos.y != gLastMousePos.y;
    gLastMousePos = pos;
    if (moved) {
        window->SetCursorVisibility(true);
        ResetCursorVisibilityTimer();
        return;
    }
    // With a countdown of 3, three still ticks bring it to 0 and the fourth hides the cursor.
    if (mCursorVisibilityCountdown != 0) {
        mCursorVisibilityCountdown--;
        return;
    }
    window->SetCursorVisibility(false);
    // Hidden once; the countdown then runs down from the top and never
    // reaches 0 again before the mouse moves.
    mCursorVisibilityCountdown = 0xFFFFFFFF;
}

bool MouseStateManager::ShouldAutoCaptureMouse() {
    return mAutoCaptureMouse;
}

void MouseStateManager::SetAutoCaptureMouse(bool capture) {
    mAutoCaptureMouse = capture;
}

bool MouseStateManager::ShouldForceCursorVisibility() {
    return mForceCursorVisibility;
}

void MouseStateManager::SetForceCursorVisibility(bool visible) {
    mForceCursorVisibility = visible;
}

void MouseStateManager::ToggleMouseCaptureOverride() {
    if (const auto window = ActiveWindow()) {
        window->SetMouseCapture(!window->IsMouseCaptured());
    }
}

void MouseStateManager::UpdateMouseCapture() {
    const auto window = ActiveWindow();
    if (!window) {
        return;
    }
    const auto gui = window->GetGui();
    if (gui && gui->GetMenuOrMenubarVisible()) {
        window->SetMouseCapture(false);
        // Restarted for as long as the menu is open, so the full delay runs after it closes.
        ResetCursorVisibilityTimer();
        return;
    }
    window->SetMouseCapture(ShouldAutoCaptureMouse());
}

void MouseStateManager::ResetCursorVisibilityTimer() {
    mCursorVisibilityCountdown = mCursorVisibilityTicks;
}

uint32_t MouseStateManager::GetCursorVisibilityTimeTicks() {
    return mCursorVisibilityTicks;
}

void MouseStateManager::SetCursorVisibilityTimeTicks(uint32_t ticks) {
    // Takes effect at the next reset; a countdown already running keeps its length.
    mCursorVisibilityTicks = ticks;
}

uint32_t MouseStateManager::GetCursorVisibilityCountdown() const {
    return mCursorVisibilityCountdown;
}

} // namespace Vorn
