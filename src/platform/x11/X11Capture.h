#pragma once

// Reading a window's pixels on the host's own X connection: the stand-in for
// PrintWindow, BitBlt and GetDIBits into a 24-bit bottom-up bitmap.

#include <cstdint>
#include <vector>

#include "platform/x11/X11Windows.h"

namespace Platform {

// Captures the window's client area into `pixels` as a bottom-up bitmap of 24
// bits per pixel: rows from the bottom of the image to the top, each row blue,
// green, red per pixel and zero-padded to a multiple of 4 bytes. The buffer is
// resized to height × stride. Reads the window itself (through shared memory
// when the server offers it), else the screen at the window's place; parts
// of the window off the screen come out black. False when the window is gone,
// unmapped, empty or wholly off the screen; the buffer is then unspecified.
bool CaptureClientArea(NativeWindow window, std::vector<uint8_t>& pixels, int& width, int& height);

// Bytes per row of a capture `width` pixels wide.
inline int CaptureStride(int width) {
    return (width * 3 + 3) & ~3;
}

// Shared memory is used when the server offers it; turning it off makes every
// capture a plain image request (for comparisons and measurements).
void UseSharedMemoryCapture(bool enabled);

// Whether the last successful capture came through shared memory.
bool LastCaptureUsedSharedMemory();

} // namespace Platform
