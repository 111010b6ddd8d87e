#pragma once

// The shared books of the Win32 window stand-in (private to this folder).
// Frame thread only, as the window calls are on Windows.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32window/Input.h"
#include "platform/win32window/Win32WindowStandIn.h"
#include "platform/win32window/Window.h"

namespace Platform::WindowStandIn {

struct WindowRecord {
    WNDPROC procedure = nullptr;
    std::wstring className;
    std::wstring title;
    RECT windowRect{};
    RECT restoredRect{};
    DWORD style = 0;
    LONG_PTR userData = 0;
    bool visible = false;
    bool maximized = false;
    bool acceptsFiles = false;
    unsigned long xWindow = 0;
};

struct DropRecord {
    std::vector<std::string> paths;
};

struct Books {
    std::map<std::wstring, WNDCLASSEXW> classes;
    std::map<HWND, std::unique_ptr<WindowRecord>> windows;
    std::deque<MSG> queue;

    std::vector<Win32WindowStandIn::Monitor> monitors;
    std::vector<std::unique_ptr<int>> monitorHandles; // a handle is the address of one of these

    int cursorCount = 0;
    POINT cursor{};
    bool clipped = false;
    RECT clip{};
    HWND capture = nullptr;

    std::map<HRAWINPUT, RAWINPUT> messageInputs;
    std::vector<RAWINPUT> bufferedInputs;
    uint32_t rawBufferMinimum = 0;
    DWORD rawFailure = 0;
    int rawFailures = 0;
    std::vector<uint32_t> rawBufferSizes;
    std::vector<RAWINPUTDEVICE> rawDevices;
    uintptr_t nextRawHandle = 1;

    std::map<HDROP, std::unique_ptr<DropRecord>> drops;

    std::vector<Win32WindowStandIn::WindowMove> moves;
    std::vector<int> showCommands;

    bool hostWindows = true; // windows get an X window when a display is open
};

Books& State();

// The client area of a window record, in desktop coordinates.
RECT ClientRect(const WindowRecord& window);
WindowRecord* LookUpWindow(HWND window);
// Moves the outer rectangle and sends WM_MOVE and WM_SIZE for what changed.
void PlaceWindow(HWND handle, const RECT& windowRect);
// The monitor record whose rectangle holds the window's centre (the first one
// otherwise); null when there is none.
const Win32WindowStandIn::Monitor* MonitorOf(const WindowRecord& window);

// The X11 side of a window (WindowX11.cpp); all do nothing without a display.
unsigned long CreateXWindow(const RECT& client, const std::wstring& title);
void DestroyXWindow(unsigned long xWindow);
void MoveXWindow(unsigned long xWindow, const RECT& client);
void ShowXWindow(unsigned long xWindow, bool show);
void TitleXWindow(unsigned long xWindow, const std::wstring& title);
// Turns the X events that arrived into queued messages.
void PumpXEvents();

std::string ToUtf8(const std::wstring& text);

} // namespace Platform::WindowStandIn
