#pragma once

// Top-level windows, titles, keys and focus on the host's own X connection:
// the stand-ins for EnumWindows, GetWindowThreadProcessId, IsWindowVisible,
// GetWindow(GW_OWNER), GetClientRect, SetWindowTextW, GetAsyncKeyState and
// GetForegroundWindow.
//
// Without a display every query reports nothing and every action fails. An X
// error raised by any call (a window that vanished, say) makes that call fail;
// it never ends the process. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// An X window id; 0 stands for none.
using NativeWindow = unsigned long;

// The application windows at the top of the window tree, bottom of the
// stacking order first. Under a reparenting window manager each is the
// client window inside its frame.
std::vector<NativeWindow> EnumTopLevelWindows();

// The process that made the window, from _NET_WM_PID; 0 when not set.
uint32_t WindowProcessId(NativeWindow window);

// True when the window and all its ancestors are mapped.
bool IsWindowVisible(NativeWindow window);

// The window this one is transient for; 0 when there is none. A window that
// is transient for the root window (SDL marks its windows so) has no owner.
NativeWindow WindowOwner(NativeWindow window);

// Size of the window's inside (the client area), without its border.
bool GetClientSize(NativeWindow window, int& width, int& height);

// Sets the window's title (_NET_WM_NAME and WM_NAME) from UTF-8 text.
bool SetWindowTitle(NativeWindow window, const std::string& utf8Title);

enum class Key { Control, F12 };

// True while the key is held on the server's keyboard (either Ctrl key for
// Control). X keeps no "pressed since the last query" state.
bool IsKeyDown(Key key);

// True when the window with the input focus, or one of its ancestors, was
// made by this process.
bool ForegroundWindowIsOwn();

} // namespace Platform
