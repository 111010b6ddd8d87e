#include "vorn/resource/archive/FileHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"

namespace Vorn {

namespace {
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}
} // namespace

std::vector<uint8_t> FileHelper::ReadAllBytes(const std::filesystem::path& path) {
    // Opened as a regular file and sized through that same descriptor: on
    // Linux a folder opens as a stream whose end lies at 2^63, and a FIFO
    // blocks, and the path may name another file by the time it is opened.
    std::string error;
    const int fd = Platform::OpenRegularFile(path.string(), O_RDONLY, 0, error);
    if (fd < 0) {
        return {};
    }
    std::vector<uint8_t> data;
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        data.resize(static_cast<size_t>(info.st_size));
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        // A file cut short while it is read keeps what was there.
        data.resize(got);
    }
    close(fd);
    return data;
}

void FileHelper::WriteAllBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
    TryWriteAllBytes(path, data);
}

bool FileHelper::TryWriteAllBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
    const std::filesystem::path folder = PathHelper::GetDirectoryName(path);
    if (!folder.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(folder, ec)) {
            Directory::CreateDirectory(folder.string());
        }
    }

    // A temporary file of this writer's own, made exclusively beside the
    // file, on the disk before the rename makes it the file.
    Platform::ReplacingFile file;
    std::string error;
    const bool opened = file.Open(path.string(), error);
    for (const std::string& leftover : file.Cleared()) {
        SPDLOG_WARN("Removed {}, left by a write that was cut short", leftover);
    }
    if (!opened) {
        SPDLOG_ERROR("Could not open \"{}\" for writing: {}", file.TemporaryPath(), error);
        return false;
    }
    if (!file.Write(data.data(), data.size(), error) || !file.Commit(error)) {
        SPDLOG_ERROR("Could not write \"{}\": {}", path.string(), error);
        return false;
    }
    return true;
}

std::filesystem::path PathHelper::GetDirectoryName(const std::filesystem::path& path) {
    const std::string text = path.string();
    const size_t rootName =
        (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) ? 2 : 0;
    size_t last = std::string::npos;
    for (size_t i = text.size(); i > rootName; i--) {
        if (IsSeparator(text[i - 1])) {
            last = i - 1;
            break;
        }
    }
    if (last == std::string::npos) {
        return text.substr(0, rootName);
    }
    size_t end = last;
    while (end > rootName && IsSeparator(text[end - 1])) {
        end--;
    }
    if (end == rootName) {
        // Only the root is left: keep its separator ("/x" gives "/").
        return text.substr(0, rootName + 1);
    }
    return text.substr(0, end);
}

} // namespace Vorn

bool Directory::Exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void Directory::CreateDirectory(const std::string& path) {
    try {
        std::filesystem::create_directories(path);
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Failed to create directory {}: {}", path, e.what());
    }
}

std::vector<std::string> Directory::ListFiles(const std::string& path) {
    std::vector<std::string> files;
    if (!Exists(path)) {
        return files;
    }
    // A subfolder the process may not read is skipped rather than failing the
    // whole archive; an entry the file system cannot describe (a loop of links)
    // is left out, and a listing that fails part way keeps what it found.
    std::error_code ec;
    std::filesystem::recursive_directory_iterator entries(
        path, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && entries != std::filesystem::recursive_directory_iterator(); entries.increment(ec)) {
        std::error_code entryError;
        const bool isDirectory = entries->is_directory(entryError);
        if (!isDirectory && !entryError) {
            files.push_back(entries->path().generic_string());
        }
    }
    if (ec) {
        SPDLOG_WARN("Listing {} stopped early: {}", path, ec.message());
    }
    return files;
}
