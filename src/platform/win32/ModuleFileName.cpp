/*
 * Reads the running program's path from /proc/self/exe into the caller's buffer.
 */
#include "platform/win32/ModuleFileName.h"

#include <unistd.h>

namespace Platform {

uint32_t GetModuleFileName(char* buffer, uint32_t size) {
    if (size == 0) {
        return 0;
    }
    const ssize_t n = ::readlink("/proc/self/exe", buffer, size);
    if (n <= 0) {
        return 0;
    }
    // readlink adds no NUL; 8 bytes in a buffer of 8 stay unterminated.
    if (static_cast<uint32_t>(n) < size) {
        buffer[n] = '\0';
    }
    return static_cast<uint32_t>(n);
}

} // namespace Platform
