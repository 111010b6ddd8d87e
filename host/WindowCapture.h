#pragma once

// The game as the host sees it: the engines draw into a window of this
// process, which the host finds, captures, names, and watches for the debug
// hotkey. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/x11/X11Windows.h"

using GameWindow = Platform::NativeWindow;

// The game window: of the visible top-level windows of this process that no
// other window owns, the one with the largest client area (the first found
// wins a tie; an empty one is never taken). 0 when there is none.
GameWindow FindGameWindow();

// Captures the window's client area as a bottom-up 24-bit BGR bitmap, rows
// padded to 4 bytes, into `pixels` (resized to height × stride). False for a
// null, empty, hidden or vanished window.
bool CaptureWindow(GameWindow window, std::vector<uint8_t>& pixels, int& width, int& height);

// Writes a capture of the window as a new BMP file at `path`; it never
// replaces a file. When something (a file, a link) stands at `path`, the shot
// takes the first free numbered name beside it ("quit.bmp", then
// "quit-2.bmp" up to "quit-999.bmp"), made exclusively, and `written`, when
// given, names the file it took. False, without creating a file, when the
// capture fails or the new file cannot be written whole; files already there
// stay as they were. On failure `reason`, when given, says why. `cleared`,
// when given, receives the leftovers of interrupted shots of that name it
// removed.
bool WriteBmp(GameWindow window, const std::string& path, std::string* written = nullptr, std::string* reason = nullptr,
              std::vector<std::string>* cleared = nullptr);

// Sets the game window's title (UTF-8). False when there is no game window or
// the title cannot be set. The body of Host::UpdateWindowTitle.
bool SetGameWindowTitle(const std::string& title);

// True while both Ctrl and F12 are held and the window with the input focus
// belongs to this process. Host::Run switches on the iteration where this
// turns true.
bool SwitchHotkeyDown();
