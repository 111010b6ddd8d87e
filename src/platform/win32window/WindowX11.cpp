// The X11 side of the stand-in's windows: each window is also a bare X11
// window on the host's display, so that what looks for the game's window
// there (the host's window search, title and capture) finds it, and its X
// events come back as the messages Windows would post.

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/win32window/WindowBooks.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Windows.h"

namespace Platform::WindowStandIn {
namespace {

// StructureNotifyMask brings the ConfigureNotify events that report resizes. ClientMessage needs
// no bit here, since X delivers it regardless of the mask.
constexpr long kEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            LeaveWindowMask | FocusChangeMask | StructureNotifyMask;

Atom DeleteWindowAtom(::Display* display) {
    return XInternAtom(display, "WM_DELETE_WINDOW", False);
}

// Searches the books by X window id. The result is null when no record has the id, as for an event
// still queued after its window has left the books.
HWND HandleOf(::Window xWindow) {
    for (const auto& [handle, window] : State().windows) {
        if (window->xWindow == xWindow) {
            return handle;
        }
    }
    return nullptr;
}

// Packs two values as an lParam, low word first. The masks keep a negative low value from spilling
// into the high word: (-5, 300) gives 0x012CFFFB, and the receiver must sign-extend each half.
LPARAM Words(int32_t low, int32_t high) {
    return static_cast<LPARAM>((static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16));
}

// The set-1 scan code of an X key code (evdev code + 8), 0x100 marking the
// extended keys; 0 for keys without one.
uint32_t ScanCodeOf(unsigned int keycode) {
    // Key codes below 8 become 0 instead of wrapping round to a huge unsigned number. Key code 38
    // gives 30, which is 0x1E, the A key.
    const unsigned int evdev = keycode >= 8 ? keycode - 8 : 0;
    if (evdev >= 1 && evdev <= 88) {
        return evdev; // Esc to F12 share their numbers with set 1
    }
    switch (evdev) {
    case 96:
        return 0x11C; // keypad Enter
    case 97:
        return 0x11D; // right Ctrl
    case 98:
        return 0x135; // keypad /
    case 100:
        return 0x138; // right Alt
    case 102:
        return 0x147; // Home
    case 103:
        return 0x148; // Up
    case 104:
        return 0x149; // Page Up
    case 105:
        return 0x14B; // Left
    case 106:
        return 0x14D; // Right
    case 107:
        return 0x14F; // End
    case 108:
        return 0x150; // Down
    case 109:
        return 0x151; // Page Down
    case 110:
        return 0x152; // Insert
    case 111:
        return 0x153; // Delete
    default:
        return 0;
    }
}

// Buttons 1 to 3 and 8 to 9 post a down and an up message with client coordinates; 4 to 7 are
// wheel turns and post on the press alone.
void PostButton(HWND handle, const XButtonEvent& event, bool down) {
    const LPARAM position = Words(event.x, event.y);
    switch (event.button) {
    case Button1:
        PostMessageW(handle, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, position);
        break;
    case Button2:
        PostMessageW(handle, down ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0, position);
        break;
    case Button3:
        PostMessageW(handle, down ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, position);
        break;
    case Button4:
    case Button5:
    case 6:
    case 7:
        // X sends a release after each wheel press too; posting both would count every notch
        // twice.
        if (down) {
            // One notch of 120 per click; X reports wheel turns as presses.
            const int32_t delta = (event.button == Button4 || event.button == 7) ? 120 : -120;
            // Buttons 4 and 5 are the vertical wheel, 6 and 7 the horizontal one.
            const UINT message = event.button <= Button5 ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
            // The delta goes in the high word as 16-bit two's complement: -120 becomes 0xFF88 and
            // wParam 0xFF880000. Wheel messages carry desktop coordinates, hence x_root and
            // y_root.
            PostMessageW(handle, message, static_cast<WPARAM>(static_cast<uint32_t>(delta & 0xFFFF) << 16),
                         Words(event.x_root, event.y_root));
        }
        break;
    case 8:
    case 9:
        // Button 8 becomes 1 and button 9 becomes 2 in the high word, the numbers Windows gives
        // its two extra buttons.
        PostMessageW(handle, down ? WM_XBUTTONDOWN : WM_XBUTTONUP,
                     static_cast<WPARAM>(static_cast<uint32_t>(event.button - 7) << 16), position);
        break;
    default:
        break;
    }
}

void Translate(const XEvent& event) {
    HWND handle = HandleOf(event.xany.window);
    WindowRecord* window = LookUpWindow(handle);
    // Events can outlive their window's record, so an unknown one is dropped before anything below
    // uses the record.
    if (window == nullptr) {
        return;
    }
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        const uint32_t code = ScanCodeOf(event.xkey.keycode);
        if (code == 0) {
            break;
        }
        // Repeat count 1 in the low word, scan code in bits 16 to 23, extended flag in bit 24. The
        // Right key (0x14D) gives 0x014D0001.
        LPARAM lParam = 1 | static_cast<LPARAM>((code & 0xFF) << 16) | static_cast<LPARAM>((code >> 8) << 24);
        if (event.type == KeyRelease) {
            // Bits 30 and 31 say that the key was down before and is now being released. The
            // unsigned literal keeps the upper half of the 64-bit lParam zero.
            lParam |= static_cast<LPARAM>(0xC0000000u);
        }
        // wParam is 0 because no virtual-key code is worked out; a receiver has to identify the
        // key from the scan code in lParam.
        PostMessageW(handle, event.type == KeyPress ? WM_KEYDOWN : WM_KEYUP, 0, lParam);
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        PostButton(handle, event.xbutton, event.type == ButtonPress);
        break;
    case MotionNotify:
        // The books keep the cursor in desktop coordinates, while the message carries the position
        // inside the window.
        State().cursor = {event.xmotion.x_root, event.xmotion.y_root};
        PostMessageW(handle, WM_MOUSEMOVE, 0, Words(event.xmotion.x, event.xmotion.y));
        break;
    case LeaveNotify:
        PostMessageW(handle, WM_MOUSELEAVE, 0, 0);
        break;
    case FocusIn:
        // Activation comes before focus here, and FocusOut mirrors the order, so focus is held
        // only while the application counts as active.
        PostMessageW(handle, WM_ACTIVATEAPP, TRUE, 0);
        PostMessageW(handle, WM_SETFOCUS, 0, 0);
        break;
    case FocusOut:
        PostMessageW(handle, WM_KILLFOCUS, 0, 0);
        PostMessageW(handle, WM_ACTIVATEAPP, FALSE, 0);
        break;
    case ConfigureNotify: {
        // Only a change made outside the stand-in (a window manager, a user)
        // is news: the stand-in's own moves have sent their messages. The
        // size is read afresh, since the event may be an older move's.
        XWindowAttributes attributes{};
        if (!HostWindowAttributes(event.xany.window, attributes)) {
            break;
        }
        const RECT client = ClientRect(*window);
        if (attributes.width != client.right - client.left || attributes.height != client.bottom - client.top) {
            RECT outer = window->windowRect;
            // Keeps the top-left corner and the frame, and swaps the old client width for the new.
            // With left 100, right 916 and an 800-pixel client, a new width of 1000 gives right
            // 1116: 1016 outer, still 16 of frame.
            outer.right = outer.left + (outer.right - outer.left) - (client.right - client.left) + attributes.width;
            outer.bottom = outer.top + (outer.bottom - outer.top) - (client.bottom - client.top) + attributes.height;
            // Stored at once so that further ConfigureNotify events for the same size compare
            // equal and post no second WM_SIZE.
            window->windowRect = outer;
            PostMessageW(handle, WM_SIZE, 0, Words(attributes.width, attributes.height));
        }
        break;
    }
    case ClientMessage:
        // The first data word names the window manager's request. Nothing is destroyed here:
        // WM_CLOSE leaves the decision to the window procedure.
        if (static_cast<Atom>(event.xclient.data.l[0]) == DeleteWindowAtom(event.xany.display)) {
            PostMessageW(handle, WM_CLOSE, 0, 0);
        }
        break;
    default:
        break;
    }
}

} // namespace

// Returns the id of a window that is not yet mapped, or 0 on failure, the value the functions
// below take as no X window.
unsigned long CreateXWindow(const RECT& client, const std::wstring& title) {
    ::Display* display = HostDisplay();
    if (display == nullptr) {
        return 0;
    }
    // Set up before the first request, because Xlib's default error handler ends the process.
    X11ErrorTrap trap(display);
    const int screen = DefaultScreen(display);
    // X rejects a width or height of 0 with BadValue, so an empty client area still gets one pixel
    // each way.
    const ::Window window = XCreateSimpleWindow(display, RootWindow(display, screen), client.left, client.top,
                                                static_cast<unsigned>(std::max<LONG>(1, client.right - client.left)),
                                                static_cast<unsigned>(std::max<LONG>(1, client.bottom - client.top)), 0,
                                                BlackPixel(display, screen), BlackPixel(display, screen));
    if (trap.Failed() || window == None) {
        return 0;
    }
    XSelectInput(display, window, kEventMask);
    Atom deleteWindow = DeleteWindowAtom(display);
    // With this protocol registered, a window manager's close button sends a ClientMessage;
    // without it, the manager may cut the whole X connection.
    XSetWMProtocols(display, window, &deleteWindow, 1);
    // Xlib reads format 32 property data as an array of longs, which are 8 bytes on 64-bit Linux,
    // so the pid is widened before its address is passed.
    const auto pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // Without a window manager the position asked for is the one X keeps.
    XSizeHints hints{};
    hints.flags = PPosition | PSize;
    hints.x = client.left;
    hints.y = client.top;
    hints.width = client.right - client.left;
    hints.height = client.bottom - client.top;
    XSetWMNormalHints(display, window, &hints);
    SetWindowTitle(window, ToUtf8(title));
    XFlush(display);
    return trap.Failed() ? 0 : window;
}

void DestroyXWindow(unsigned long xWindow) {
    ::Display* display = HostDisplay();
    if (display == nullptr || xWindow == 0) {
        return;
    }
    X11ErrorTrap trap(display);
    XDestroyWindow(display, xWindow);
    // Xlib buffers requests; the flush sends this one now rather than at some later call.
    XFlush(display);
}

// The move comes back as a ConfigureNotify. Translate posts nothing for it provided the record's
// windowRect already holds the new size, so update the record before events are pumped.
void MoveXWindow(unsigned long xWindow, const RECT& client) {
    ::Display* display = HostDisplay();
    if (display == nullptr || xWindow == 0) {
        return;
    }
    X11ErrorTrap trap(display);
    XMoveResizeWindow(display, xWindow, client.left, client.top,
                      static_cast<unsigned>(std::max<LONG>(1, client.right - client.left)),
                      static_cast<unsigned>(std::max<LONG>(1, client.bottom - client.top)));
    XFlush(display);
}

void ShowXWindow(unsigned long xWindow, bool show) {
    ::Display* display = HostDisplay();
    if (display == nullptr || xWindow == 0) {
        return;
    }
    X11ErrorTrap trap(display);
    if (show) {
        XMapRaised(display, xWindow);
    } else {
        XUnmapWindow(display, xWindow);
    }
    XFlush(display);
}

// Needs no display check of its own: a nonzero id exists only if a display was open when the
// window was made.
void TitleXWindow(unsigned long xWindow, const std::wstring& title) {
    if (xWindow != 0) {
        SetWindowTitle(xWindow, ToUtf8(title));
    }
}

void PumpXEvents() {
    ::Display* display = HostDisplay();
    if (display == nullptr || State().windows.empty()) {
        return;
    }
    // Covers the whole loop, since translating an event can query a window that no longer exists
    // on the server.
    X11ErrorTrap trap(display);
    // XNextEvent blocks on an empty queue, so each read is preceded by XPending, which also
    // flushes buffered requests. Translate only posts, so the loop drains the X events without
    // running a window procedure in between.
    while (XPending(display) > 0) {
        XEvent event{};
        XNextEvent(display, &event);
        Translate(event);
    }
}

} // namespace Platform::WindowStandIn
