#include "vorn/bridge/LogBridge.h"

#include <cstdarg>
#include <cstdio>

#include <spdlog/spdlog.h>

extern "C" void qnzlog(const char* file, int line, int level, const char* message) {
    // The level comes from engine code and indexes the library's name tables
    // when the line is formatted, so only its own numbers pass.
    if (level < spdlog::level::trace || level >= spdlog::level::n_levels || message == nullptr) {
        return;
    }
    auto* logger = spdlog::default_logger_raw();
    if (logger == nullptr) {
        return;
    }
    logger->log(spdlog::source_loc{file, line, nullptr}, static_cast<spdlog::level::level_enum>(level),
                spdlog::string_view_t(message));
}

extern "C" void qnzprintf(const char* file, int line, int level, const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (written < 0) {
        return;
    }
    qnzlog(file, line, level, buffer);
}
