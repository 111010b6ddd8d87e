#include "vorn/resource/archive/FileHelper.h"

#include <cctype>
#include <fstream>
#include <system_error>

#include <spdlog/spdlog.h>

namespace Vorn {

namespace {
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}
} // namespace

std::vector<uint8_t> FileHelper::ReadAllBytes(const std::filesystem::path& path) {
    // On Linux a folder opens as a stream whose end lies at 2^63 and a FIFO blocks.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return {};
    }
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream.is_open()) {
        return {};
    }
    const std::streamoff size = stream.tellg();
    if (size <= 0) {
        return {};
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    stream.seekg(0, std::ios::beg);
    stream.read(reinterpret_cast<char*>(data.data()), size);
    data.resize(static_cast<size_t>(stream.gcount()));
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

    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream.is_open()) {
            SPDLOG_ERROR("Could not open \"{}\" for writing", temporary.string());
            return false;
        }
        stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        stream.close();
        if (!stream) {
            SPDLOG_ERROR("Could not write \"{}\"", temporary.string());
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        SPDLOG_ERROR("Could not replace \"{}\": {}", path.string(), ec.message());
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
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
