#include "platform/x11/X11ConnectionWatch.h"

#include <X11/Xlib.h>

#include <atomic>

namespace Platform {
namespace {

std::atomic<bool> gLost{false};
// The handler that was set before this one, when it is not Xlib's own.
XIOErrorHandler gPrevious = nullptr;
bool gInstalled = false;

// Runs inside Xlib, which has just found the connection broken: only marks.
int OnIoError(Display* display) {
    gLost.store(true);
    if (gPrevious != nullptr) {
        gPrevious(display);
    }
    return 0;
}

// Xlib calls this after the I/O error handler; when it returns, Xlib returns
// to its caller with the connection marked unusable.
void OnConnectionExit(Display*, void*) {
    gLost.store(true);
}

} // namespace

void WatchDisplayConnections() {
    if (gInstalled) {
        return;
    }
    gInstalled = true;
    // Setting no handler puts Xlib's own in place and returns the current one;
    // setting that back returns Xlib's own, which is never to be called.
    const XIOErrorHandler current = XSetIOErrorHandler(nullptr);
    const XIOErrorHandler xlibOwn = XSetIOErrorHandler(current);
    const XIOErrorHandler previous = XSetIOErrorHandler(OnIoError);
    gPrevious = previous == xlibOwn || previous == OnIoError ? nullptr : previous;
}

void WatchDisplayConnection(Display* display) {
    WatchDisplayConnections();
    if (display != nullptr) {
        XSetIOErrorExitHandler(display, OnConnectionExit, nullptr);
    }
}

bool DisplayConnectionLost() {
    return gLost.load();
}

} // namespace Platform
