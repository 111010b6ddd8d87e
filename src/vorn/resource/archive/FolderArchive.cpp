#include "vorn/resource/archive/FolderArchive.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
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
    std::error_code ec;
    if (!std::filesystem::is_regular_file(full, ec)) {
        return nullptr;
    }
    // Read straight into the file's own buffer: the whole file is in memory once.
    std::ifstream in(full, std::ios::binary | std::ios::ate);
    if (!in.is_open()) {
        return nullptr;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || !DeclaredSizeFits(filePath, static_cast<uint64_t>(size), maxSize)) {
        return nullptr;
    }
    auto file = std::make_shared<File>();
    file->Buffer = std::make_shared<std::vector<char>>(static_cast<size_t>(size));
    in.seekg(0);
    in.read(file->Buffer->data(), size);
    // A file cut short while it is read keeps what was there.
    file->Buffer->resize(static_cast<size_t>(in.gcount()));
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
    // The written file's resolved place stays inside the folder: a link on
    // the way (or at the file's own name, or a temporary name planted beside
    // it) never carries the write out of it.
    Platform::ReplacingFile file;
    std::string error;
    const bool opened = file.OpenInside(GetPath(), filePath, error);
    for (const std::string& leftover : file.Cleared()) {
        SPDLOG_WARN("Removed {}, left by a write into folder archive {} that was cut short", leftover, GetPath());
    }
    if (!opened) {
        SPDLOG_ERROR("Refusing to write {} into folder archive {}: {}", filePath, GetPath(), error);
        return false;
    }
    if (!file.Write(data.data(), data.size(), error) || !file.Commit(error)) {
        SPDLOG_ERROR("Could not write {} into folder archive {}: {}", filePath, GetPath(), error);
        return false;
    }
    return true;
}

} // namespace Vorn
