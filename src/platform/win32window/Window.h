#pragma once

// Stand-in for the Win32 window calls: window classes, windows with their
// window procedure and user data, the thread's message queue, placement and
// the frame metrics of an overlapped window. A window is a record in this
// process; with a display (HostDisplay) it is also a bare X11 window, made,
// moved, shown and titled with it, whose X events (keys, buttons, wheel,
// motion, focus, close, outside resizes) arrive as the messages Windows would
// post. WM_CREATE, WM_MOVE and WM_SIZE are sent to the procedure directly,
// as Windows sends them; everything else goes through the queue. The frame
// of an overlapped window is 8 pixels on the sides and bottom and 31 at the
// top (Windows 10 at 96 dpi).
//
// Stands in for: RegisterClassExW, CreateWindowExW, DestroyWindow,
// DefWindowProcW, DefWindowProcA, CallWindowProcA, GetWindowLongPtrW,
// GetWindowLongPtrA, SetWindowLongPtrW, SetWindowLongPtrA, PeekMessageW,
// TranslateMessage, DispatchMessageA, PostMessageW, AdjustWindowRect,
// SetWindowPos, ShowWindow, UpdateWindow, GetWindowPlacement, GetClientRect,
// GetModuleHandleW, LoadCursorW, LoadIconW, GetStockObject,
// EnumResourceNamesW, MAKEINTRESOURCEW, GetKeyNameTextA, MultiByteToWideChar,
// VerifyVersionInfoW, VerSetConditionMask, GetLastError.

#include "platform/win32window/WindowTypes.h"

namespace Platform {

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
// Sends WM_CREATE (lParam: a CREATESTRUCTW holding `param`), then WM_SIZE and
// WM_MOVE with the client geometry. Null when the class is not registered.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
// 0 for every message (the stand-in has no default actions).
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
// GWL_STYLE changes the frame (seen once SWP_FRAMECHANGED moves the window);
// returns the previous value.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
// The ANSI forms behave as the wide ones: the stand-in has no text in them.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
// Calls the procedure with the message; 0 when there is none.
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Reads the X events that arrived, then takes the oldest queued message.
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* message);
// Calls the procedure of the message's window.
LRESULT DispatchMessageA(const MSG* message);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Grows a client rectangle by the frame of a window of that style.
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
// Moves and sizes the outer window; sends WM_MOVE and WM_SIZE when the
// client area moved or changed size.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// SW_SHOWMAXIMIZED fills the monitor the window is on (client area = the
// monitor less the frame); SW_RESTORE brings the size before back.
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
// showCmd is SW_SHOWMAXIMIZED while maximized, else SW_SHOWNORMAL.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL GetClientRect(HWND window, LPRECT rect);

HINSTANCE GetModuleHandleW(LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HGDIOBJ GetStockObject(int object);
using ENUMRESNAMEPROCW = BOOL (*)(HMODULE, LPCWSTR, LPWSTR, LONG_PTR);
// The program has no resources: nothing is enumerated, FALSE.
BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW callback, LONG_PTR param);
inline LPWSTR MAKEINTRESOURCEW(WORD id) {
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(id));
}

// The name of the key whose set-1 scan code (bit 24: extended) is in bits
// 16 to 24 of lParam, as the English keyboard layout names it; 0 characters
// for an unknown key.
int GetKeyNameTextA(LONG lParam, LPSTR buffer, int size);

constexpr UINT CP_UTF8 = 65001;
// UTF-8 to wide characters (one per code point here); with size 0 only the
// count is returned. A length of -1 includes the terminating NUL.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int size);

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    wchar_t szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
constexpr DWORD VER_MINORVERSION = 0x0000001;
constexpr DWORD VER_MAJORVERSION = 0x0000002;
constexpr BYTE VER_GREATER_EQUAL = 3;
ULONGLONG VerSetConditionMask(ULONGLONG mask, DWORD typeBit, BYTE condition);
// The stand-in is Windows 10 (10.0).
BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask);

// The error of the calling thread's last failed call.
DWORD GetLastError();
void SetLastError(DWORD error);
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;

} // namespace Platform
