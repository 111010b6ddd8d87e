#include "platform/win32/StandardError.h"

#include <cstring>

#include <unistd.h>

#include "platform/win32/StandardStreams.h"

namespace Platform {

// Passes on the length without the terminator; `text` must not be null.
void WriteStderr(const char* text) {
    WriteStandardStream(STDERR_FILENO, text, std::strlen(text));
}

} // namespace Platform
