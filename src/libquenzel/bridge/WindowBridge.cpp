/*
 * Answers C callers' questions about the active window and forwards depth and size requests to the
 * renderer behind it. General queries work with any window type, while the Gfx calls need a
 * Fast3dWindow. The window is looked up on each call, and without one the queries give zero or
 * false.
 */
#include "vorn/bridge/WindowBridge.h"

#include <memory>

#include "vorn/ActiveContext.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/window/Window.h"
#include "platform/crash/ExceptionFilter.h"

namespace {

// Null for a missing window as well as for one of another type, so the Gfx exports quietly do
// nothing with other windows.
std::shared_ptr<Fast::Fast3dWindow> ActiveFast3dWindow() {
    return std::dynamic_pointer_cast<Fast::Fast3dWindow>(Vorn::ActiveWindow());
}

} // namespace

extern "C" {

uint32_t WindowGetWidth(void) {
    Platform::PrepareThreadForCrashes();
    const auto window = Vorn::ActiveWindow();
    return window ? window->GetWidth() : 0;
}

uint32_t WindowGetHeight(void) {
    Platform::PrepareThreadForCrashes();
    const auto window = Vorn::ActiveWindow();
    return window ? window->GetHeight() : 0;
}

int32_t WindowGetPosX(void) {
    Platform::PrepareThreadForCrashes();
    const auto window = Vorn::ActiveWindow();
    return window ? window->GetPosX() : 0;
}

int32_t WindowGetPosY(void) {
    Platform::PrepareThreadForCrashes();
    const auto window = Vorn::ActiveWindow();
    return window ? window->GetPosY() : 0;
}

float WindowGetAspectRatio(void) {
    Platform::PrepareThreadForCrashes();
    const auto window = Vorn::ActiveWindow();
    // Callers that divide by the ratio must handle 0, which is what a missing window gives.
    return window ? window->GetCurrentAspectRatio() : 0.0f;
}

bool WindowIsFullscreen(void) {
    Platform::PrepareThreadForCrashes();
    const auto window = Vorn::ActiveWindow();
    return window && window->IsFullscreen();
}

bool WindowIsRunning(void) {
    Platform::PrepareThreadForCrashes();
    const auto window = Vorn::ActiveWindow();
    return window && window->IsRunning();
}

void GfxGetPixelDepthPrepare(float x, float y) {
    Platform::PrepareThreadForCrashes();
    if (const auto window = ActiveFast3dWindow()) {
        window->GetPixelDepthPrepare(x, y);
    }
}

uint16_t GfxGetPixelDepth(float x, float y) {
    Platform::PrepareThreadForCrashes();
    const auto window = ActiveFast3dWindow();
    return window ? window->GetPixelDepth(x, y) : 0;
}

void GfxSetNativeDimensions(uint32_t width, uint32_t height) {
    Platform::PrepareThreadForCrashes();
    const auto window = ActiveFast3dWindow();
    // The window hands out a weak pointer; locking it keeps the interpreter alive for the call, or
    // gives null if it is already gone.
    if (const auto interpreter = window ? window->GetInterpreterWeak().lock() : nullptr) {
        interpreter->SetNativeDimensions(static_cast<float>(width), static_cast<float>(height));
    }
}

} // extern "C"
