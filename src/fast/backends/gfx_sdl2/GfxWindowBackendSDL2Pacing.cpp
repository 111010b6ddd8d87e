#include "platform/x11/X11ConnectionWatch.h"
#include "fast/backends/gfx_sdl2/GfxWindowBackendSDL2.h"

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"

namespace Fast {

namespace {

constexpr int64_t kSecond100Ns = 10'000'000;
// The timer wakes this long before the due time and the rest is spun away,
// as timers overshoot by up to a millisecond or so.
constexpr int64_t kTimerEarly100Ns = 15'000;
// A wake-up this close after the due time still counts as on schedule.
constexpr int64_t kOnSchedule100Ns = 10'000;

// Process-wide, as one window exists: the pacing timer, the last swap in
// 100-ns units, and SDL's own window procedure under this backend's.
HANDLE sTimer = nullptr;
int64_t sLastSwapTime = 0;
WNDPROC sSdlWindowProcedure = nullptr;

int64_t Now100Ns() {
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t counter = SDL_GetPerformanceCounter();
    // Split so a counter running for days cannot overflow the product.
    return static_cast<int64_t>((counter / frequency) * kSecond100Ns +
                                (counter % frequency) * kSecond100Ns / frequency);
}

} // namespace

void GfxWindowBackendSDL2::CreatePacingTimer() {
    if (sTimer != nullptr) {
        return;
    }
    sTimer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (sTimer == nullptr) {
        sTimer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    }
}

void GfxWindowBackendSDL2::SyncFramerateWithTime() {
    // Signed all the way: a frame that is already late waits nothing rather
    // than an unsigned-wrapped eternity.
    const int64_t fps = mTargetFps > 0 ? mTargetFps : 1;
    const int64_t due = sLastSwapTime + kSecond100Ns / fps;
    int64_t now = Now100Ns();
    const int64_t wait = due - now - kTimerEarly100Ns;
    bool waited = false;
    if (wait > 0 && sTimer != nullptr) {
        LARGE_INTEGER dueTime{};
        dueTime.QuadPart = -wait;
        if (SetWaitableTimer(sTimer, &dueTime, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(sTimer, INFINITE);
            waited = true;
        }
    }
    now = Now100Ns();
    while (now < due) {
        YieldProcessor();
        now = Now100Ns();
    }
    // On schedule the next frame counts from the due time, so the timer's
    // overshoot does not drift the rate; after a late frame it re-bases.
    sLastSwapTime = waited && now - due < kOnSchedule100Ns ? due : now;
}

void GfxWindowBackendSDL2::SwapBuffersBegin() {
    auto* variables = Vorn::ActiveConsoleVariablesRaw();
    const bool vsync = variables == nullptr || variables->GetInteger("gSettings.VsyncEnabled", 1) != 0;
    if (vsync != mVsyncEnabled) {
        mVsyncEnabled = vsync;
        SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    }
    SyncFramerateWithTime();
    // A window another client destroyed takes no more frames: the renderer
    // would put them to a drawable that no longer exists.
    bool windowGone = false;
#if defined(SDL_VIDEO_DRIVER_X11)
    windowGone = Platform::DisplayWindowGone();
#endif
    if (mWindow != nullptr && !windowGone) {
        SDL_GL_SwapWindow(mWindow);
    }
}

void GfxWindowBackendSDL2::InstallWindowProcedure(HWND window) {
    sSdlWindowProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GfxWindowBackendSDL2::WindowProcedure)));
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT GfxWindowBackendSDL2::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENDSESSION) {
        // The session ends: leave the run loop and save on the way out.
        auto* backend = reinterpret_cast<GfxWindowBackendSDL2*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (wParam == TRUE && backend != nullptr) {
            backend->mIsRunning = false;
        }
        return 0;
    }
    if (message == WM_GETDPISCALEDSIZE) {
        // SDL would answer with its own size; the default keeps the window's
        // pixel size as Windows scales it.
        return DefWindowProcA(window, message, wParam, lParam);
    }
    return CallWindowProcA(sSdlWindowProcedure, window, message, wParam, lParam);
}

} // namespace Fast
