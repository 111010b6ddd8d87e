#include "platform/win32/StandardError.h"

#include <cstring>

#include <unistd.h>

namespace Platform {

void WriteStderr(const char* text) {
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

} // namespace Platform
