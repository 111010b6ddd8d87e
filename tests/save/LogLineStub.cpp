// Stands in for the host log while this suite is built without it: one line per call on
// standard output, the stream the real host log also writes. Weak, so the real LogLine wins
// wherever it is linked.
#include <cstdarg>
#include <cstdio>

#include "HostLog.h"

__attribute__((weak)) void LogLine(const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    std::printf("[host] %s\n", message);
    std::fflush(stdout);
}
