#include "vorn/resource/archive/FolderArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"
#include "vorn/resource/archive/FileHelper.h"
#include "vorn/utils/LogText.h"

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

struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// What a file takes on disk: a sparse file stores only the blocks written.
uint64_t AllocatedBytes(const struct stat& info) {
    return static_cast<uint64_t>(info.st_blocks) * 512;
}
} // namespace

FolderArchive::FolderArchive(const std::string& archivePath) : Archive(archivePath) {
    mArchiveBasePath = archivePath + "/";
}

FolderArchive::~FolderArchive() {
    SPDLOG_TRACE("destruct folderarchive: {}", GetPath());
}

bool FolderArchive::Open() {
    struct Listed {
        std::string path;
        uint64_t size;
        uint64_t allocated;
    };
    std::vector<Listed> listed;
    // The folder's own size, as an archive file's: what its files take on disk.
    uint64_t allocatedTotal = 0;
    // The walk itself costs with what it meets: every name is counted as it
    // is met (folders too, which the manager keeps as well), and the walk
    // stops at the first past the bounds, long before a tree of millions.
    uint64_t names = 0;
    uint64_t nameBytes = 0;
    std::error_code ec;
    if (!std::filesystem::is_directory(mArchiveBasePath, ec)) {
        return true;
    }
    std::filesystem::recursive_directory_iterator entries(
        mArchiveBasePath, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && entries != std::filesystem::recursive_directory_iterator(); entries.increment(ec)) {
        // Entries begin with the folder as given; what follows is the relative path.
        const std::string entry = entries->path().generic_string();
        std::string relative = entry.substr(std::min(entry.size(), mArchiveBasePath.size()));
        if (entry.compare(0, mArchiveBasePath.size(), mArchiveBasePath) != 0) {
            relative = entries->path().lexically_relative(mArchiveBasePath).generic_string();
        }
        relative.erase(0, std::min(relative.size(), relative.find_first_not_of('/')));
        if (++names > NamesAllowed()) {
            DeclaredNamesFit(names, "its folders", true);
            return false;
        }
        nameBytes += relative.size();
        if (nameBytes > kMaxNameBytes) {
            SPDLOG_ERROR("Archive {} holds names of more than {} bytes together, up to {}; it is not loaded", GetPath(),
                         kMaxNameBytes, LogText(relative));
            return false;
        }
        std::error_code entryError;
        if (entries->is_directory(entryError)) {
            // Each level open holds a descriptor and the path down to it.
            if (static_cast<uint64_t>(entries.depth()) + 1 > kMaxFolderDepth) {
                SPDLOG_ERROR("Archive {} nests folders more than {} deep, at {}; it is not loaded", GetPath(),
                             kMaxFolderDepth, LogText(relative));
                return false;
            }
            continue;
        }
        if (entryError) {
            continue;
        }
        Listed file{relative, 0, 0};
        struct stat info {};
        if (stat(entry.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            file.size = static_cast<uint64_t>(info.st_size);
            file.allocated = AllocatedBytes(info);
            allocatedTotal += file.allocated;
        }
        listed.push_back(std::move(file));
    }
    if (ec) {
        SPDLOG_WARN("Listing {} stopped early: {}", GetPath(), ec.message());
    }
    if (!DeclaredNamesFit(names, "its folders")) {
        return false;
    }
    ListedSizes sizes(*this, allocatedTotal);
    for (const Listed& file : listed) {
        if (!sizes.Add(file.size, file.allocated)) {
            sizes.Refuse(file.path);
            return false;
        }
    }
    for (const Listed& file : listed) {
        IndexFile(file.path);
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

std::optional<uint64_t> FolderArchive::DeclaredFileSize(const std::string& filePath) {
    struct stat info {};
    if (!StaysInsideFolder(filePath) || stat((mArchiveBasePath + filePath).c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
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
    const OpenFile opened{Platform::OpenRegularFile(full, O_RDONLY, 0, error)};
    const int fd = opened.fd;
    if (fd < 0) {
        SPDLOG_TRACE("Failed to open file {} from folder archive {}: {}", filePath, GetPath(), error);
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return nullptr;
    }
    // A file is the entry of a folder archive: its size is what it declares,
    // its blocks on disk what it stores, so a sparse file of gigabytes that
    // holds nothing is the zip bomb of a folder.
    const auto size = static_cast<uint64_t>(info.st_size);
    if (!DeclaredSizeFits(filePath, size, std::min(maxSize, kMaxFileSize)) ||
        !EntryExpansionFits(filePath, size, AllocatedBytes(info))) {
        return nullptr;
    }
    auto file = std::make_shared<File>();
    file->Buffer = std::make_shared<std::vector<char>>(static_cast<size_t>(size));
    // Read straight into the file's own buffer: the whole file is in memory once.
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, file->Buffer->data() + got, static_cast<size_t>(size) - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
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
