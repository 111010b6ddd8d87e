#pragma once

// The host's own connection to the X server, and the guard that keeps an X
// error from ending the process. Only the X11 window calls of this folder use
// these; everything else goes through X11Windows.h.

#include <X11/Xlib.h>

namespace Platform {

// The process's connection, opened from $DISPLAY on first use and kept for the
// process's life. Null when there is no display; the open is tried only once.
// Main thread only.
Display* HostDisplay();

// Reads a window's attributes on the host display under a trap of its own.
// False when there is no display, the window is 0, or the window is gone.
bool HostWindowAttributes(Window window, XWindowAttributes& attributes);

// Catches the X errors that requests on the host display raise while the trap
// lives. Errors on other connections (SDL's) go on to the handler that was set
// before. Xlib's default handler would end the process on the first error.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to answer every request made so far and reports
    // whether any of them failed since the trap was set or last cleared.
    bool Failed();
    // Forgets the errors seen so far.
    void Clear();

private:
    Display* mDisplay;
    XErrorHandler mPrevious;
};

} // namespace Platform
