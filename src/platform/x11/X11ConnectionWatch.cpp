#include "platform/x11/X11ConnectionWatch.h"

#include <X11/Xlib.h>

#include <atomic>

namespace Platform {
namespace {

std::atomic<bool> gConnectionLost{false};
// The handler that was set before this one, when it is not Xlib's own.
XIOErrorHandler gPreviousIoHandler = nullptr;
bool gWatching = false;

// Runs inside Xlib, which has just found the connection broken: only marks.
int MarkLostOnIoError(Display* display) {
    gConnectionLost.store(true);
    if (gPreviousIoHandler != nullptr) {
        gPreviousIoHandler(display);
    }
    return 0;
}

// Xlib calls this after the I/O error handler; when it returns, Xlib returns
// to its caller with the connection marked unusable.
void MarkLostOnExit(Display*, void*) {
    gConnectionLost.store(true);
}

} // namespace

void WatchDisplayConnections() {
    if (gWatching) {
        return;
    }
    gWatching = true;
    // Setting no handler puts Xlib's own in place and returns the current one;
    // setting that back returns Xlib's own, which is never to be called.
    const XIOErrorHandler current = XSetIOErrorHandler(nullptr);
    const XIOErrorHandler xlibOwn = XSetIOErrorHandler(current);
    const XIOErrorHandler previous = XSetIOErrorHandler(MarkLostOnIoError);
    gPreviousIoHandler = previous == xlibOwn || previous == MarkLostOnIoError ? nullptr : previous;
}

void WatchDisplayConnection(Display* display) {
    WatchDisplayConnections();
    if (display != nullptr) {
        XSetIOErrorExitHandler(display, MarkLostOnExit, nullptr);
    }
}

bool DisplayConnectionLost() {
    return gConnectionLost.load();
}

} // namespace Platform
