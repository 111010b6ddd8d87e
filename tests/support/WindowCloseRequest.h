#pragma once

// Header only: the programs that include it link X11 themselves.

#include <X11/Xlib.h>

// Asks an X window to close, as a window manager's close button does
// (WM_DELETE_WINDOW through WM_PROTOCOLS), and waits until the server has it.
inline void RequestWindowClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}
