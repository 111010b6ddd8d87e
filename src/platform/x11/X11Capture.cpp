#include "platform/x11/X11Capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "platform/x11/BgrxRows.h"
#include "platform/x11/X11Display.h"

namespace Platform {
namespace {

// One shared-memory image, kept while the captured size and format stay the
// same so that a frame costs one request and no allocation.
struct SharedImage {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    int width = 0;
    int height = 0;
    int depth = 0;
    Visual* visual = nullptr;
};

struct CaptureState {
    bool sharedAllowed = true;
    int sharedAvailable = -1; // -1 not asked yet
    bool lastShared = false;
    SharedImage shared;
};
CaptureState gCapture;

void DropSharedImage(Display* display) {
    SharedImage& s = gCapture.shared;
    if (!s.image)
        return;
    XShmDetach(display, &s.segment);
    XSync(display, False);
    shmdt(s.segment.shmaddr);
    s.image->data = nullptr;
    XDestroyImage(s.image);
    s = SharedImage{};
}

XImage* SharedImageFor(Display* display, X11ErrorTrap& trap, const XWindowAttributes& attributes) {
    if (!gCapture.sharedAllowed)
        return nullptr;
    if (gCapture.sharedAvailable < 0)
        gCapture.sharedAvailable = XShmQueryExtension(display) ? 1 : 0;
    if (gCapture.sharedAvailable == 0)
        return nullptr;
    SharedImage& s = gCapture.shared;
    if (s.image && s.width == attributes.width && s.height == attributes.height && s.depth == attributes.depth &&
        s.visual == attributes.visual) {
        return s.image;
    }
    DropSharedImage(display);
    // The image keeps a pointer to its segment record, so the record lives
    // in the state, not on the stack.
    XShmSegmentInfo& segment = s.segment;
    segment = XShmSegmentInfo{};
    XImage* image = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, nullptr, &segment,
                                    attributes.width, attributes.height);
    if (!image)
        return nullptr;
    auto discard = [&] {
        image->data = nullptr;
        XDestroyImage(image);
        segment = XShmSegmentInfo{};
        return nullptr;
    };
    segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    if (segment.shmid < 0)
        return discard();
    segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(segment.shmid, IPC_RMID, nullptr);
        return discard();
    }
    image->data = segment.shmaddr;
    segment.readOnly = False;
    trap.Clear();
    XShmAttach(display, &segment);
    const bool failed = trap.Failed();
    // Marked for removal at once: the segment goes when both sides let go,
    // even if the process ends without cleaning up.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (failed) {
        // A remote server cannot reach our memory; plain requests from now on.
        gCapture.sharedAvailable = 0;
        shmdt(segment.shmaddr);
        trap.Clear();
        return discard();
    }
    s.image = image;
    s.width = attributes.width;
    s.height = attributes.height;
    s.depth = attributes.depth;
    s.visual = attributes.visual;
    return image;
}

int LowBit(unsigned long mask) {
    return mask ? __builtin_ctzl(mask) : 0;
}

uint8_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask)
        return 0;
    const unsigned long value = (pixel & mask) >> LowBit(mask);
    const unsigned long max = mask >> LowBit(mask);
    return static_cast<uint8_t>(value * 255 / max);
}

// Converts an image of the rectangle at (left, top), counted from the top-left
// of a width × height picture, into the picture's bottom-up BGR rows. Parts
// of the picture outside the rectangle are black.
void ToBottomUpBgr(XImage* image, int left, int top, int width, int height, std::vector<uint8_t>& pixels) {
    const int stride = CaptureStride(width);
    const bool whole = left == 0 && top == 0 && image->width == width && image->height == height;
    if (whole) {
        pixels.resize(size_t(stride) * height);
    } else {
        pixels.assign(size_t(stride) * height, 0);
    }
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                        image->green_mask == 0xff00 && image->blue_mask == 0xff;
    for (int y = 0; y < image->height; ++y) {
        uint8_t* out = pixels.data() + size_t(stride) * (height - 1 - (top + y)) + 3 * left;
        if (direct) {
            // The usual 24-bit visual: each pixel already holds blue, green, red, pad.
            const auto* in = reinterpret_cast<const uint8_t*>(image->data) + size_t(image->bytes_per_line) * y;
            BgrxRowToBgr(in, out, image->width);
        } else {
            for (int x = 0; x < image->width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                out[3 * x] = Channel(pixel, image->blue_mask);
                out[3 * x + 1] = Channel(pixel, image->green_mask);
                out[3 * x + 2] = Channel(pixel, image->red_mask);
            }
        }
        if (whole)
            std::memset(out + 3 * width, 0, size_t(stride - 3 * width));
    }
}

} // namespace

void UseSharedMemoryCapture(bool enabled) {
    gCapture.sharedAllowed = enabled;
}

bool LastCaptureUsedSharedMemory() {
    return gCapture.lastShared;
}

bool CaptureClientArea(NativeWindow window, std::vector<uint8_t>& pixels, int& width, int& height) {
    width = height = 0;
    XWindowAttributes attributes{};
    if (!HostWindowAttributes(window, attributes))
        return false;
    if (attributes.width <= 0 || attributes.height <= 0 || attributes.map_state != IsViewable)
        return false;
    Display* display = HostDisplay();
    if (!display)
        return false;
    X11ErrorTrap trap(display);
    const int w = attributes.width;
    const int h = attributes.height;

    if (XImage* shared = SharedImageFor(display, trap, attributes)) {
        if (XShmGetImage(display, window, shared, 0, 0, AllPlanes) && !trap.Failed()) {
            ToBottomUpBgr(shared, 0, 0, w, h, pixels);
            width = w;
            height = h;
            gCapture.lastShared = true;
            return true;
        }
        trap.Clear();
    }

    int left = 0, top = 0;
    XImage* image = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image || trap.Failed()) {
        if (image)
            XDestroyImage(image);
        image = nullptr;
        trap.Clear();
        // X reads only what lies on the screen: take the part of the client
        // area that does, from the window or else from the screen itself.
        const Window root = DefaultRootWindow(display);
        int x = 0, y = 0;
        Window child = None;
        XWindowAttributes screen{};
        if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) ||
            !XGetWindowAttributes(display, root, &screen) || trap.Failed()) {
            return false;
        }
        const int screenLeft = std::max(x, 0), screenTop = std::max(y, 0);
        const int right = std::min(x + w, screen.width), bottom = std::min(y + h, screen.height);
        if (right <= screenLeft || bottom <= screenTop)
            return false;
        left = screenLeft - x;
        top = screenTop - y;
        const int visibleW = right - screenLeft, visibleH = bottom - screenTop;
        image = XGetImage(display, window, left, top, visibleW, visibleH, AllPlanes, ZPixmap);
        if (!image || trap.Failed()) {
            if (image)
                XDestroyImage(image);
            trap.Clear();
            image = XGetImage(display, root, screenLeft, screenTop, visibleW, visibleH, AllPlanes, ZPixmap);
            if (!image || trap.Failed()) {
                if (image)
                    XDestroyImage(image);
                return false;
            }
        }
    }
    ToBottomUpBgr(image, left, top, w, h, pixels);
    XDestroyImage(image);
    width = w;
    height = h;
    gCapture.lastShared = false;
    return true;
}

} // namespace Platform
