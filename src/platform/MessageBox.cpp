/*
 * Shows a message box through SDL, or writes the caption and text to standard error when no box
 * can be shown. IDOK means the box was displayed; 0 means the text went to standard error instead.
 */
#include "platform/MessageBox.h"

#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <unistd.h>

#include "platform/ExceptionFilter.h"

namespace Platform {
namespace {

// write may take just part of the text, so the loop continues from where it stopped; on an error
// the rest is dropped.
void WriteAll(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) {
            return;
        }
        text += n;
        left -= static_cast<size_t>(n);
    }
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

// The opt-out variable wins over a display, and a variable set to nothing counts as unset.
bool MessageBoxesEnabled() {
    if (Set("QNZ_NO_MESSAGE_BOX")) {
        return false;
    }
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

int MessageBoxA(void*, const char* text, const char* caption, uint32_t type) {
    if (MessageBoxesEnabled()) {
        // once the box is up the wait is the user's, not a hang
        DisarmCrashWatchdog();
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        // The mask keeps the icon bits, so button flags in the same value do not disturb the
        // comparison.
        if ((type & 0xF0) == MB_ICONERROR) {
            flags = SDL_MESSAGEBOX_ERROR;
        } else if ((type & 0xF0) == MB_ICONWARNING) {
            flags = SDL_MESSAGEBOX_WARNING;
        }
        if (SDL_ShowSimpleMessageBox(flags, caption != nullptr ? caption : "", text != nullptr ? text : "", nullptr) ==
            0) {
            return IDOK;
        }
        WriteAll("message box not shown: ");
        WriteAll(SDL_GetError());
        WriteAll("\n");
    }
    WriteAll(caption != nullptr ? caption : "");
    WriteAll(": ");
    WriteAll(text != nullptr ? text : "");
    WriteAll("\n");
    return 0;
}

} // namespace Platform
