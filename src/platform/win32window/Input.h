#pragma once

// Stand-in for the Win32 monitor, cursor, raw-input and file-drop calls. The
// monitors are a list tests set (one 1920x1080 primary monitor at 60 Hz by
// default); the cursor is a recorded position, display count, clip rectangle
// and capture; raw mouse records and dropped files are handed in by tests
// (Win32WindowStandIn.h) or, for drops, by nothing else.
//
// Stands in for: EnumDisplayMonitors, MONITORENUMPROC, GetMonitorInfoA,
// MONITORINFO, MONITORINFOEXA, MONITORINFOF_PRIMARY, EnumDisplaySettingsA,
// DEVMODEA, ENUM_CURRENT_SETTINGS, ShowCursor, SetCursorPos, GetCursorPos,
// ScreenToClient, ClipCursor, SetCapture, ReleaseCapture,
// RegisterRawInputDevices, GetRawInputData, GetRawInputBuffer, RAWINPUT*,
// RIDEV_INPUTSINK, RID_INPUT, RIM_TYPEMOUSE, IsWow64Process, DragAcceptFiles,
// DragQueryFileA, DragFinish.

#include "platform/win32window/WindowTypes.h"

namespace Platform {

// Monitors.
constexpr DWORD MONITORINFOF_PRIMARY = 0x1;
constexpr int CCHDEVICENAME = 32;
struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;
struct MONITORINFOEXA : MONITORINFO {
    CHAR szDevice[CCHDEVICENAME];
};
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, LPRECT, LPARAM);
// Calls back for every monitor, in list order, until the callback says FALSE.
BOOL EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data);
// Fills the record; the device name ("\\.\DISPLAY1", ...) when cbSize is
// that of MONITORINFOEXA. FALSE for a monitor that is gone.
BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);

// The fields of the display mode the callers read; the SDK's record has more.
struct DEVMODEA {
    WORD dmSize;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFF;
// The current mode of the named device; FALSE for an unknown name.
BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNumber, DEVMODEA* mode);

// Cursor.
// Adds 1 (TRUE) or -1 (FALSE) to the display count (0 at start), returns it.
int ShowCursor(BOOL show);
// Moves the cursor, kept inside the clip rectangle.
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(LPPOINT point);
// Desktop to client coordinates of the window.
BOOL ScreenToClient(HWND window, LPPOINT point);
// Null frees the cursor.
BOOL ClipCursor(const RECT* rect);
HWND SetCapture(HWND window);
BOOL ReleaseCapture();

// Raw input.
constexpr DWORD RIDEV_INPUTSINK = 0x00000100;
constexpr UINT RID_INPUT = 0x10000003;
constexpr DWORD RIM_TYPEMOUSE = 0;
struct RAWINPUTDEVICE {
    USHORT usUsagePage;
    USHORT usUsage;
    DWORD dwFlags;
    HWND hwndTarget;
};
using PCRAWINPUTDEVICE = const RAWINPUTDEVICE*;
struct RAWINPUTHEADER {
    DWORD dwType;
    DWORD dwSize;
    HANDLE hDevice;
    WPARAM wParam;
};
struct RAWMOUSE {
    USHORT usFlags;
    union {
        ULONG ulButtons;
        struct {
            USHORT usButtonFlags;
            USHORT usButtonData;
        };
    };
    ULONG ulRawButtons;
    LONG lLastX;
    LONG lLastY;
    ULONG ulExtraInformation;
};
struct RAWKEYBOARD {
    USHORT MakeCode;
    USHORT Flags;
    USHORT Reserved;
    USHORT VKey;
    UINT Message;
    ULONG ExtraInformation;
};
struct RAWHID {
    DWORD dwSizeHid;
    DWORD dwCount;
    BYTE bRawData[1];
};
struct RAWINPUT {
    RAWINPUTHEADER header;
    union {
        RAWMOUSE mouse;
        RAWKEYBOARD keyboard;
        RAWHID hid;
    } data;
};
using PRAWINPUT = RAWINPUT*;
static_assert(sizeof(RAWINPUTHEADER) == 24 && sizeof(RAWINPUT) == 48, "the x64 raw-input layout");

BOOL RegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT size);
// Copies the record a WM_INPUT message names; with data null only *size is
// set. (UINT)-1 when the buffer is too small or the handle unknown.
UINT GetRawInputData(HRAWINPUT input, UINT command, LPVOID data, UINT* size, UINT headerSize);
// Moves as many pending buffered records as fit into data, each at an
// 8-byte aligned offset, and returns their count (0 when none is pending).
// With data null: *size := the size of one record, 0. A buffer below one
// record (or below the minimum tests set) fails with (UINT)-1 and
// ERROR_INSUFFICIENT_BUFFER.
UINT GetRawInputBuffer(PRAWINPUT data, UINT* size, UINT headerSize);
BOOL IsWow64Process(HANDLE process, BOOL* wow64);

// File drops.
void DragAcceptFiles(HWND window, BOOL accept);
// index 0xFFFFFFFF: the number of files; buffer null: the length of file
// `index` without the NUL; otherwise copies at most size - 1 characters and
// a NUL, and returns the characters copied.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
void DragFinish(HDROP drop);

} // namespace Platform
