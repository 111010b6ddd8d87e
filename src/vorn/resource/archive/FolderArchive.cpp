#include "vorn/resource/archive/FolderArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"
#include "vorn/resource/archive/FileHelper.h"

namespace Vorn {

namespace {
// Paths come from engines and from other archives' data (".meta" targets);
// none of them may reach outside the folder.
bool StaysInsideFolder(const std::string& filePath) {
    if (filePath.empty() || filePath.front() == '/' || filePath.front() == '\\') {
        return false;
    }
    size_t start = 0;
    while (start <= filePath.size()) {
        size_t end = filePath.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = filePath.size();
        }
        if (filePath.compare(start, end - start, "..") == 0 && end - start == 2) {
            return false;
        }
        start = end + 1;
    }
    return true;
}
} // namespace

FolderArchive::FolderArchive(const std::string& archivePath) : Archive(archivePath) {
    mArchiveBasePath = archivePath + "/";
}

FolderArchive::~FolderArchive() {
    SPDLOG_TRACE("destruct folderarchive: {}", GetPath());
}

bool FolderArchive::Open() {
    for (const std::string& entry : Directory::ListFiles(mArchiveBasePath)) {
        // Entries begin with the folder as given; what follows is the relative path.
        std::string relative = entry.substr(std::min(entry.size(), mArchiveBasePath.size()));
        if (entry.compare(0, mArchiveBasePath.size(), mArchiveBasePath) != 0) {
            relative = std::filesystem::path(entry).lexically_relative(mArchiveBasePath).generic_string();
        }
        const size_t first = relative.find_first_not_of('/');
        IndexFile(first == std::string::npos ? relative : relative.substr(first));
    }
    return true;
}

bool FolderArchive::Close() {
    return true;
}

std::shared_ptr<File> FolderArchive::LoadFile(const std::string& filePath) {
    return LoadFileRaw(filePath);
}

std::shared_ptr<File> FolderArchive::LoadFile(uint64_t hash) {
    return LoadFileRaw(hash);
}

std::shared_ptr<File> FolderArchive::LoadFileWithin(const std::string& filePath, uint64_t maxSize) {
    return ReadFile(filePath, maxSize);
}

std::shared_ptr<File> FolderArchive::LoadFileRaw(const std::string& filePath) {
    return ReadFile(filePath, std::numeric_limits<uint64_t>::max());
}

std::shared_ptr<File> FolderArchive::ReadFile(const std::string& filePath, uint64_t maxSize) {
    if (!StaysInsideFolder(filePath)) {
        SPDLOG_TRACE("Refusing to load {} from folder archive {}: the path leaves the folder", filePath, GetPath());
        return nullptr;
    }
    const std::string full = mArchiveBasePath + filePath;
    // A FIFO would block the open and a device never end: regular files only.
    std::string error;
    const int in = Platform::OpenRegularFile(full, O_RDONLY, 0, error);
    if (in < 0) {
        SPDLOG_TRACE("Failed to open file {} from folder archive {}: {}", filePath, GetPath(), error);
        return nullptr;
    }
    struct stat status {};
    if (fstat(in, &status) != 0 || !DeclaredSizeFits(filePath, static_cast<uint64_t>(status.st_size), maxSize)) {
        close(in);
        return nullptr;
    }
    // Read straight into the file's own buffer: the whole file is in memory once.
    auto file = std::make_shared<File>();
    file->Buffer = std::make_shared<std::vector<char>>(static_cast<size_t>(status.st_size));
    size_t got = 0;
    while (got < file->Buffer->size()) {
        const ssize_t n = read(in, file->Buffer->data() + got, file->Buffer->size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(in);
    // A file cut short while it is read keeps what was there.
    file->Buffer->resize(got);
    file->IsLoaded = true;
    return file;
}

std::shared_ptr<File> FolderArchive::LoadFileRaw(uint64_t hash) {
    const std::string* path = ResolveHash(hash);
    if (path == nullptr) {
        return nullptr;
    }
    return LoadFileRaw(*path);
}

bool FolderArchive::WriteFile(const std::string& filePath, const std::vector<uint8_t>& data) {
    if (!StaysInsideFolder(filePath)) {
        SPDLOG_ERROR("Refusing to write {} into folder archive {}: the path leaves the folder", filePath, GetPath());
        return false;
    }
    return FileHelper::TryWriteAllBytes(mArchiveBasePath + filePath, data);
}

} // namespace Vorn
