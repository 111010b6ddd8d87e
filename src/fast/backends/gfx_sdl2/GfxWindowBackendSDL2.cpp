/*
 * Opens an SDL2 window with an OpenGL context, passes its events to the GUI and the input
 * callbacks, and reports its size, pointer and running state. Init has to come first; after it
 * HandleEvents drains SDL's queue, and HandleSingleEvent shows an event to the GUI before acting
 * on it. The end goes through one flag: a failed start, a quit, Close or a lost display clears
 * mIsRunning, and Destroy releases the window. The display is checked before steps of the start,
 * in HandleEvents and in Destroy, because SDL must not be called on a broken connection.
 */
#include "fast/backends/gfx_sdl2/GfxWindowBackendSDL2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL2/SDL_syswm.h>
#include <spdlog/spdlog.h>

#include "fast/window/gui/ActiveFast3dGui.h"
#include "vorn/ActiveContext.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/fast/Fast3dGui.h"
#include "vorn/window/FileDropMgr.h"
#include "vorn/window/Window.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include "platform/x11/X11ConnectionWatch.h"
#endif

namespace Fast {

namespace {

// SetFullscreenImpl falls back on this size and position when it returns to a window and the
// config holds no values.
constexpr uint32_t kDefaultWidth = 640;
constexpr uint32_t kDefaultHeight = 480;
constexpr int32_t kDefaultPos = 100;
// Reported when SDL cannot read the display mode or gives its rate as 0, which means unspecified.
constexpr uint32_t kDefaultRefreshRate = 60;
// The event types SDL uses for game controllers plugged in and pulled out.
constexpr uint32_t kLastTypeBeforeControllerArrival = 0x652;
// Types 0x653 and 0x654 lie between the two bounds. HandleEvents takes what is up to the first
// bound and from the second, and so never removes those two from the queue.
constexpr uint32_t kFirstTypeAfterControllerRemoval = 0x655;

// Set at the first event that finds no Fast3dGui, so the error is logged once and not again for
// each event.
bool sGuiIsNotFast3dLogged = false;

// SDL names the native window only where it has one with a procedure.
HWND NativeWindow(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks this version before it fills the structure, so it has to be set
    // first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WINDOWS) {
        return info.info.win.window;
    }
#endif
    (void)window;
    return nullptr;
}

// SDL's connection to the X server, when the window has one: once it breaks,
// the run ends through the program's own shutdown instead of Xlib's exit.
void WatchDisplayConnectionOf(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // The subsystem tells which member of the info.info union is filled. Under Wayland, say,
    // x11.display would be read out of another driver's data.
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        Platform::WatchDisplayConnection(info.info.x11.display);
    }
#endif
    (void)window;
}

// Whether the window's display connection broke, or another client
// destroyed the window: nothing more may reach it.
bool DisplayConnectionLost() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return Platform::DisplayConnectionLost() || Platform::DisplayWindowGone();
#else
    return false;
#endif
}

// A start step on a connection that broke would run inside SDL and the GL
// driver on a display that answers nothing (Xlib hands their requests no
// buffer, Mesa's GLX reads replies that never came): the start fails
// instead, naming the loss, and the run ends as a broken connection does.
bool StepOnLostDisplay(const char* step, std::string& failure) {
    // True means that the caller must clear mIsRunning and return. Only then is `failure` written,
    // and `step` completes its sentence: "the connection to the X server broke before the window
    // was made".
    if (!DisplayConnectionLost()) {
        return false;
    }
    failure = "the connection to the X server broke before ";
    failure += step;
    SPDLOG_ERROR("gfx_sdl2: {}", failure);
    return true;
}

// Whether SDL's video driver list in SDL_VIDEODRIVER (the variable or the
// hint of that name; comma-separated) names `driver`.
bool ChosenByUser(const char* driver) {
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (chosen == nullptr) {
        return false;
    }
    const std::string names(chosen);
    const size_t length = std::strlen(driver);
    // For "x11,dummy" and the driver "dummy", the first pass sees bytes 0 to 3, whose length 3 is
    // not 5; the next starts at 4, finds no comma, ends at 9 and matches. After the last name `at`
    // is one past the size, which ends the loop.
    for (size_t at = 0; at <= names.size();) {
        size_t end = names.find(',', at);
        if (end == std::string::npos) {
            end = names.size();
        }
        // The lengths must agree too, since only the first `length` bytes are compared: "dummy2"
        // would otherwise pass for "dummy".
        if (end - at == length && SDL_strncasecmp(names.c_str() + at, driver, length) == 0) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// Why SDL's video driver shows no window, in one line; empty when it does.
// With no display SDL falls back to a driver ("offscreen", "dummy") whose
// windows nobody sees: a start on it would report success and run unseen,
// unless the user asked for that driver.
std::string UnseenVideoDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) ||
        ChosenByUser(driver)) {
        return {};
    }
#if defined(_WIN32)
    return std::string("no window could be shown (SDL's video driver is \"") + driver + "\")";
#else
    const char* display = std::getenv("DISPLAY");
    return std::string("no window could be shown, there is no display (DISPLAY ") +
           (display != nullptr ? std::string("is \"") + display + "\"" : std::string("is not set")) +
           "; SDL's video driver is \"" + driver + "\")";
#endif
}

} // namespace

GfxWindowBackendSDL2::GfxWindowBackendSDL2() {
    FillScancodeTable();
}

// The steps build on each other: video, GL attributes, window, context, GUI. When video or the
// window fails, or the display is lost, the reason goes to mInitFailure, mIsRunning is cleared and
// the rest is skipped, so the caller learns the outcome from IsRunning and GetInitFailure.
void GfxWindowBackendSDL2::Init(const char* gameName, const char* gfxApiName, bool startFullScreen, uint32_t width,
                                uint32_t height, int32_t posX, int32_t posY) {
    mWidth = width;
    mHeight = height;
    mInitFailure.clear();

    // SDL reads this hint while its video starts on Windows, so it has to be set before SDL_Init.
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    if (StepOnLostDisplay("SDL's video started", mInitFailure)) {
        mIsRunning = false;
        return;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        mInitFailure = SDL_GetError();
        SPDLOG_ERROR("gfx_sdl2: SDL video could not start: {}", mInitFailure);
        mIsRunning = false;
        return;
    }
    mInitFailure = UnseenVideoDriver();
    if (!mInitFailure.empty()) {
        SPDLOG_ERROR("gfx_sdl2: {}", mInitFailure);
        mIsRunning = false;
        return;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

    // SDL uses these attributes when it makes the window and the context; set after
    // SDL_CreateWindow they would come too late to choose the window's pixel format.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    CreatePacingTimer();

    char title[512];
    // A null name becomes an empty string, because %s must not be given a null pointer. A title
    // that is too long is cut to 511 characters and still terminated.
    std::snprintf(title, sizeof(title), "%s (%s)", gameName != nullptr ? gameName : "",
                  gfxApiName != nullptr ? gfxApiName : "");
    if (StepOnLostDisplay("the window was made", mInitFailure)) {
        mIsRunning = false;
        return;
    }
    mWindow = SDL_CreateWindow(title, posX, posY, static_cast<int>(width), static_cast<int>(height),
                               SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (mWindow == nullptr) {
        // Nothing can be drawn; the run ends at the next IsRunning.
        mInitFailure = SDL_GetError();
        SPDLOG_ERROR("gfx_sdl2: the window could not be created: {}", mInitFailure);
        mIsRunning = false;
        return;
    }

    // The watch begins as soon as there is a window, so that the checks before the context and the
    // GUI can notice a break.
    WatchDisplayConnectionOf(mWindow);
    if (HWND native = NativeWindow(mWindow); native != nullptr) {
        InstallWindowProcedure(native);
    }

    int drawableWidth = 0;
    int drawableHeight = 0;
    // With SDL_WINDOW_ALLOW_HIGHDPI the drawable may have more pixels than the size asked for: a
    // 640 by 480 window at double scale has 1280 by 960. The pixel size is what is stored.
    SDL_GL_GetDrawableSize(mWindow, &drawableWidth, &drawableHeight);
    mWidth = static_cast<uint32_t>(drawableWidth);
    mHeight = static_cast<uint32_t>(drawableHeight);

    if (startFullScreen) {
        // The second argument keeps mOnFullscreenChanged from being called for the state the
        // window starts in.
        SetFullscreenImpl(true, false);
    }

    if (StepOnLostDisplay("its OpenGL context was made", mInitFailure)) {
        mIsRunning = false;
        return;
    }
    mGlContext = SDL_GL_CreateContext(mWindow);
    if (mGlContext == nullptr) {
        SPDLOG_ERROR("gfx_sdl2: no OpenGL context: {}", SDL_GetError());
    } else {
        // The swap interval applies to the current context, so the context is made current before
        // it is set.
        SDL_GL_MakeCurrent(mWindow, mGlContext);
        SDL_GL_SetSwapInterval(mVsyncEnabled ? 1 : 0);
    }

    if (StepOnLostDisplay("the GUI started", mInitFailure)) {
        mIsRunning = false;
        return;
    }
    if (const auto gui = ActiveFast3dGui()) {
        gui->Init(GuiWindowInitData{mWindow, mGlContext, nullptr, GuiKind::SdlOpenGl});
    }
    FillScancodeTable();
}

void GfxWindowBackendSDL2::Close() {
    // Only the flag changes; the window and its context stay until Destroy.
    mIsRunning = false;
}

void GfxWindowBackendSDL2::SetKeyboardCallbacks(bool (*onKeyDown)(int32_t scancode), bool (*onKeyUp)(int32_t scancode),
                                                void (*onAllKeysUp)()) {
    // A null pointer is allowed for each callback: it is tested before the call, and the event is
    // then dropped for that receiver.
    mOnKeyDown = onKeyDown;
    mOnKeyUp = onKeyUp;
    mOnAllKeysUp = onAllKeysUp;
}

void GfxWindowBackendSDL2::SetMouseCallbacks(bool (*onMouseButtonDown)(int32_t btn),
                                             bool (*onMouseButtonUp)(int32_t btn)) {
    mOnMouseButtonDown = onMouseButtonDown;
    mOnMouseButtonUp = onMouseButtonUp;
}

void GfxWindowBackendSDL2::SetFullscreenChangedCallback(void (*onFullscreenChanged)(bool isNowFullscreen)) {
    mOnFullscreenChanged = onFullscreenChanged;
}

void GfxWindowBackendSDL2::SetFullscreen(bool fullscreen) {
    SetFullscreenImpl(fullscreen, true);
}

void GfxWindowBackendSDL2::GetActiveWindowRefreshRate(uint32_t* refreshRate) {
    SDL_DisplayMode mode{};
    const int display = mWindow != nullptr ? SDL_GetWindowDisplayIndex(mWindow) : 0;
    // SDL_GetWindowDisplayIndex gives a negative number on failure, and display 0 is asked
    // instead.
    const bool read = SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0;
    *refreshRate = read && mode.refresh_rate > 0 ? static_cast<uint32_t>(mode.refresh_rate) : kDefaultRefreshRate;
}

void GfxWindowBackendSDL2::SetCursorVisibility(bool visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void GfxWindowBackendSDL2::SetMousePos(int32_t x, int32_t y) {
    SDL_WarpMouseInWindow(mWindow, x, y);
}

void GfxWindowBackendSDL2::GetMousePos(int32_t* x, int32_t* y) {
    SDL_GetMouseState(x, y);
}

void GfxWindowBackendSDL2::GetMouseDelta(int32_t* x, int32_t* y) {
    // SDL gives the movement since the previous call and starts counting anew, so a second reader
    // in the same frame would miss what the first one took.
    SDL_GetRelativeMouseState(x, y);
}

void GfxWindowBackendSDL2::GetMouseWheel(float* x, float* y) {
    *x = mWheelX;
    *y = mWheelY;
    // Reading uses the movement up. Left in place, one turn of the wheel would be reported again
    // at each later read until the next wheel event.
    mWheelX = 0.0f;
    mWheelY = 0.0f;
}

// The bound is tested first because shifting a 32-bit value by 32 or more is undefined. Button 2
// tests 1 << 2, which is 4, SDL's mask for the right button.
bool GfxWindowBackendSDL2::GetMouseState(uint32_t btn) {
    // Vorn::MouseBtn 0 to 4 are SDL's left, middle, right, X1 and X2 bits.
    return btn < 32 && (SDL_GetMouseState(nullptr, nullptr) & (1u << btn)) != 0;
}

void GfxWindowBackendSDL2::SetMouseCapture(bool capture) {
    SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE);
    // Relative mode belongs to SDL as a whole and is set even without a window; the rectangle
    // below confines the pointer within one window and needs it.
    if (mWindow == nullptr) {
        return;
    }
    if (capture) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(mWindow, &width, &height);
        // A rectangle of 2 by 2 around the centre: a window of 640 by 480 gives 319, 239, 2, 2.
        mMouseRect = SDL_Rect{width / 2 - 1, height / 2 - 1, 2, 2};
        SDL_SetWindowMouseRect(mWindow, &mMouseRect);
    } else {
        // A null rectangle lifts the confinement that capturing set.
        SDL_SetWindowMouseRect(mWindow, nullptr);
    }
}

bool GfxWindowBackendSDL2::IsMouseCaptured() {
    return SDL_GetRelativeMouseMode() == SDL_TRUE;
}

void GfxWindowBackendSDL2::GetDimensions(uint32_t* width, uint32_t* height, int32_t* posX, int32_t* posY) {
    // Without a window the stored size is reported, with the position 0, 0.
    int w = static_cast<int>(mWidth);
    int h = static_cast<int>(mHeight);
    int x = 0;
    int y = 0;
    if (mWindow != nullptr) {
        SDL_GL_GetDrawableSize(mWindow, &w, &h);
        SDL_GetWindowPosition(mWindow, &x, &y);
    }
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    *posX = x;
    *posY = y;
}

// The size is stored even when there is no window. When there is one, SDL answers a change of size
// with SDL_WINDOWEVENT_SIZE_CHANGED, and HandleSingleEvent then replaces the stored values with
// the drawable's size in pixels.
void GfxWindowBackendSDL2::SetDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) {
    mWidth = width;
    mHeight = height;
    if (mWindow != nullptr) {
        SDL_SetWindowPosition(mWindow, posX, posY);
        SDL_SetWindowSize(mWindow, static_cast<int>(width), static_cast<int>(height));
    }
}

// The monitor is the one the window is on, or display 0 when there is no window or SDL cannot
// tell. Only its size is read; a failed read gives a rectangle of zeros.
Vorn::WindowRect GfxWindowBackendSDL2::GetPrimaryMonitorRect() {
    int display = mWindow != nullptr ? SDL_GetWindowDisplayIndex(mWindow) : 0;
    if (display < 0) {
        SPDLOG_WARN("Can't detect on which monitor we are. Probably out of display area? ({})", SDL_GetError());
        display = 0;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(display, &mode) != 0) {
        SPDLOG_ERROR("Failed to get SDL Desktop Display Mode: ({})", SDL_GetError());
        return {0, 0, 0, 0};
    }
    return {0, 0, mode.w, mode.h};
}

void GfxWindowBackendSDL2::HandleEvents() {
    // A broken display connection ends the run as a quit does.
    if (DisplayConnectionLost()) {
        // Logged only while the run still goes on, so later calls on the same lost display do not
        // repeat the message.
        if (mIsRunning) {
            SPDLOG_ERROR("gfx_sdl2: the window or its display connection is gone");
        }
        mIsRunning = false;
        return;
    }
    // SDL_PeepEvents with SDL_GETEVENT only takes from the queue; without the pump nothing new
    // would get into it.
    SDL_PumpEvents();
    SDL_Event event;
    // Controller arrivals and removals stay queued: the device watcher window
    // takes them in its own per-frame update.
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, kLastTypeBeforeControllerArrival) > 0) {
        HandleSingleEvent(event);
    }
    // This range is handled once the lower one is drained, whatever the order of arrival: a key
    // press (0x300) goes before a dropped file (0x1000) that came in earlier.
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, kFirstTypeAfterControllerRemoval, SDL_LASTEVENT) > 0) {
        HandleSingleEvent(event);
    }
}

void GfxWindowBackendSDL2::HandleSingleEvent(SDL_Event& event) {
    if (const auto gui = ActiveFast3dGui()) {
        WindowEvent windowEvent{};
        // The GUI gets a pointer to the caller's event, good for this call only. It has to come
        // before the switch, where SDL_DROPFILE frees the path the event holds.
        windowEvent.Sdl.Event = &event;
        gui->HandleWindowEvents(windowEvent);
    } else if (!sGuiIsNotFast3dLogged) {
        sGuiIsNotFast3dLogged = true;
        SPDLOG_ERROR("gfx_sdl2: Gui is not a Fast3dGui; cannot dispatch window event");
    }

    switch (event.type) {
    case SDL_QUIT:
        mIsRunning = false;
        break;
    case SDL_WINDOWEVENT:
        // SDL sends this event for resizes by the user and by the program alike. Its own numbers
        // are in window units, so the drawable is asked for pixels.
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && mWindow != nullptr) {
            int width = 0;
            int height = 0;
            SDL_GL_GetDrawableSize(mWindow, &width, &height);
            mWidth = static_cast<uint32_t>(width);
            mHeight = static_cast<uint32_t>(height);
        } else if (event.window.event == SDL_WINDOWEVENT_CLOSE && mWindow != nullptr &&
                   event.window.windowID == SDL_GetWindowID(mWindow)) {
            // SDL adds SDL_QUIT only when the last window closes, so with other windows open this
            // one's close must end the run itself. The ID test keeps the close of another window
            // from doing so.
            mIsRunning = false;
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mOnAllKeysUp != nullptr) {
            // Keys released while another window has the focus never reach
            // this one; without this they would stay held in the pads.
            mOnAllKeysUp();
        }
        break;
    case SDL_KEYDOWN:
        OnKeydown(event.key.keysym.scancode);
        break;
    case SDL_KEYUP:
        OnKeyup(event.key.keysym.scancode);
        break;
    case SDL_MOUSEBUTTONDOWN:
        // SDL counts buttons from 1 and the callbacks from 0: left, 1, becomes 0 and X2, 5,
        // becomes 4. A sixth button becomes 5 and is dropped by OnMouseButtonDown.
        OnMouseButtonDown(static_cast<int32_t>(event.button.button) - 1);
        break;
    case SDL_MOUSEBUTTONUP:
        OnMouseButtonUp(static_cast<int32_t>(event.button.button) - 1);
        break;
    case SDL_MOUSEWHEEL:
        mWheelX = static_cast<float>(event.wheel.x);
        mWheelY = static_cast<float>(event.wheel.y);
        break;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            if (const auto drops = Vorn::ActiveFileDropMgr()) {
                drops->SetDroppedFile(event.drop.file);
            }
            // The manager keeps its own copy; SDL's is the receiver's to free.
            SDL_free(event.drop.file);
            event.drop.file = nullptr;
        }
        break;
    default:
        break;
    }
}

// The callback gets the translated code and not SDL's number; the bool it returns is not used.
void GfxWindowBackendSDL2::OnKeydown(int32_t sdlScancode) {
    if (mOnKeyDown != nullptr) {
        mOnKeyDown(TranslateScancode(sdlScancode));
    }
}

void GfxWindowBackendSDL2::OnKeyup(int32_t sdlScancode) {
    if (mOnKeyUp != nullptr) {
        mOnKeyUp(TranslateScancode(sdlScancode));
    }
}

void GfxWindowBackendSDL2::OnMouseButtonDown(int32_t btn) {
    if (btn < 0 || btn > 4) {
        return;
    }
    if (mOnMouseButtonDown != nullptr) {
        mOnMouseButtonDown(btn);
    }
}

void GfxWindowBackendSDL2::OnMouseButtonUp(int32_t btn) {
    // The same range as for presses, so a button whose press was dropped sends no release either.
    if (btn < 0 || btn > 4) {
        return;
    }
    if (mOnMouseButtonUp != nullptr) {
        mOnMouseButtonUp(btn);
    }
}

// A request for the state already held returns at once, without touching the window or calling the
// callback. Otherwise the mode is switched first, then a window that leaves fullscreen gets its
// size and position back, and the callback comes last.
void GfxWindowBackendSDL2::SetFullscreenImpl(bool enable, bool callCallback) {
    if (enable == mFullScreen || mWindow == nullptr) {
        return;
    }
    const int display = SDL_GetWindowDisplayIndex(mWindow);
    if (display < 0) {
        SPDLOG_WARN("Can't detect on which monitor we are. Probably out of display area?");
        SPDLOG_WARN("{}", SDL_GetError());
    }

    Uint32 flag = 0;
    if (enable) {
        SDL_DisplayMode mode{};
        // SDL_WINDOW_FULLSCREEN switches the monitor to the mode set here; the desktop's own mode
        // keeps the resolution as it is.
        if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0) {
            SDL_SetWindowDisplayMode(mWindow, &mode);
        } else {
            SPDLOG_ERROR("{}", SDL_GetError());
        }
        const auto variables = Vorn::ActiveConsoleVariables();
        // Without console variables, or with the setting at 0, the window takes exclusive
        // fullscreen.
        const bool desktop = variables && variables->GetInteger("gSettings.SdlWindowedFullscreen", 0) != 0;
        flag = desktop ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN;
    }

    // A flag of 0 means an ordinary window, which is how fullscreen is left. mFullScreen follows
    // only when SDL reports success.
    if (SDL_SetWindowFullscreen(mWindow, flag) != 0) {
        SPDLOG_ERROR("Failed to switch from or to fullscreen mode.");
        SPDLOG_ERROR("{}", SDL_GetError());
    } else {
        mFullScreen = enable;
    }

    if (!enable) {
        const auto config = Vorn::ActiveConfig();
        const auto getInt = [&](const char* key, int32_t fallback) {
            return config ? config->GetInt(key, fallback) : fallback;
        };
        const int width = getInt("Window.Width", kDefaultWidth);
        const int height = getInt("Window.Height", kDefaultHeight);
        // When the display is unknown the saved position is passed over and the window goes to
        // 100, 100. The saved size is used in both cases.
        const int posX = display < 0 ? kDefaultPos : getInt("Window.PositionX", kDefaultPos);
        const int posY = display < 0 ? kDefaultPos : getInt("Window.PositionY", kDefaultPos);
        SDL_SetWindowPosition(mWindow, posX, posY);
        SDL_SetWindowSize(mWindow, width, height);
    }

    if (callCallback && mOnFullscreenChanged != nullptr) {
        mOnFullscreenChanged(enable);
    }
}

bool GfxWindowBackendSDL2::IsFrameReady() {
    return true;
}

void GfxWindowBackendSDL2::SwapBuffersEnd() {}

double GfxWindowBackendSDL2::GetTime() {
    return 0.0;
}

int32_t GfxWindowBackendSDL2::GetTargetFps() {
    return mTargetFps;
}

void GfxWindowBackendSDL2::SetTargetFps(int32_t fps) {
    // 0 frames per second has no frame length and a negative rate no meaning, so the previous
    // target is kept.
    if (fps < 1) {
        SPDLOG_WARN("gfx_sdl2: a target of {} frames per second is refused; it stays {}", fps, mTargetFps);
        return;
    }
    mTargetFps = fps;
}

void GfxWindowBackendSDL2::SetMaxFrameLatency(int32_t) {}

bool GfxWindowBackendSDL2::CanDisableVsync() {
    return true;
}

// Empty unless the last Init stopped early, since Init clears it at its start.
std::string GfxWindowBackendSDL2::GetInitFailure() {
    return mInitFailure;
}

bool GfxWindowBackendSDL2::IsRunning() {
    return mIsRunning;
}

bool GfxWindowBackendSDL2::IsFullscreen() {
    return mFullScreen;
}

void GfxWindowBackendSDL2::Destroy() {
    // The server holds nothing of a broken connection: the window and its
    // context went with it, and a call on them would only reach a dead socket.
    if (DisplayConnectionLost()) {
        // Null pointers make the methods that test them act as if there were no window. The early
        // return also skips SDL_QuitSubSystem, whose shutdown of the video driver would use the
        // same connection.
        mGlContext = nullptr;
        mWindow = nullptr;
        return;
    }
    // The context goes before the window it was made for. Each pointer is nulled after its
    // release, so a second call does not release it twice.
    if (mGlContext != nullptr) {
        SDL_GL_DeleteContext(mGlContext);
        mGlContext = nullptr;
    }
    if (mWindow != nullptr) {
        SDL_DestroyWindow(mWindow);
        mWindow = nullptr;
    }
    // Only the video this window started: the audio player, the controllers
    // and the retrace timer keep their SDL subsystems.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace Fast
