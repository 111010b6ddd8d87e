#include "platform/x11/X11ConnectionWatch.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

namespace Platform {
namespace {

std::atomic<bool> gConnectionLost{false};
std::atomic<bool> gWindowGone{false};
// The handler for protocol errors set before this one, when it is not Xlib's
// own; Xlib's own (which prints and ends the process) is called as it is.
XErrorHandler gPreviousErrorHandler = nullptr;
XErrorHandler gXlibErrorHandler = nullptr;
// The GLX extension's first error code on the watched connection; 0 unknown.
std::atomic<int> gGlxFirstError{0};

// GLX's codes, from its first error, for a drawable or window that is gone.
constexpr int kGlxBadDrawable = 2;
constexpr int kGlxBadCurrentDrawable = 11;
constexpr int kGlxBadWindow = 12;

// Whether the resource was made by this client: its id carries the
// connection's resource base (the display's third private field, its
// resource mask the fourth, as in Xlib's own layout).
bool OwnResource(Display* display, XID resource) {
    const auto* own = reinterpret_cast<_XPrivDisplay>(display);
    return resource != 0 && (resource & ~own->private4) == own->private3;
}

// A request that names a window or drawable of ours that another client
// destroyed (or whose client it killed) fails: the run's window is gone,
// which ends the run as a termination request does. Other errors go where
// they went before.
int MarkGoneOnError(Display* display, XErrorEvent* error) {
    const int glx = gGlxFirstError.load();
    const int code = error->error_code;
    const bool namesDrawable = code == BadWindow || code == BadDrawable ||
                               (glx > 0 && (code == glx + kGlxBadDrawable || code == glx + kGlxBadCurrentDrawable ||
                                            code == glx + kGlxBadWindow));
    if (namesDrawable && OwnResource(display, error->resourceid)) {
        gWindowGone.store(true);
        // Another deliverable's watch set before this one marks its own.
        if (gPreviousErrorHandler != nullptr) {
            gPreviousErrorHandler(display, error);
        }
        return 0;
    }
    if (gPreviousErrorHandler != nullptr) {
        return gPreviousErrorHandler(display, error);
    }
    return gXlibErrorHandler != nullptr ? gXlibErrorHandler(display, error) : 0;
}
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

// The sockets of the connections open in this process, -1 where none: a
// connection used rarely (SDL's second one sends only to wake its event
// loop) would break unseen until its next use, often the shutdown's.
constexpr int kMaxOpenConnections = 16;
std::atomic<int> gOpenSockets[kMaxOpenConnections] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

void NoteOpen(int socket) {
    for (std::atomic<int>& slot : gOpenSockets) {
        int none = -1;
        if (slot.compare_exchange_strong(none, socket)) {
            return;
        }
    }
}

void NoteClosed(int socket) {
    for (std::atomic<int>& slot : gOpenSockets) {
        int open = socket;
        slot.compare_exchange_strong(open, -1);
    }
}

// Whether the server has closed one of the open connections: a look at the
// socket that takes nothing from it (what waits there stays for Xlib).
bool AnOpenConnectionClosed() {
    for (const std::atomic<int>& slot : gOpenSockets) {
        const int socket = slot.load();
        if (socket < 0) {
            continue;
        }
        char byte = 0;
        const ssize_t got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0 || (got < 0 && (errno == ECONNRESET || errno == EPIPE))) {
            return true;
        }
    }
    return false;
}

} // namespace

} // namespace Platform

// Every connection this process opens, its toolkit's own included (SDL keeps
// a second one it does not expose), carries the exit handler that marks the
// loss and returns: Xlib takes a connection's exit handler before it calls
// the process-wide I/O error handler, so a handler set there would come too
// late for its connection. This definition stands before libX11's in the
// process's lookup order and opens the connection through it.
// Each one's socket is looked at whenever the loss is asked about.
extern "C" __attribute__((visibility("default"))) Display* XOpenDisplay(const char* name) {
    using Open = Display* (*)(const char*);
    static const Open openDisplay = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    Display* display = openDisplay != nullptr ? openDisplay(name) : nullptr;
    if (display != nullptr) {
        XSetIOErrorExitHandler(display, Platform::MarkLostOnExit, nullptr);
        Platform::NoteOpen(ConnectionNumber(display));
    }
    return display;
}

// A closed connection's socket is no longer looked at, before its number can
// be another's.
extern "C" __attribute__((visibility("default"))) int XCloseDisplay(Display* display) {
    using Close = int (*)(Display*);
    static const Close closeDisplay = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "XCloseDisplay"));
    if (display != nullptr) {
        Platform::NoteClosed(ConnectionNumber(display));
    }
    return closeDisplay != nullptr ? closeDisplay(display) : 0;
}

// A request that fails leaves XGetGeometry's answers as they were, and
// callers read them all the same: Mesa's software rasteriser takes the
// window's size from it as it draws, so a connection that broke in the middle
// of a frame gave it a size from whatever its stack held (an allocation past
// any bound, reads past its buffers). Every answer is set first, to an empty
// window at the origin, which is what a failed request tells.
extern "C" __attribute__((visibility("default"))) Status XGetGeometry(Display* display, Drawable drawable, Window* root,
                                                                      int* x, int* y, unsigned int* width,
                                                                      unsigned int* height, unsigned int* border,
                                                                      unsigned int* depth) {
    using Get =
        Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*, unsigned int*, unsigned int*);
    static const Get getGeometry = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "XGetGeometry"));
    if (root != nullptr) {
        *root = 0;
    }
    for (int* position : {x, y}) {
        if (position != nullptr) {
            *position = 0;
        }
    }
    for (unsigned int* size : {width, height, border, depth}) {
        if (size != nullptr) {
            *size = 0;
        }
    }
    return getGeometry != nullptr ? getGeometry(display, drawable, root, x, y, width, height, border, depth) : 0;
}

namespace Platform {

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

    const XErrorHandler currentError = XSetErrorHandler(nullptr);
    gXlibErrorHandler = XSetErrorHandler(currentError);
    const XErrorHandler previousError = XSetErrorHandler(MarkGoneOnError);
    gPreviousErrorHandler =
        previousError == gXlibErrorHandler || previousError == MarkGoneOnError ? nullptr : previousError;
}

void WatchDisplayConnection(Display* display) {
    WatchDisplayConnections();
    if (display != nullptr) {
        XSetIOErrorExitHandler(display, MarkLostOnExit, nullptr);
        int opcode = 0, firstEvent = 0, firstError = 0;
        if (XQueryExtension(display, "GLX", &opcode, &firstEvent, &firstError) && firstError > 0) {
            gGlxFirstError.store(firstError);
        }
    }
}

bool DisplayConnectionLost() {
    if (!gConnectionLost.load() && AnOpenConnectionClosed()) {
        gConnectionLost.store(true);
    }
    return gConnectionLost.load();
}

bool DisplayWindowGone() {
    return gWindowGone.load();
}

} // namespace Platform
