#include "HostLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/crash/EscapedText.h"
#include "platform/win32/FileReplace.h"
#include "platform/win32/StandardError.h"
#include "platform/win32/StandardStreams.h"
#include "platform/win32/Time.h"

namespace {

// Set on the main thread before the relay thread starts and cleared only after
// it has ended, so the descriptor itself needs no lock.
std::atomic<int> gLogFile{-1};
// Local time's offset from UTC, in seconds, for the crash path's lines.
std::atomic<long> gUtcOffsetSeconds{0};

// A write to the log failed and it was said; a write that goes through
// again clears it, so that a later failure is said too.
std::atomic<bool> gLogWriteFailed{false};
// The log's name, for moving it aside once the folder is this run's and for
// the line above: plain storage, as a static initialiser may open the log
// before a string's constructor has run.
char gLogPath[4096];

// Says once on standard error that the log file takes no more lines, with
// the reason: its lines are still on the terminal. Allocates nothing: the
// crash path writes through here too.
void SayLogWriteFailed(int error) {
    if (gLogWriteFailed.exchange(true)) {
        return;
    }
    char line[4096 + 256];
    size_t length = 0;
    const auto put = [&](const char* text) {
        while (*text != '\0' && length < sizeof line - 1) {
            line[length++] = *text++;
        }
    };
    const char* reason = strerrordesc_np(error);
    put("tolvane: cannot write the host log ");
    put(gLogPath);
    put(" (");
    put(reason != nullptr ? reason : "unknown error");
    put("); its lines are on the terminal only");
    line[length++] = '\n';
    line[length] = '\0';
    Platform::WriteStderr(line);
}

// One write a line: on a file opened for appending the kernel puts it whole
// after whatever another run wrote last. A line the file does not take
// whole (a full disk, a file-size limit) is said on standard error.
void WriteLine(int fd, const char* line, size_t length) {
    while (length > 0) {
        const ssize_t put = ::write(fd, line, length);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            SayLogWriteFailed(put < 0 ? errno : ENOSPC);
            return;
        }
        line += put;
        length -= static_cast<size_t>(put);
    }
    gLogWriteFailed.store(false);
}

// Opens the log for appending, a regular file only.
int OpenForAppending(const std::string& path, std::string& error) {
    return Platform::OpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, 0666, error);
}

} // namespace

std::string EarlierHostLogPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return extension ? path.substr(0, dot) + ".earlier" + path.substr(dot) : path + ".earlier";
}

bool OpenHostLog(const std::string& path) {
    CloseHostLog();
    const time_t now = time(nullptr);
    tm parts{};
    if (localtime_r(&now, &parts) != nullptr) {
        gUtcOffsetSeconds = parts.tm_gmtoff;
    }
    // Not inherited by child processes; a FIFO or device at the log's name is
    // refused, never waited on.
    std::string error;
    std::snprintf(gLogPath, sizeof gLogPath, "%s", path.c_str());
    gLogFile = OpenForAppending(path, error);
    if (gLogFile < 0) {
        LogLine("warning: the host log %s cannot be opened (%s); lines go to standard output only", path.c_str(),
                error.c_str());
        return false;
    }
    // The terminal never holds the run up: the lines it cannot take now are
    // read here.
    Platform::SetStandardStreamNote(STDOUT_FILENO, path.c_str());
    return true;
}

void MoveOvergrownHostLogAside() {
    // Only while the log's name still leads to the file open: another run
    // may have moved it already.
    const int fd = gLogFile.load();
    struct stat opened {};
    struct stat named {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_size < kHostLogBytesBeforeMovingAside ||
        ::lstat(gLogPath, &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
        return;
    }
    const std::string earlier = EarlierHostLogPath(gLogPath);
    if (std::rename(gLogPath, earlier.c_str()) != 0) {
        LogLine("warning: the host log %s is past %lld bytes and cannot be moved to %s: %s; appending to it", gLogPath,
                static_cast<long long>(kHostLogBytesBeforeMovingAside), earlier.c_str(), std::strerror(errno));
        return;
    }
    std::string error;
    const int reopened = OpenForAppending(gLogPath, error);
    if (reopened < 0) {
        // the moved log is still open: lines go on there
        LogLine("warning: the host log %s cannot be opened again (%s); lines go on in %s", gLogPath, error.c_str(),
                earlier.c_str());
        return;
    }
    gLogFile.store(reopened);
    ::close(fd);
    LogLine("the earlier host log is now %s", earlier.c_str());
}

void CloseHostLog() {
    if (const int fd = gLogFile.exchange(-1); fd >= 0) {
        ::close(fd);
    }
}

void LogLine(const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    const size_t size = formatted < 0 ? 0 : std::min(static_cast<size_t>(formatted), sizeof(message) - 1);

    const Platform::LocalTime now = Platform::GetLocalTime();
    // Room for every byte of the message as a four-byte escape.
    char line[64 + 4 * sizeof(message)];
    const int prefix = std::snprintf(line, sizeof(line), "[%02d:%02d:%02d.%03d] [host] ", now.mHour, now.mMinute,
                                     now.mSecond, now.mMillisecond);
    if (prefix < 0) {
        return;
    }
    // Every control byte but tab as an escape, the crash path's own: a path
    // or name holding a line break or a terminal escape neither forges a line
    // nor drives the terminal. The byte it keeps for its NUL takes the line's end.
    size_t length = Platform::AppendEscaped(line, static_cast<size_t>(prefix), sizeof(line), message, size,
                                            Platform::LineBreaks::kEscape);
    line[length++] = '\n';
    if (const int fd = gLogFile.load(); fd >= 0) {
        WriteLine(fd, line, length);
    }
    Platform::WriteStandardStream(STDOUT_FILENO, line, length);
}

void LogLineFromCrash(const char* message) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    constexpr long kDaySeconds = 24 * 60 * 60;
    const long seconds = ((long(now.tv_sec) + gUtcOffsetSeconds.load()) % kDaySeconds + kDaySeconds) % kDaySeconds;
    char line[2200];
    size_t length = 0;
    const auto put = [&](const char* text) {
        while (*text != '\0' && length < sizeof line - 1) {
            line[length++] = *text++;
        }
    };
    const auto putDigits = [&](long value, int digits) {
        char text[8] = {};
        for (int i = digits - 1; i >= 0; --i, value /= 10) {
            text[i] = char('0' + value % 10);
        }
        put(text);
    };
    put("[");
    putDigits(seconds / 3600, 2);
    put(":");
    putDigits(seconds / 60 % 60, 2);
    put(":");
    putDigits(seconds % 60, 2);
    put(".");
    putDigits(now.tv_nsec / 1000000, 3);
    put("] [host] ");
    length = Platform::AppendEscaped(line, length, sizeof line, message, std::strlen(message),
                                     Platform::LineBreaks::kEscape);
    line[length++] = '\n';
    if (const int fd = gLogFile.load(); fd >= 0) {
        WriteLine(fd, line, length);
    }
    Platform::WriteStandardStream(STDOUT_FILENO, line, length);
}
