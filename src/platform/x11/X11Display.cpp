#include "platform/x11/X11Display.h"

#include "platform/x11/X11ConnectionWatch.h"

namespace Platform {
namespace {

struct TrapState {
    Display* display = nullptr;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previousIo = nullptr;
    int errors = 0;
    int depth = 0;
};
TrapState gTrap;

int OnXError(Display* display, XErrorEvent* event) {
    if (display == gTrap.display) {
        ++gTrap.errors;
        return 0;
    }
    return gTrap.previous ? gTrap.previous(display, event) : 0;
}

// Xlib's default handler would end the process here; the connection's exit
// handler, which runs next, marks the loss.
int OnIoError(Display*) {
    return 0;
}

// Waits for the server to finish every request sent so far, so that their
// errors have reached the handler. When the last request sent has already
// been answered (a reply-bearing request usually ends a call), every earlier
// one has been handled too and the round trip is skipped.
void SyncOutstanding(Display* display) {
    if (LastKnownRequestProcessed(display) != NextRequest(display) - 1)
        XSync(display, False);
}

} // namespace

Display* HostDisplay() {
    static bool tried = false;
    static Display* display = nullptr;
    if (!tried) {
        tried = true;
        display = XOpenDisplay(nullptr);
        WatchDisplayConnection(display);
    }
    // A broken connection stays unused: the run is ending.
    return DisplayConnectionLost() ? nullptr : display;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : mDisplay(display), mPrevious(nullptr) {
    if (gTrap.depth++ == 0) {
        gTrap.display = mDisplay;
        gTrap.previous = XSetErrorHandler(OnXError);
        gTrap.previousIo = XSetIOErrorHandler(OnIoError);
    }
    mPrevious = gTrap.previous;
    // Errors of requests made before the trap are not the caller's to see.
    SyncOutstanding(mDisplay);
    gTrap.errors = 0;
}

X11ErrorTrap::~X11ErrorTrap() {
    SyncOutstanding(mDisplay);
    if (--gTrap.depth == 0) {
        XSetErrorHandler(mPrevious);
        XSetIOErrorHandler(gTrap.previousIo);
        gTrap.previousIo = nullptr;
        gTrap.display = nullptr;
        gTrap.previous = nullptr;
    }
}

bool X11ErrorTrap::Failed() {
    SyncOutstanding(mDisplay);
    return gTrap.errors != 0;
}

void X11ErrorTrap::Clear() {
    SyncOutstanding(mDisplay);
    gTrap.errors = 0;
}

bool HostWindowAttributes(Window window, XWindowAttributes& attributes) {
    Display* display = HostDisplay();
    if (!display || window == 0)
        return false;
    X11ErrorTrap trap(display);
    return XGetWindowAttributes(display, window, &attributes) && !trap.Failed();
}

} // namespace Platform
