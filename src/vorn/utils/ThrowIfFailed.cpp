/*
 * Turns a failing HRESULT into an exception and reports the code first, so that it is seen even
 * where the exception is swallowed.
 */
#include "vorn/utils/ThrowIfFailed.h"

#include <cstdint>
#include <cstdio>

#include "platform/win32/StandardError.h"
#include "vorn/utils/HResultException.h"

void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) {
        // The text takes 19 bytes with its terminator, so it fits.
        char line[32];
        std::snprintf(line, sizeof line, "Error: 0x%08X\n", static_cast<uint32_t>(hr));
        Platform::WriteStderr(line);
        throw Vorn::HResultException(hr);
    }
}

void ThrowIfFailed(HRESULT hr, HWND window, const char* message) {
    if (FAILED(hr)) {
        char text[256];
        std::snprintf(text, sizeof(text), "%s\n\nHRESULT: 0x%08X", message, static_cast<uint32_t>(hr));
        MessageBoxA(window, text, "Error", MB_OK | MB_ICONERROR);
        throw Vorn::HResultException(hr, message);
    }
}
