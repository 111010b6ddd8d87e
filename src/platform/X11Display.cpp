/*
 * Opens the host's own X connection and lets code catch X errors on it for a limited scope. Errors
 * arrive asynchronously through one process-wide handler, so the trap counts them in shared state
 * and calls XSync at each boundary.
 */
#include "platform/X11Display.h"

namespace QNZ {
namespace {

struct TrapState {
    Display* display = nullptr;
    XErrorHandler previous = nullptr;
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

} // namespace

Display* HostDisplay() {
    // A separate flag is needed because null is also the result of a failed open, which is not
    // retried.
    static bool tried = false;
    static Display* display = nullptr;
    if (!tried) {
        tried = true;
        display = XOpenDisplay(nullptr);
    }
    return display;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : mDisplay(display), mPrevious(nullptr) {
    // Requests queued before the trap belong to whoever made them.
    XSync(mDisplay, False);
    // Just the outermost trap installs the handler and resets the count; nested traps share both.
    if (gTrap.depth++ == 0) {
        gTrap.display = mDisplay;
        gTrap.errors = 0;
        gTrap.previous = XSetErrorHandler(OnXError);
    }
    mPrevious = gTrap.previous;
}

X11ErrorTrap::~X11ErrorTrap() {
    // Brings in errors from requests made inside the trap while its handler is still installed.
    XSync(mDisplay, False);
    if (--gTrap.depth == 0) {
        XSetErrorHandler(mPrevious);
        gTrap.display = nullptr;
        gTrap.previous = nullptr;
    }
}

bool X11ErrorTrap::Failed() {
    XSync(mDisplay, False);
    return gTrap.errors != 0;
}

void X11ErrorTrap::Clear() {
    XSync(mDisplay, False);
    gTrap.errors = 0;
}

} // namespace QNZ
