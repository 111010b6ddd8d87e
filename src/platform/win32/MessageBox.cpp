/*
 * Shows a modal SDL box when the environment allows one, and otherwise, or when SDL fails, writes
 * caption and text to standard error. The wait hook runs just before SDL blocks.
 */
#include "platform/win32/MessageBox.h"

#include <atomic>
#include <cstdlib>

#include <SDL.h>

#include "platform/win32/StandardError.h"

namespace Platform {
namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return value != nullptr && *value != '\0';
}

// Read inside the crash signal handler: a lock-free atomic, no lock.
std::atomic<MessageBoxWaitHook> gWaitHook{nullptr};

} // namespace

void SetMessageBoxWaitHook(MessageBoxWaitHook hook) {
    gWaitHook.store(hook);
}

bool MessageBoxesEnabled() {
    if (Set("QNZ_NO_MESSAGE_BOX")) {
        return false;
    }
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

int MessageBoxA(void*, const char* text, const char* caption, uint32_t type) {
    if (MessageBoxesEnabled()) {
        // Loaded once, so the pointer tested is the one called even if another thread changes the
        // hook.
        if (const MessageBoxWaitHook hook = gWaitHook.load(); hook != nullptr) {
            hook();
        }
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        // The icon is a four-bit number, not separate flags: 0x30 & 0x10 is nonzero, so a plain
        // bit test would take a warning for an error.
        if ((type & 0xF0) == MB_ICONERROR) {
            flags = SDL_MESSAGEBOX_ERROR;
        } else if ((type & 0xF0) == MB_ICONWARNING) {
            flags = SDL_MESSAGEBOX_WARNING;
        }
        if (SDL_ShowSimpleMessageBox(flags, caption != nullptr ? caption : "", text != nullptr ? text : "", nullptr) ==
            0) {
            return IDOK;
        }
        WriteStderr("message box not shown: ");
        WriteStderr(SDL_GetError());
        WriteStderr("\n");
    }
    WriteStderr(caption != nullptr ? caption : "");
    WriteStderr(": ");
    WriteStderr(text != nullptr ? text : "");
    WriteStderr("\n");
    return 0;
}

} // namespace Platform
