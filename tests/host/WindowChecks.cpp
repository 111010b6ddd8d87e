/*
 * Checks shots and windows from outside the code that makes them: it parses BMP files by itself
 * and acts as a separate client on a private X server. For a file, ShotDiffers leads from ReadBmp
 * through QuadrantCentres to CompareQuadrants, and an empty string means no difference.
 * PrivateDisplay owns the server and one connection to it. When that connection could not be
 * opened, its methods return an empty, zero or false result, or do nothing.
 */
#include "WindowChecks.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/PrivateXvfb.h"

extern char** environ;

// The order is top-left, top-right, bottom-left, bottom-right, as in QuadrantCentres and kNames.
// The two sets differ in every quadrant, so a shot of the wrong window cannot pass for the right
// one.
const Quadrants kKelvColours = {{{230, 20, 20}, {20, 200, 40}, {30, 40, 220}, {240, 220, 30}}};
const Quadrants kDorrColours = {{{20, 200, 220}, {220, 30, 200}, {240, 240, 240}, {250, 130, 20}}};

namespace {

// Little-endian, with no range check: ReadBmp looks at the size first.
uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

uint16_t U16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

Display* AsDisplay(void* display) {
    return static_cast<Display*>(display);
}

// Xlib's default handler ends the process on an error. With this one the failed call returns, and
// its caller sees the failure in the result.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

Rgb Bmp::At(int x, int y) const {
    // Rounds the row up to a multiple of 4: for width 101, (303 + 3) & ~3 is 304. Rows are stored
    // from the bottom up and pixels as blue, green, red, hence the reversed row and indices. Call
    // it only on a valid Bmp with a point inside it.
    const size_t stride = (static_cast<size_t>(mWidth) * 3 + 3) & ~size_t{3};
    const size_t at = stride * static_cast<size_t>(mHeight - 1 - y) + static_cast<size_t>(x) * 3;
    return {mPixels[at + 2], mPixels[at + 1], mPixels[at]};
}

Bmp ReadBmp(const std::string& path) {
    Bmp bmp;
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 54 bytes are the two headers, so every field read below lies inside the data. A file that
    // cannot be opened gives no bytes and ends here too.
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) {
        bmp.mError = path + ": no BMP (" + std::to_string(bytes.size()) + " bytes)";
        return bmp;
    }
    bmp.mFileSize = U32(bytes, 2);
    bmp.mWidth = static_cast<int>(U32(bytes, 18));
    bmp.mHeight = static_cast<int>(U32(bytes, 22));
    // A negative width or height wraps in unsigned arithmetic here, but the layout check rejects
    // it before the stride is used. That also refuses top-down files, whose height is negative.
    const size_t stride = (static_cast<size_t>(bmp.mWidth) * 3 + 3) & ~size_t{3};
    const bool layout = U32(bytes, 10) == 54 && U32(bytes, 14) == 40 && U16(bytes, 26) == 1 && U16(bytes, 28) == 24 &&
                        U32(bytes, 30) == 0 && bmp.mWidth > 0 && bmp.mHeight > 0;
    // The size has to match exactly: 3x2 needs 54 + 12 * 2 = 78 bytes. Bmp::At relies on this for
    // its indices.
    if (!layout || bmp.mFileSize != bytes.size() || bytes.size() != 54 + stride * static_cast<size_t>(bmp.mHeight)) {
        bmp.mError = path + ": unexpected BMP layout";
        return bmp;
    }
    bmp.mPixels.assign(bytes.begin() + 54, bytes.end());
    bmp.mValid = true;
    return bmp;
}

Quadrants QuadrantCentres(const std::function<Rgb(int x, int y)>& at, int width, int height) {
    // For 200x150 the points are (50, 37), (150, 37), (50, 112) and (150, 112). They lie well
    // inside each quadrant, away from edges that rounding could shift.
    return {at(width / 4, height / 4), at(width * 3 / 4, height / 4), at(width / 4, height * 3 / 4),
            at(width * 3 / 4, height * 3 / 4)};
}

std::string CompareQuadrants(const Quadrants& seen, const Quadrants& expected, int tolerance) {
    static const char* const kNames[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
    std::ostringstream differences;
    for (size_t i = 0; i < 4; ++i) {
        const Rgb& s = seen[i];
        const Rgb& e = expected[i];
        // Each channel is judged by itself, and a difference equal to the tolerance still passes.
        if (std::abs(s.r - e.r) > tolerance || std::abs(s.g - e.g) > tolerance || std::abs(s.b - e.b) > tolerance) {
            differences << kNames[i] << " is " << s.r << "," << s.g << "," << s.b << " instead of " << e.r << "," << e.g
                        << "," << e.b << "; ";
        }
    }
    return differences.str();
}

std::string ShotDiffers(const std::string& path, const Quadrants& expected, int width, int height) {
    const Bmp bmp = ReadBmp(path);
    if (!bmp.mValid) {
        return bmp.mError;
    }
    // A width of 0 turns off the check of the size, height included.
    if (width && (bmp.mWidth != width || bmp.mHeight != height)) {
        return path + " is " + std::to_string(bmp.mWidth) + "x" + std::to_string(bmp.mHeight);
    }
    const Quadrants seen = QuadrantCentres([&](int x, int y) { return bmp.At(x, y); }, bmp.mWidth, bmp.mHeight);
    // Tolerance 0 asks for exact colours, as a BMP stores them without loss.
    const std::string differences = CompareQuadrants(seen, expected, 0);
    return differences.empty() ? "" : path + ": " + differences;
}

PrivateDisplay::PrivateDisplay() {
    std::string name;
    mServer = StartPrivateXvfb(name);
    // Leaves mDisplay unset, which the other methods take as the sign to do nothing.
    if (mServer <= 0 || name.empty())
        return;
    mDisplay = XOpenDisplay(name.c_str());
    // The name is stored only once the connection stands. The error handler applies to the whole
    // process, not just to this connection.
    if (mDisplay) {
        mName = name;
        // A window that vanishes while the test looks at it is no failure.
        XSetErrorHandler(IgnoreXErrors);
    }
}

PrivateDisplay::~PrivateDisplay() {
    // The connection closes while the server still runs; the other way round Xlib would meet a
    // broken connection, which by default ends the process.
    if (mDisplay)
        XCloseDisplay(AsDisplay(mDisplay));
    StopPrivateXvfb(mServer);
}

std::vector<unsigned long> PrivateDisplay::WindowsOf(pid_t pid) {
    std::vector<unsigned long> windows;
    Display* display = AsDisplay(mDisplay);
    if (!display)
        return windows;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    // Lists direct children of the root only, so a window inside another one's frame is not found.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return windows;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A window may vanish after the list was made; the call then returns 0 and the window is
        // skipped.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib hands out 32-bit property items as unsigned long, even where that has 64 bits, so
        // the data is read through that type.
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
            windows.push_back(children[i]);
        }
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return windows;
}

std::string PrivateDisplay::Title(unsigned long window) {
    Display* display = AsDisplay(mDisplay);
    if (!display)
        return "";
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // A title of another type than UTF8_STRING yields no items and so an empty string. At most
    // 1024 units of four bytes are read.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 8) {
        title.assign(reinterpret_cast<char*>(data), items);
    }
    if (data)
        XFree(data);
    return title;
}

bool PrivateDisplay::Size(unsigned long window, int& width, int& height) {
    XWindowAttributes attributes{};
    // On failure width and height keep their old values.
    if (!mDisplay || !XGetWindowAttributes(AsDisplay(mDisplay), window, &attributes))
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool PrivateDisplay::Focus(unsigned long window) {
    Display* display = AsDisplay(mDisplay);
    if (!display)
        return false;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    // Setting the focus brings no reply, and an error for an unviewable window is swallowed by the
    // handler. Reading the focus back is what shows whether it worked.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == window;
}

unsigned long PrivateDisplay::ForeignWindow() {
    Display* display = AsDisplay(mDisplay);
    if (!display)
        return 0;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 1100, 900, 100, 80, 0, 0, 0x808080);
    // For format 32 Xlib reads an array of longs, so a pointer to a smaller pid_t would make it
    // read too far. The pid is the caller's own, which keeps this window out of WindowsOf for any
    // other process.
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

void PrivateDisplay::PressCtrlF12(int holdMs) {
    Display* display = AsDisplay(mDisplay);
    if (!display)
        return;
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode f12 = XKeysymToKeycode(display, XK_F12);
    // Ctrl goes down first and comes up last, so F12 is never down without it.
    XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display, f12, True, CurrentTime);
    // Sends the presses before the wait, so that the keys are really held for holdMs. A program
    // that polls the keys needs a hold longer than its polling interval.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    XTestFakeKeyEvent(display, f12, False, CurrentTime);
    XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
}
