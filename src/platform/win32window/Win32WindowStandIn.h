#pragma once

// Control and inspection of the Win32 window stand-in (Window.h, Input.h,
// Timing.h), for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32window/Input.h"
#include "platform/win32window/Window.h"

namespace Platform::Win32WindowStandIn {

// Back to the defaults: real clock at 10 MHz, one 1920x1080 primary monitor
// at 60 Hz, cursor at (0, 0) shown and free, empty queue and records, no
// raw input or drops pending, high-resolution timers available, X windows
// for new windows. Windows and classes made before are forgotten (their X
// windows destroyed).
void Reset();

// Whether windows made from now on get an X window when a display is open.
// Without one a window sees only the messages a test posts: pointer and
// focus events from other clients of a shared display cannot reach it.
void UseHostWindows(bool use);

// The virtual clock: starts at `startNs` and moves only by reads (1 us each)
// and waits. With false, the real clock.
void UseVirtualClock(bool useVirtual, int64_t startNs = 0);
// Moves the virtual clock on.
void AdvanceClock(int64_t ns);
// Counter ticks per second (10 000 000 by default).
void SetCounterFrequency(int64_t ticksPerSecond);
// Whether CreateWaitableTimerExW accepts CREATE_WAITABLE_TIMER_HIGH_RESOLUTION.
void SetHighResolutionTimers(bool available);
// Timer waits made so far, and the relative due times set, in 100-ns units.
int TimerWaits();
std::vector<int64_t> TimerDueTimes();

struct Monitor {
    RECT rect;
    bool primary;
    uint32_t refreshHz;
};
// The monitors in enumeration order; each gets a new handle.
void SetMonitors(const std::vector<Monitor>& monitors);

// Queues a message as the system would post it.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends a message straight to the window's procedure.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Messages queued and not yet taken.
size_t QueuedMessages();

// A raw mouse record for the next WM_INPUT: posts WM_INPUT naming it.
void PostRawMouseInput(HWND window, int32_t dx, int32_t dy);
// A raw mouse record for GetRawInputBuffer.
void QueueBufferedRawMouse(int32_t dx, int32_t dy);
// A raw record that is not a mouse one (a keyboard record) for the buffer.
void QueueBufferedRawKeyboard();
// Buffers smaller than this fail with ERROR_INSUFFICIENT_BUFFER.
void SetRawInputBufferMinimum(uint32_t bytes);
// The next GetRawInputBuffer calls fail with this error (0: none), `times`
// times.
void FailRawInputBuffer(DWORD error, int times);
// The buffer sizes GetRawInputBuffer was called with, in order.
std::vector<uint32_t> RawInputBufferSizes();
// The devices registered last.
std::vector<RAWINPUTDEVICE> RegisteredRawInputDevices();

// Posts WM_DROPFILES with a drop handle holding these paths.
void PostDrop(HWND window, const std::vector<std::string>& paths);
// Drop handles not yet finished with DragFinish.
int LiveDrops();
bool AcceptsFiles(HWND window);

// Cursor state.
int CursorDisplayCount();
void SetCursor(int32_t x, int32_t y);
// The clip rectangle; false when the cursor is free.
bool CursorClip(RECT& rect);
HWND CaptureWindow();

struct WindowState {
    RECT windowRect; // outer rectangle, desktop coordinates
    RECT clientRect; // client area, desktop coordinates
    DWORD style;
    bool visible;
    bool maximized;
    std::wstring title;
    std::wstring className;
    unsigned long xWindow; // the X11 window, 0 without a display
};
bool GetWindowState(HWND window, WindowState& state);
// Every SetWindowPos call: the window rectangle asked for and the flags.
struct WindowMove {
    int x, y, cx, cy;
    UINT flags;
};
std::vector<WindowMove> WindowMoves();
// Every ShowWindow command, in order.
std::vector<int> ShowCommands();

} // namespace Platform::Win32WindowStandIn
