/*
 * Answers questions about windows, keys and focus over the host's X connection, and sets window
 * titles. The public functions get the display from HostDisplay, directly or through
 * HostWindowAttributes, and return an empty, zero or false result when it is null. An X11ErrorTrap
 * covers the requests, and its Failed() has to be read before an answer is trusted, since a window
 * of another client can vanish between two calls. The helpers set no trap themselves, so they must
 * run under their caller's.
 */
#include "platform/x11/X11Windows.h"

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/x11/X11Display.h"

namespace Platform {
namespace {

Atom Intern(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// Asks for zero items, so the property's contents are never transferred: the server still reports
// the type, which stays None only when the property is absent.
bool HasProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count,
                                    &after, &data);
    // Xlib can allocate a buffer even for zero items, so it is freed whatever the result.
    if (data)
        XFree(data);
    return status == Success && type != None;
}

// Gives 0 when the property is missing or is not a single 32-bit CARDINAL.
uint32_t ReadPid(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    uint32_t pid = 0;
    if (XGetWindowProperty(display, window, Intern(display, "_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1 && data) {
        // Xlib hands 32-bit items out as longs.
        pid = static_cast<uint32_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data)
        XFree(data);
    return pid;
}

// A window manager puts each application window into a frame of its own; the
// application's window is the one marked with WM_STATE or _NET_WM_PID.
Window ClientOf(Display* display, Window window, int depth) {
    Atom wmState = Intern(display, "WM_STATE");
    Atom pid = Intern(display, "_NET_WM_PID");
    if (HasProperty(display, window, pid) || HasProperty(display, window, wmState))
        return window;
    // Tested after the window itself, so a depth of 2 covers the window, its children and its
    // grandchildren.
    if (depth == 0)
        return None;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        // Depth first, stopping at the first marked window.
        for (unsigned int i = 0; i < count && found == None; ++i) {
            found = ClientOf(display, children[i], depth - 1);
        }
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

// The list follows XQueryTree's stacking order, bottom-most window first.
std::vector<NativeWindow> EnumTopLevelWindows() {
    std::vector<NativeWindow> windows;
    Display* display = HostDisplay();
    if (!display)
        return windows;
    X11ErrorTrap trap(display);
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return windows;
    }
    for (unsigned int i = 0; i < count; ++i) {
        // Cleared for each child, or one vanished window would drop all those after it.
        trap.Clear();
        Window client = ClientOf(display, children[i], 2);
        // A window that vanished while we looked is simply not listed.
        if (!trap.Failed())
            windows.push_back(client != None ? client : children[i]);
    }
    if (children)
        XFree(children);
    return windows;
}

uint32_t WindowProcessId(NativeWindow window) {
    Display* display = HostDisplay();
    if (!display || window == 0)
        return 0;
    X11ErrorTrap trap(display);
    uint32_t pid = ReadPid(display, window);
    return trap.Failed() ? 0 : pid;
}

// IsViewable needs every ancestor mapped too; a window merely covered by others still counts.
bool IsWindowVisible(NativeWindow window) {
    XWindowAttributes attributes{};
    return HostWindowAttributes(window, attributes) && attributes.map_state == IsViewable;
}

NativeWindow WindowOwner(NativeWindow window) {
    Display* display = HostDisplay();
    if (!display || window == 0)
        return 0;
    X11ErrorTrap trap(display);
    Window owner = None;
    if (!XGetTransientForHint(display, window, &owner) || trap.Failed())
        return 0;
    // A hint that names the root window points at no particular owner, so it counts as none.
    if (owner == DefaultRootWindow(display))
        return 0;
    return owner;
}

bool GetClientSize(NativeWindow window, int& width, int& height) {
    width = height = 0;
    XWindowAttributes attributes{};
    if (!HostWindowAttributes(window, attributes))
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool SetWindowTitle(NativeWindow window, const std::string& utf8Title) {
    Display* display = HostDisplay();
    if (!display || window == 0)
        return false;
    X11ErrorTrap trap(display);
    Atom utf8 = Intern(display, "UTF8_STRING");
    auto bytes = reinterpret_cast<const unsigned char*>(utf8Title.data());
    int length = static_cast<int>(utf8Title.size());
    // Neither change has a reply; a failure shows only once Failed() below has waited for the
    // server. The length is passed explicitly, so an empty title is stored as an empty property.
    XChangeProperty(display, window, Intern(display, "_NET_WM_NAME"), utf8, 8, PropModeReplace, bytes, length);
    XChangeProperty(display, window, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
    return !trap.Failed();
}

bool IsKeyDown(Key key) {
    Display* display = HostDisplay();
    if (!display)
        return false;
    X11ErrorTrap trap(display);
    // One bit per keycode, 256 in all: keycode 37 is bit 5 of byte 4.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    if (trap.Failed())
        return false;
    auto held = [&](KeySym symbol) {
        KeyCode code = XKeysymToKeycode(display, symbol);
        // Keycode 0 means that no key on this keyboard produces the symbol.
        return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
    };
    switch (key) {
    case Key::Control:
        return held(XK_Control_L) || held(XK_Control_R);
    case Key::F12:
        return held(XK_F12);
    }
    return false;
}

bool ForegroundWindowIsOwn() {
    Display* display = HostDisplay();
    if (!display)
        return false;
    X11ErrorTrap trap(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (trap.Failed())
        return false;
    const Window root = DefaultRootWindow(display);
    // None and PointerRoot are special values, not windows that can be queried.
    if (focus == None || focus == PointerRoot || focus == root)
        return false;
    const auto self = static_cast<uint32_t>(getpid());
    // The focus may sit on a child of the application window.
    for (Window window = focus; window != None && window != root;) {
        if (ReadPid(display, window) == self)
            return !trap.Failed();
        Window* children = nullptr;
        unsigned int count = 0;
        Window parent = None, top = None;
        // Leaving the loop on an error still ends in false, because the trap is not cleared before
        // the final check.
        if (!XQueryTree(display, window, &top, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        // Climbs one level at a time, ending at the root at the latest.
        window = parent;
    }
    // Or a window manager gave it to the frame around the application window.
    Window client = ClientOf(display, focus, 2);
    return client != None && ReadPid(display, client) == self && !trap.Failed();
}

} // namespace Platform
