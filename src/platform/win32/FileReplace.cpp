#include "platform/win32/FileReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Platform {

namespace {

void FlushFolderOf(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool FlushFileToDisk(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // EINVAL: a special file that cannot sync
    if (!ok) {
        error = std::strerror(errno);
    }
    ::close(fd);
    return ok;
}

bool MoveFileReplace(const std::string& from, const std::string& to, std::string& error) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) {
            std::string flushError;
            FlushFileToDisk(to, flushError);
            std::filesystem::remove(from, ec);
            ec.clear();
        }
    }
    if (ec) {
        error = ec.message();
        return false;
    }
    FlushFolderOf(to);
    return true;
}

} // namespace Platform
