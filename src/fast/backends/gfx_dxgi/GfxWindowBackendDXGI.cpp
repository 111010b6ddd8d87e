/*
 * Opens the game's Win32 window and keeps its input, monitor and fullscreen state. Init has to
 * come first: it starts the clock that GetTime reads, picks a monitor and creates the window the
 * other calls act on. HandleEvents then dispatches the queued messages, and the key and button
 * handlers record state and pass it to the registered callbacks. Monitor choices are made from the
 * list EnumerateMonitors last filled; the chosen one supplies the refresh rate and the rectangle
 * that fullscreen covers. Closing only clears the running flag, while the window and the DXGI
 * objects last until the destructor.
 */
#include "fast/backends/gfx_dxgi/GfxWindowBackendDXGI.h"
#include "fast/backends/gfx_dxgi/DxgiPacingClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/Config.h"

namespace Fast {
namespace {

constexpr WORD kArrowCursor = 32512; // IDC_ARROW
constexpr WORD kGroupIconType = 14;  // RT_GROUP_ICON

// The process-wide buffer GetKeyName answers in.
char sDxgiKeyName[64];

// The data is the address of the caller's handle vector. Returning TRUE asks Windows for the next
// monitor.
BOOL EnumerateMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* handles = reinterpret_cast<std::vector<HMONITOR>*>(data);
    handles->push_back(monitor);
    return TRUE;
}

// The name is only good during this call, so the icon is loaded here. FALSE ends the enumeration
// after the first icon group; with no group at all the caller's handle stays null.
BOOL TakeFirstIcon(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR data) {
    *reinterpret_cast<HICON*>(data) = LoadIconW(static_cast<HINSTANCE>(module), name);
    return FALSE;
}

// Gives up one reference, so the pointer must own one. Clearing it makes a second call harmless.
template <typename T> void ReleaseAndClear(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// A plain cast would turn large sizes negative: 4294967295 would become -1, where this gives
// 2147483647.
int32_t ClampToInt32(uint32_t value) {
    return static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX));
}

} // namespace

GfxWindowBackendDXGI::GfxWindowBackendDXGI() = default;

// The resize hook goes first, so whatever it captured is dropped before the device and the swap
// chain are released. The window goes last, because DestroyWindow sends messages to the procedure
// before it returns.
GfxWindowBackendDXGI::~GfxWindowBackendDXGI() {
    mResizeHook = nullptr;
    ReleaseAndClear(mDevice);
    ReleaseAndClear(mSwapChain);
    ReleaseAndClear(mFactory);
    if (mWindow != nullptr) {
        // The procedure finds no backend once the window has none.
        SetWindowLongPtrW(mWindow, GWLP_USERDATA, 0);
        DestroyWindow(mWindow);
    }
}

void GfxWindowBackendDXGI::Init(const char* gameName, const char* gfxApiName, bool startFullScreen, uint32_t width,
                                uint32_t height, int32_t posX, int32_t posY) {
    DxgiPacingClock::Start();
    mTargetFps = 60;
    mMaxFrameLatency = 2;

    // Windows versions without high-resolution timers refuse this flag, hence the ordinary timer
    // as a fallback. Both kinds reset themselves after releasing a wait.
    mTimer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (mTimer == nullptr) {
        mTimer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    }

    // snprintf cuts a longer title to 511 bytes and still terminates it.
    char title[512];
    std::snprintf(title, sizeof(title), "%s (%s)", gameName != nullptr ? gameName : "",
                  gfxApiName != nullptr ? gfxApiName : "");
    // With a length of -1 the first call counts the terminator too: "Game (DX)" has 9 characters
    // and gives 10. The second call therefore has room for the terminator it writes.
    std::wstring wideTitle(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, title, -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, title, -1, wideTitle.data(), static_cast<int>(wideTitle.size()));

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    HICON icon = nullptr;
    EnumResourceNamesW(instance, MAKEINTRESOURCEW(kGroupIconType), TakeFirstIcon, reinterpret_cast<LONG_PTR>(&icon));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(kArrowCursor));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = L"N64GAME";
    RegisterClassExW(&windowClass);

    // CreateWindowExW takes the outer size, so the wanted client size is grown by the frame. The
    // left and top edges come out negative, and adding them to the position below puts the client
    // area's corner, not the frame's, at posX, posY.
    RECT frame = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    mWidth = static_cast<uint32_t>(frame.right - frame.left);
    mHeight = static_cast<uint32_t>(frame.bottom - frame.top);

    // ChooseMonitor only searches the stored list, so the list must be filled first. When the
    // saved position is off every monitor, the window moves to 100, 100 and mCurrentMonitor is the
    // primary one.
    EnumerateMonitors();
    if (!ChooseMonitor(posX, posY, mWidth, mHeight, mCurrentMonitor)) {
        posX = 100;
        posY = 100;
    }
    mPosX = posX;
    mPosY = posY;

    // The last argument hands this object to the window procedure with the creation messages.
    // Those run before CreateWindowExW returns, so mWindow is still null while they are handled.
    mWindow =
        CreateWindowExW(0, L"N64GAME", wideTitle.c_str(), WS_OVERLAPPEDWINDOW, posX + frame.left, posY + frame.top,
                        static_cast<int>(mWidth), static_cast<int>(mHeight), nullptr, nullptr, instance, this);

    LoadDxgi();

    ShowWindow(mWindow, SW_SHOW);
    UpdateWindow(mWindow);
    ReadRefreshRate();

    // No callback here: the caller asked for this state itself. The window must already exist, as
    // its placement and style are changed.
    if (startFullScreen) {
        ToggleBorderlessWindowFullScreen(true, false);
    }

    DragAcceptFiles(mWindow, TRUE);
    // Usage page 1 with usage 2 is the HID mouse. RIDEV_INPUTSINK delivers its input even when the
    // window is in the background, and needs an explicit target window.
    mRawInputDevice.usUsagePage = 0x01;
    mRawInputDevice.usUsage = 0x02;
    mRawInputDevice.dwFlags = RIDEV_INPUTSINK;
    mRawInputDevice.hwndTarget = mWindow;
    RegisterRawInputDevices(&mRawInputDevice, 1, sizeof(mRawInputDevice));
}

bool GfxWindowBackendDXGI::LoadDxgi() {
    mDxgiModule = LoadLibraryW(L"dxgi.dll");
    if (mDxgiModule == nullptr) {
        return false;
    }
    // Through a function pointer without arguments, as the SDK's FARPROC is.
    mCreateFactory1 = reinterpret_cast<HRESULT (*)(REFIID, void**)>(
        reinterpret_cast<void (*)()>(GetProcAddress(mDxgiModule, "CreateDXGIFactory1")));
    // This creator may be null even when the function returns true, because older Windows versions
    // lack it. Check it before calling.
    mCreateFactory2 = reinterpret_cast<HRESULT (*)(UINT, REFIID, void**)>(
        reinterpret_cast<void (*)()>(GetProcAddress(mDxgiModule, "CreateDXGIFactory2")));
    return mCreateFactory1 != nullptr;
}

void GfxWindowBackendDXGI::Close() {
    mIsRunning = false;
}

void GfxWindowBackendDXGI::SetKeyboardCallbacks(bool (*onKeyDown)(int32_t), bool (*onKeyUp)(int32_t),
                                                void (*onAllKeysUp)()) {
    mOnKeyDown = onKeyDown;
    mOnKeyUp = onKeyUp;
    mOnAllKeysUp = onAllKeysUp;
}

void GfxWindowBackendDXGI::SetMouseCallbacks(bool (*onMouseButtonDown)(int32_t), bool (*onMouseButtonUp)(int32_t)) {
    mOnMouseButtonDown = onMouseButtonDown;
    mOnMouseButtonUp = onMouseButtonUp;
}

void GfxWindowBackendDXGI::SetFullscreenChangedCallback(void (*onFullscreenChanged)(bool)) {
    mOnFullscreenChanged = onFullscreenChanged;
}

void GfxWindowBackendDXGI::SetFullscreen(bool fullscreen) {
    ToggleBorderlessWindowFullScreen(fullscreen, true);
}

void GfxWindowBackendDXGI::GetActiveWindowRefreshRate(uint32_t* refreshRate) {
    *refreshRate = static_cast<uint32_t>(std::lround(mRefreshRate));
}

// Windows keeps a display counter, not a flag, and shows the cursor while it is 0 or more. Hiding
// counts down until it is below 0; showing counts up until it reaches 0, but gives up after 15
// steps.
void GfxWindowBackendDXGI::SetCursorVisibility(bool visible) {
    if (visible) {
        for (int i = 0; i < 15; ++i) {
            if (ShowCursor(TRUE) >= 0) {
                break;
            }
        }
    } else {
        while (ShowCursor(FALSE) >= 0) {
        }
    }
}

void GfxWindowBackendDXGI::SetMousePos(int32_t x, int32_t y) {
    SetCursorPos(x, y);
}

// The result is relative to the client area, unlike SetMousePos: with the client corner at 100,
// 100, a cursor at desktop 150, 130 reads as 50, 30.
void GfxWindowBackendDXGI::GetMousePos(int32_t* x, int32_t* y) {
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(mWindow, &point);
    *x = point.x;
    *y = point.y;
}

// Each read consumes the motion, so two readers in one frame would split it. Captured motion comes
// from the raw input sums, because the clipped cursor can hardly move. Otherwise it is the
// distance from the last position read, or zero while no such position is known.
void GfxWindowBackendDXGI::GetMouseDelta(int32_t* x, int32_t* y) {
    if (mMouseCaptured) {
        *x = mRawMouseDeltaX;
        *y = mRawMouseDeltaY;
        mRawMouseDeltaX = 0;
        mRawMouseDeltaY = 0;
        return;
    }
    if (mPrevMousePosValid) {
        POINT point{};
        GetCursorPos(&point);
        ScreenToClient(mWindow, &point);
        *x = point.x - mPrevMouseX;
        *y = point.y - mPrevMouseY;
        mPrevMouseX = point.x;
        mPrevMouseY = point.y;
        return;
    }
    *x = 0;
    *y = 0;
}

// Reading clears the sums, so a second read before new wheel messages gives zero.
void GfxWindowBackendDXGI::GetMouseWheel(float* x, float* y) {
    *x = mMouseWheelX;
    *y = mMouseWheelY;
    mMouseWheelX = 0.0f;
    mMouseWheelY = 0.0f;
}

bool GfxWindowBackendDXGI::GetMouseState(uint32_t btn) {
    return btn < 5 && mMouseButtons[btn];
}

void GfxWindowBackendDXGI::SetMouseCapture(bool capture) {
    if (capture) {
        mMouseCaptured = true;
        ApplyMouseCaptureClip();
        SetCursorVisibility(false);
        SetCapture(mWindow);
        // The old position is stale once the cursor is clipped. Forgetting it lets the release
        // take a new one, so the first delta afterwards doesn't jump.
        mPrevMousePosValid = false;
    } else {
        // Must be cleared before UpdateMousePrevPos, which does nothing while the mouse is
        // captured.
        mMouseCaptured = false;
        ClipCursor(nullptr);
        SetCursorVisibility(true);
        ReleaseCapture();
        UpdateMousePrevPos();
    }
}

bool GfxWindowBackendDXGI::IsMouseCaptured() {
    return mMouseCaptured;
}

void GfxWindowBackendDXGI::ApplyMouseCaptureClip() {
    // The right and bottom edges of a clip rectangle are exclusive. At position 100 with width
    // 640, left is 100 + 320 - 1 = 419 and right is 421, leaving columns 419 and 420.
    const LONG left = mPosX + static_cast<LONG>(mWidth / 2) - 1;
    const LONG top = mPosY + static_cast<LONG>(mHeight / 2) - 1;
    const RECT clip = {left, top, left + 2, top + 2};
    ClipCursor(&clip);
}

// Takes a starting point for GetMouseDelta only when none is held, so motion not yet read isn't
// lost.
void GfxWindowBackendDXGI::UpdateMousePrevPos() {
    if (mPrevMousePosValid || !mMouseInside || mMouseCaptured) {
        return;
    }
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(mWindow, &point);
    mPrevMousePosValid = true;
    mPrevMouseX = point.x;
    mPrevMouseY = point.y;
}

void GfxWindowBackendDXGI::GetDimensions(uint32_t* width, uint32_t* height, int32_t* posX, int32_t* posY) {
    *width = mWidth;
    *height = mHeight;
    *posX = mPosX;
    *posY = mPosY;
}

void GfxWindowBackendDXGI::SetDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) {
    mWidth = width;
    mHeight = height;
    mPosX = posX;
    mPosY = posY;
    // In fullscreen, or before the window exists, only the stored numbers change.
    if (mWindow == nullptr || mFullScreen) {
        return;
    }
    // The position and size describe the client area; AdjustWindowRect grows the rectangle
    // outwards by the frame that SetWindowPos expects.
    RECT rect = {posX, posY, posX + ClampToInt32(width), posY + ClampToInt32(height)};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(mWindow, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_FRAMECHANGED);
}

Vorn::WindowRect GfxWindowBackendDXGI::GetPrimaryMonitorRect() {
    EnumerateMonitors();
    for (const MonitorRecord& monitor : mMonitors) {
        if (monitor.Primary) {
            return {monitor.Rect.left, monitor.Rect.top, monitor.Rect.right, monitor.Rect.bottom};
        }
    }
    return {0, 0, 0, 0};
}

void GfxWindowBackendDXGI::HandleEvents() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            mIsRunning = false;
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Once SDL's event subsystem runs (the controllers start it), SDL's own
    // handlers catch SIGINT and SIGTERM and turn them into a quit event that
    // only an SDL window would read: this window reads it too.
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        // SDL_PeepEvents doesn't gather new events itself, so the pump has to run first.
        SDL_PumpEvents();
        SDL_Event quit;
        if (SDL_PeepEvents(&quit, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0) {
            SPDLOG_INFO("gfx_dxgi: a termination request closes the window");
            mIsRunning = false;
        }
    }
}

double GfxWindowBackendDXGI::GetTime() {
    return static_cast<double>(DxgiPacingClock::Now() - DxgiPacingClock::StartTicks()) /
           static_cast<double>(DxgiPacingClock::Frequency());
}

int32_t GfxWindowBackendDXGI::GetTargetFps() {
    return mTargetFps;
}

void GfxWindowBackendDXGI::SetTargetFps(int32_t fps) {
    if (fps < 1) {
        // Every pacing step divides by the rate.
        SPDLOG_WARN("gfx_dxgi: a target of {} frames per second is refused; it stays {}", fps, mTargetFps);
        return;
    }
    const int64_t old = mTargetFps;
    // Rescales the counter so that counter divided by rate, the target time, stays the same. From
    // 60 to 30 with a counter of 150: 30 * 2 + 30 * 30 / 60 = 75, and both are 2.5. Splitting off
    // the remainder avoids multiplying the whole counter by the rate, which could overflow.
    mPacingCounter = fps * (mPacingCounter / old) + fps * (mPacingCounter % old) / old;
    mTargetFps = fps;
}

void GfxWindowBackendDXGI::SetMaxFrameLatency(int32_t latency) {
    // A swap chain queues 1 to 16 frames; anything else makes the next
    // present's latency call fail.
    constexpr int32_t kMinLatency = 1;
    constexpr int32_t kMaxLatency = 16;
    // Clamping while still signed makes a negative request 1; cast first, it would become a huge
    // number and end up as 16.
    const int32_t clamped = std::clamp(latency, kMinLatency, kMaxLatency);
    if (clamped != latency) {
        SPDLOG_WARN("gfx_dxgi: a frame latency of {} is out of range ({}-{}); {} is used", latency, kMinLatency,
                    kMaxLatency, clamped);
    }
    mMaxFrameLatency = static_cast<uint32_t>(clamped);
}

const char* GfxWindowBackendDXGI::GetKeyName(int32_t scancode) {
    // Windows wants the scancode where a key message carries it, from bit 16 up, so this undoes
    // the shift in OnKeydown. The next call overwrites the returned text.
    GetKeyNameTextA(static_cast<LONG>(static_cast<uint32_t>(scancode) << 16), sDxgiKeyName, sizeof(sDxgiKeyName));
    return sDxgiKeyName;
}

bool GfxWindowBackendDXGI::CanDisableVsync() {
    return mTearingSupported;
}

bool GfxWindowBackendDXGI::IsRunning() {
    return mIsRunning;
}

void GfxWindowBackendDXGI::Destroy() {
    mPendingFrames.clear();
    mFrameStats.clear();
}

bool GfxWindowBackendDXGI::IsFullscreen() {
    return mFullScreen;
}

// The pointer is lent without an added reference, and is null until CreateSwapChain has succeeded.
IDXGISwapChain1* GfxWindowBackendDXGI::GetSwapChain() {
    return mSwapChain;
}

HWND GfxWindowBackendDXGI::GetWindowHandle() {
    return mWindow;
}

void GfxWindowBackendDXGI::OnKeydown(WPARAM, LPARAM lParam) {
    if (mOnKeyDown != nullptr) {
        // Nine bits are kept: the 8-bit scancode and the extended-key flag above it. Right Ctrl
        // arrives as 0x11D and left Ctrl as 0x1D; without the ninth bit they would be the same
        // key.
        mOnKeyDown(static_cast<int32_t>((lParam >> 16) & 0x1FF));
    }
}

void GfxWindowBackendDXGI::OnKeyup(WPARAM, LPARAM lParam) {
    if (mOnKeyUp != nullptr) {
        mOnKeyUp(static_cast<int32_t>((lParam >> 16) & 0x1FF));
    }
}

void GfxWindowBackendDXGI::OnMouseButtonDown(uint32_t btn) {
    // The index isn't checked here, so it must be 0 to 4. The state is set before the callback,
    // which can then already read it through GetMouseState.
    mMouseButtons[btn] = true;
    if (mOnMouseButtonDown != nullptr) {
        mOnMouseButtonDown(static_cast<int32_t>(btn));
    }
}

void GfxWindowBackendDXGI::OnMouseButtonUp(uint32_t btn) {
    mMouseButtons[btn] = false;
    if (mOnMouseButtonUp != nullptr) {
        mOnMouseButtonUp(static_cast<int32_t>(btn));
    }
}

void GfxWindowBackendDXGI::EnumerateMonitors() {
    std::vector<HMONITOR> handles;
    EnumDisplayMonitors(nullptr, nullptr, EnumerateMonitor, reinterpret_cast<LPARAM>(&handles));
    mMonitors.clear();
    for (HMONITOR handle : handles) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        // A monitor whose details can't be read is left out of the list.
        if (GetMonitorInfoA(handle, &info)) {
            mMonitors.push_back({handle, info.rcMonitor, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
        }
    }
}

bool GfxWindowBackendDXGI::ChooseMonitor(int32_t x, int32_t y, uint32_t width, uint32_t height,
                                         MonitorRecord& chosen) const {
    // Sums are 64-bit because adding an unsigned width to a negative 32-bit position would wrap. A
    // window at x = -800 with width 640 has its centre at -480, on a monitor left of the primary.
    const int64_t centreX = int64_t{x} + width / 2;
    const int64_t centreY = int64_t{y} + height / 2;
    for (const MonitorRecord& monitor : mMonitors) {
        // Right and bottom are exclusive, so a centre on the border of two adjoining monitors
        // belongs to just one.
        if (centreX >= monitor.Rect.left && centreX < monitor.Rect.right && centreY >= monitor.Rect.top &&
            centreY < monitor.Rect.bottom) {
            chosen = monitor;
            return true;
        }
    }
    // With the centre off every monitor, the largest overlap wins, and the first in the list on a
    // tie. A 640x480 window at 1800, 100 beside a lone 1920x1080 monitor has its centre at 2120,
    // but still overlaps it by 120 * 480 = 57600 pixels, so that monitor is chosen.
    const MonitorRecord* best = nullptr;
    int64_t bestArea = 0;
    for (const MonitorRecord& monitor : mMonitors) {
        const int64_t left = std::max<int64_t>(x, monitor.Rect.left);
        const int64_t top = std::max<int64_t>(y, monitor.Rect.top);
        const int64_t right = std::min<int64_t>(int64_t{x} + width, monitor.Rect.right);
        const int64_t bottom = std::min<int64_t>(int64_t{y} + height, monitor.Rect.bottom);
        const int64_t area = right > left && bottom > top ? (right - left) * (bottom - top) : 0;
        if (best == nullptr || area > bestArea) {
            best = &monitor;
            bestArea = area;
        }
    }
    if (best != nullptr && bestArea > 0) {
        chosen = *best;
        return true;
    }
    // False still fills in the result: the primary monitor, or an empty record with a null handle
    // when there is none.
    chosen = MonitorRecord{};
    for (const MonitorRecord& monitor : mMonitors) {
        if (monitor.Primary) {
            chosen = monitor;
        }
    }
    return false;
}

void GfxWindowBackendDXGI::FollowMonitor() {
    MonitorRecord chosen;
    // The return value isn't needed: a window off every monitor follows the primary one.
    ChooseMonitor(mPosX, mPosY, mWidth, mHeight, chosen);
    if (chosen.Handle != mCurrentMonitor.Handle) {
        mCurrentMonitor = chosen;
        ReadRefreshRate();
    }
}

void GfxWindowBackendDXGI::ReadRefreshRate() {
    if (mCurrentMonitor.Handle == nullptr) {
        return;
    }
    // The extended structure's size tells Windows to fill in the device name too, which the
    // display settings lookup needs. On any failure the previous rate stays, 60 at first.
    MONITORINFOEXA info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(mCurrentMonitor.Handle, &info)) {
        return;
    }
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
        return;
    }
    mRefreshRate = static_cast<double>(mode.dmDisplayFrequency);
}

void GfxWindowBackendDXGI::ToggleBorderlessWindowFullScreen(bool enable, bool callCallback) {
    // Repeating the current state must do nothing: entering twice would overwrite mWasMaximized
    // with the fullscreen window's own placement.
    if (enable == mFullScreen) {
        return;
    }
    if (enable) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        // Read before the style and size change, while it still describes the normal window.
        GetWindowPlacement(mWindow, &placement);
        mWasMaximized = placement.showCmd == SW_SHOWMAXIMIZED;
        SetWindowLongPtrW(mWindow, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
        const RECT& rect = mCurrentMonitor.Rect;
        mWidth = static_cast<uint32_t>(rect.right - rect.left);
        mHeight = static_cast<uint32_t>(rect.bottom - rect.top);
        // SWP_FRAMECHANGED makes Windows recalculate the frame; a new style alone doesn't take
        // effect on it.
        SetWindowPos(mWindow, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_FRAMECHANGED);
    } else {
        SetWindowLongPtrW(mWindow, GWL_STYLE, static_cast<LONG_PTR>(WS_VISIBLE | WS_OVERLAPPEDWINDOW));
        if (mWasMaximized) {
            SetWindowPos(mWindow, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
            ShowWindow(mWindow, SW_SHOWMAXIMIZED);
        } else {
            // The windowed size and position come from the configuration, not from mWidth and
            // mHeight, which entering fullscreen set to the monitor's size.
            const auto config = Vorn::ActiveConfig();
            const int32_t width = config ? config->GetInt("Window.Width", 640) : 640;
            const int32_t height = config ? config->GetInt("Window.Height", 480) : 480;
            int32_t posX = config ? config->GetInt("Window.PositionX", 100) : 100;
            int32_t posY = config ? config->GetInt("Window.PositionY", 100) : 100;
            MonitorRecord scratch;
            if (!ChooseMonitor(posX, posY, static_cast<uint32_t>(width), static_cast<uint32_t>(height), scratch)) {
                posX = 100;
                posY = 100;
            }
            RECT rect = {posX, posY, posX + width, posY + height};
            AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
            SetWindowPos(mWindow, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                         SWP_FRAMECHANGED);
            ShowWindow(mWindow, SW_RESTORE);
        }
    }
    // Set after the window calls, so messages sent during them still see the old state, and before
    // the callback, so IsFullscreen already gives the new one there.
    mFullScreen = enable;
    if (callCallback && mOnFullscreenChanged != nullptr) {
        mOnFullscreenChanged(enable);
    }
}

} // namespace Fast
