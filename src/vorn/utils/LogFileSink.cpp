#include "vorn/utils/LogFileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <filesystem>

#include <spdlog/common.h>

#include "platform/win32/FileReplace.h"
#include "platform/win32/StandardError.h"

namespace Vorn {

LogFileSink::LogFileSink(std::string path, size_t maxSize, size_t maxFiles)
    : mPath(std::move(path)), mMaxSize(maxSize), mMaxFiles(maxFiles) {
    Open();
}

LogFileSink::~LogFileSink() {
    if (mFd >= 0) {
        ::close(mFd);
    }
}

std::string LogFileSink::RotatedName(const std::string& path, size_t index) {
    if (index == 0) {
        return path;
    }
    // "logs/Kelvmoor.log" gives "logs/Kelvmoor.1.log"; a name without an
    // extension, or a hidden one such as ".log", takes the number at its end.
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    const bool extension = dot != std::string::npos && dot != 0 && (slash == std::string::npos || dot > slash + 1);
    const std::string number = "." + std::to_string(index);
    return extension ? path.substr(0, dot) + number + path.substr(dot) : path + number;
}

void LogFileSink::Open() {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(mPath).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ignored);
    }
    std::string error;
    mFd = Platform::OpenRegularFile(mPath, O_WRONLY | O_CREAT | O_APPEND, 0666, error);
    if (mFd < 0) {
        throw spdlog::spdlog_ex("cannot open the log file " + mPath + ": " + error);
    }
    struct stat status {};
    mSize = ::fstat(mFd, &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
}

void LogFileSink::Rotate() {
    ::close(mFd);
    mFd = -1;
    for (size_t i = mMaxFiles; i > 0; i--) {
        const std::string from = RotatedName(mPath, i - 1);
        struct stat status {};
        if (::lstat(from.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            std::rename(from.c_str(), RotatedName(mPath, i).c_str());
        }
    }
    // When the new file cannot be opened, later lines are dropped; the one
    // error the logger reports names it.
    Open();
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    if (mFd >= 0 && mSize > 0 && mSize + formatted.size() > mMaxSize && mMaxFiles > 0) {
        Rotate();
    }
    if (mFd < 0) {
        return;
    }
    const char* bytes = formatted.data();
    size_t left = formatted.size();
    while (left > 0) {
        const ssize_t put = ::write(mFd, bytes, left);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            // A full disk loses this line only; the next one tries again.
            LineNotWritten(message, formatted, put < 0 ? errno : ENOSPC);
            return;
        }
        bytes += put;
        left -= static_cast<size_t>(put);
        mSize += static_cast<size_t>(put);
    }
    mWriteFailed = false;
}

void LogFileSink::LineNotWritten(const spdlog::details::log_msg& message, const spdlog::memory_buf_t& formatted,
                                 int error) {
    if (!mWriteFailed) {
        mWriteFailed = true;
        const char* reason = strerrordesc_np(error);
        const std::string line = "cannot write the log " + mPath + " (" +
                                 (reason != nullptr ? reason : "unknown error") +
                                 "); its errors go to standard error until it takes lines again\n";
        Platform::WriteStderr(line.c_str());
    }
    // An error (a user's file that could not be saved, the crash report) is
    // not lost with the file.
    if (message.level >= spdlog::level::err) {
        std::string line(formatted.data(), formatted.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        line += '\n';
        Platform::WriteStderr(line.c_str());
    }
}

void LogFileSink::flush_() {
    // Every line is written as it comes: nothing is held back.
}

} // namespace Vorn
