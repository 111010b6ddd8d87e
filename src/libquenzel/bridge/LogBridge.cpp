#include "vorn/bridge/LogBridge.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "platform/crash/ExceptionFilter.h"

namespace {

// The logger's worker formats a record after the call has returned, and the
// record holds only a pointer to the source file name; so each distinct name
// is copied once and kept for the life of the process. Engines pass __FILE__,
// which keeps the set as small as their source tree; names beyond the budget
// are logged without a location.
class KeptFileNames {
public:
    const char* Keep(const char* name) {
        // Most calls repeat the thread's previous name; comparing the text (not
        // the pointer, whose memory the caller may have reused) skips the lock.
        thread_local const char* tLastKept = nullptr;
        if (tLastKept != nullptr && std::strcmp(tLastKept, name) == 0) {
            return tLastKept;
        }
        const std::string_view text(name);
        std::lock_guard lock(mMutex);
        if (const auto found = mIndex.find(text); found != mIndex.end()) {
            tLastKept = found->data();
            return tLastKept;
        }
        if (text.size() > kBudgetBytes - mBytes) {
            return nullptr;
        }
        // A deque never moves its elements, so the kept texts stay where they are.
        const std::string& kept = mNames.emplace_back(text);
        mIndex.insert(kept);
        mBytes += kept.size();
        tLastKept = kept.c_str();
        return tLastKept;
    }

private:
    static constexpr size_t kBudgetBytes = 1 << 20;

    std::mutex mMutex;
    std::deque<std::string> mNames;
    std::unordered_set<std::string_view> mIndex;
    size_t mBytes = 0;
};

KeptFileNames& FileNames() {
    // Never destroyed: threads may still log while the process exits.
    static auto* names = new KeptFileNames();
    return *names;
}

// The default logger when it takes records of this level, null otherwise. The
// level comes from engine code and indexes the library's name tables when the
// line is formatted, so only its own numbers pass.
spdlog::logger* LoggerFor(int level) {
    if (level < spdlog::level::trace || level >= spdlog::level::n_levels) {
        return nullptr;
    }
    spdlog::logger* logger = spdlog::default_logger_raw();
    if (logger == nullptr ||
        (!logger->should_log(static_cast<spdlog::level::level_enum>(level)) && !logger->should_backtrace())) {
        return nullptr;
    }
    return logger;
}

void Log(spdlog::logger* logger, const char* file, int line, int level, const char* message) {
    const char* kept = file != nullptr ? FileNames().Keep(file) : nullptr;
    // A location is only printed with a name: the library reads the name whenever the line is not 0.
    const spdlog::source_loc location =
        kept != nullptr ? spdlog::source_loc{kept, line, nullptr} : spdlog::source_loc{};
    logger->log(location, static_cast<spdlog::level::level_enum>(level), spdlog::string_view_t(message));
}

} // namespace

// A game thread may log before any other call into the runtime: each call
// prepares the thread for crash reports (its stack overflow included).
extern "C" void qnzlog(const char* file, int line, int level, const char* message) {
    Platform::PrepareThreadForCrashes();
    spdlog::logger* logger = LoggerFor(level);
    if (logger == nullptr || message == nullptr) {
        return;
    }
    Log(logger, file, line, level, message);
}

extern "C" void qnzprintf(const char* file, int line, int level, const char* format, ...) {
    Platform::PrepareThreadForCrashes();
    spdlog::logger* logger = LoggerFor(level);
    if (logger == nullptr || format == nullptr) {
        return;
    }
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (written < 0) {
        return;
    }
    Log(logger, file, line, level, buffer);
}
