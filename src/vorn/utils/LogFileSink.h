#pragma once

#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace Vorn {

// A runtime's log file: each formatted line goes to the file in one write,
// at its end, so runs sharing a folder append whole lines after each other's
// and no run erases another's. Past `maxSize` bytes the files are rotated
// ("<name>.log" becomes "<name>.1.log", that one "<name>.2.log", and so on up
// to `maxFiles`; the oldest is replaced). The file is opened without waiting
// and must be a regular one: anything else at its name (a FIFO, a folder, a
// device) makes the constructor throw spdlog::spdlog_ex naming the file and
// the reason. A line the file does not take (a full disk, a file-size limit)
// is said once on standard error, naming the file and the reason, and every
// error line the file misses goes there too, until a line goes in again.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    LogFileSink(std::string path, size_t maxSize, size_t maxFiles);
    ~LogFileSink() override;
    LogFileSink(const LogFileSink&) = delete;
    LogFileSink& operator=(const LogFileSink&) = delete;

    // The name of the `index`th earlier file ("<name>.<index>.log"); the
    // file's own name for 0.
    static std::string RotatedName(const std::string& path, size_t index);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

private:
    // Opens mPath for appending; throws spdlog::spdlog_ex on failure.
    void Open();
    void Rotate();
    void LineNotWritten(const spdlog::details::log_msg& message, const spdlog::memory_buf_t& formatted, int error);

    std::string mPath;
    size_t mMaxSize;
    size_t mMaxFiles;
    int mFd = -1;
    size_t mSize = 0;
    bool mWriteFailed = false; // said on standard error since the last line that went in
};

} // namespace Vorn
