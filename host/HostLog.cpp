#include "HostLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/win32/Time.h"

namespace {

// Set on the main thread before the relay thread starts and cleared only after
// it has ended, so the pointer itself needs no lock.
std::atomic<FILE*> gLogFile{nullptr};

void WriteLine(FILE* stream, const char* line, size_t length) {
    std::fwrite(line, 1, length, stream);
    std::fflush(stream);
}

} // namespace

bool OpenHostLog(const std::string& path) {
    CloseHostLog();
    // "e": the log must not leak into child processes.
    gLogFile = std::fopen(path.c_str(), "we");
    return gLogFile != nullptr;
}

void CloseHostLog() {
    if (FILE* file = gLogFile.exchange(nullptr)) {
        std::fclose(file);
    }
}

void LogLine(const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (formatted < 0) {
        message[0] = '\0';
    }

    const Platform::LocalTime now = Platform::GetLocalTime();
    char line[2200];
    int length = std::snprintf(line, sizeof(line), "[%02d:%02d:%02d.%03d] [host] %s\n", now.mHour, now.mMinute,
                               now.mSecond, now.mMillisecond, message);
    if (length < 0) {
        return;
    }
    if (length >= static_cast<int>(sizeof(line))) {
        length = sizeof(line) - 1;
    }
    WriteLine(stdout, line, static_cast<size_t>(length));
    if (FILE* file = gLogFile.load()) {
        WriteLine(file, line, static_cast<size_t>(length));
    }
}
