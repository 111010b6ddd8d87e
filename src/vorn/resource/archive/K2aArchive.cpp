#include "vorn/resource/archive/K2aArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>
#include <zip.h>

#include "platform/win32/FileReplace.h"
#include "vorn/utils/LogText.h"

namespace Vorn {

namespace {
constexpr zip_uint64_t kReadChunk = 4u << 20;

struct ZipFileClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileClose>;

struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;

// zip_close writes the changes and frees the handle. When it fails the handle
// stays open with its error, which goes into error before the handle is
// discarded.
bool SaveAndClose(ZipHandle& handle, std::string* error = nullptr) {
    if (zip_close(handle.get()) == 0) {
        handle.release();
        return true;
    }
    if (error != nullptr) {
        zip_error_t* zipError = zip_get_error(handle.get());
        *error = fmt::format("{} ({})", zip_error_strerror(zipError), zip_error_code_zip(zipError));
    }
    handle.reset();
    return false;
}

// What a zip's end of central directory records declare: how many entries
// its directory holds and how many bytes it takes, before libzip reads it.
// libzip tries each end record it finds in the file's last 64 KiB, the zip64
// record its locator points to in place of the plain record's values; the
// largest of all those claims is taken, whichever libzip would settle on.
struct DirectoryClaim {
    uint64_t entries = 0;
    uint64_t bytes = 0;
};

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(Le16(p)) | (static_cast<uint32_t>(Le16(p + 2)) << 16);
}

uint64_t Le64(const uint8_t* p) {
    return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

bool ReadAt(int file, uint64_t offset, uint8_t* into, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(file, into + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

DirectoryClaim ReadDirectoryClaim(int file, uint64_t fileSize) {
    constexpr size_t kEndRecord = 22;
    constexpr size_t kLocator = 20;
    constexpr size_t kZip64EndRecord = 56;
    DirectoryClaim claim;
    const uint64_t tailSize = std::min<uint64_t>(fileSize, kEndRecord + 0xFFFF);
    std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
    if (tailSize < kEndRecord || !ReadAt(file, fileSize - tailSize, tail.data(), tail.size())) {
        return claim;
    }
    const uint64_t tailAt = fileSize - tailSize;
    for (size_t at = 0; at + kEndRecord <= tail.size(); at++) {
        const uint8_t* end = tail.data() + at;
        if (Le32(end) != 0x06054B50) {
            continue;
        }
        // In front of a zip64 record the plain record's all-ones fields only say "see there".
        uint64_t entries = std::max(Le16(end + 8), Le16(end + 10));
        uint64_t bytes = Le32(end + 12);
        const uint64_t recordAt = tailAt + at;
        uint8_t locator[kLocator];
        uint8_t zip64[kZip64EndRecord];
        if (recordAt >= kLocator && ReadAt(file, recordAt - kLocator, locator, kLocator) &&
            Le32(locator) == 0x07064B50 && fileSize >= kZip64EndRecord &&
            Le64(locator + 8) <= fileSize - kZip64EndRecord &&
            ReadAt(file, Le64(locator + 8), zip64, kZip64EndRecord) && Le32(zip64) == 0x06064B50) {
            entries = std::max({entries == 0xFFFF ? 0 : entries, Le64(zip64 + 24), Le64(zip64 + 32)});
            bytes = std::max(bytes == 0xFFFFFFFF ? 0 : bytes, Le64(zip64 + 40));
        }
        claim.entries = std::max(claim.entries, entries);
        claim.bytes = std::max(claim.bytes, bytes);
    }
    return claim;
}

// libzip's text for an error number of zip_open.
std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}
} // namespace

void ZipDiscard::operator()(zip* handle) const {
    zip_discard(handle);
}

K2aArchive::K2aArchive(const std::string& archivePath) : Archive(archivePath) {}

K2aArchive::~K2aArchive() {
    SPDLOG_TRACE("destruct k2aarchive: {}", GetPath());
    Close();
}

bool K2aArchive::Open() {
    // A FIFO or a device named like an archive would block libzip's open, or
    // never end: the path must hold a regular file, or nothing (the archive
    // then starts empty, and its first write makes the file).
    std::string error;
    const int file = Platform::OpenRegularFile(GetPath(), O_RDONLY, 0, error);
    struct stat status {};
    if (file < 0 && !(stat(GetPath().c_str(), &status) != 0 && errno == ENOENT)) {
        SPDLOG_ERROR("Failed to load zip file \"{}\": {}", GetPath(), error);
        return false;
    }
    const uint64_t archiveSize = file >= 0 && fstat(file, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    // libzip reads the whole directory, and holds some 700 bytes for each of
    // its entries, before a name of it could be counted: the names are judged
    // from what the directory's end records declare.
    const DirectoryClaim claim = file >= 0 ? ReadDirectoryClaim(file, archiveSize) : DirectoryClaim{};
    if (file >= 0) {
        close(file);
    }
    if (!DeclaredNamesFit(claim.entries, "its zip directory")) {
        return false;
    }
    if (claim.bytes > kMaxDirectorySize) {
        SPDLOG_ERROR("Archive {} declares a directory of {} bytes, more than the {} one may take; it is not loaded",
                     GetPath(), claim.bytes, kMaxDirectorySize);
        return false;
    }
    int zipError = ZIP_ER_OK;
    mZipArchive.reset(zip_open(GetPath().c_str(), ZIP_CREATE, &zipError));
    if (mZipArchive == nullptr) {
        SPDLOG_ERROR("Failed to load zip file \"{}\": {}", GetPath(), ZipErrorText(zipError));
        return false;
    }
    ListedSizes listed(*this, archiveSize);
    const zip_int64_t count = zip_get_num_entries(mZipArchive.get(), 0);
    uint64_t unreadable = 0;
    std::string firstUnreadable;
    uint16_t firstMethod = 0;
    for (zip_int64_t i = 0; i < count; i++) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(mZipArchive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 || stat.name == nullptr) {
            continue;
        }
        const std::string entry(stat.name);
        if ((stat.valid & ZIP_STAT_SIZE) != 0 &&
            !listed.Add(stat.size, (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? stat.comp_size : 0)) {
            listed.Refuse(entry);
            mZipArchive.reset();
            return false;
        }
        if (entry.empty() || entry.back() == '/') {
            continue;
        }
        // An entry this libzip cannot inflate would fail every load without a
        // word; left out of the index, an earlier archive's file of that name
        // serves instead.
        if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && zip_compression_method_supported(stat.comp_method, 0) == 0) {
            if (unreadable++ == 0) {
                firstUnreadable = entry;
                firstMethod = stat.comp_method;
            }
            continue;
        }
        IndexFile(entry);
    }
    if (unreadable > 0) {
        SPDLOG_ERROR("Archive {} holds {} files compressed by a method this libzip cannot read, the first {} (zip "
                     "method {}); they are not loaded",
                     GetPath(), unreadable, LogText(firstUnreadable), firstMethod);
    }
    return true;
}

bool K2aArchive::Close() {
    bool result = true;
    if (mZipArchive != nullptr && !SaveAndClose(mZipArchive)) {
        SPDLOG_ERROR("Failed to close zip file \"{}\"", GetPath());
        result = false;
    }
    const std::lock_guard<std::mutex> lock(mMutex);
    for (ZipHandle& handle : mZipArchivePool) {
        if (!SaveAndClose(handle)) {
            SPDLOG_ERROR("Failed to close pooled zip file \"{}\"", GetPath());
            result = false;
        }
    }
    mZipArchivePool.clear();
    mPoolGeneration++;
    return result;
}

ZipHandle K2aArchive::GetZipHandle() {
    const std::lock_guard<std::mutex> lock(mMutex);
    ZipHandle handle;
    if (!mZipArchivePool.empty()) {
        handle = std::move(mZipArchivePool.back());
        mZipArchivePool.pop_back();
    } else {
        // Opened from a descriptor that was checked to be a regular file, as
        // at Open: the path may name something else by now.
        std::string error;
        const int file = Platform::OpenRegularFile(GetPath(), O_RDONLY, 0, error);
        int zipError = ZIP_ER_OK;
        if (file >= 0) {
            handle.reset(zip_fdopen(file, ZIP_RDONLY, &zipError));
            if (handle == nullptr) {
                close(file);
                error = ZipErrorText(zipError);
            }
        }
        if (handle == nullptr) {
            SPDLOG_TRACE("Failed to open zip file \"{}\" for reading: {}", GetPath(), error);
        }
    }
    if (handle != nullptr) {
        mLentHandles[handle.get()] = mPoolGeneration;
    }
    return handle;
}

void K2aArchive::ReleaseZipHandle(ZipHandle handle) {
    if (handle == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mLentHandles.find(handle.get());
    const bool current = it != mLentHandles.end() && it->second == mPoolGeneration;
    if (it != mLentHandles.end()) {
        mLentHandles.erase(it);
    }
    // One opened before the last save would go on serving the old file: it is
    // discarded as it goes out of scope.
    if (current) {
        mZipArchivePool.push_back(std::move(handle));
    }
}

std::shared_ptr<File> K2aArchive::LoadFile(uint64_t hash) {
    return Archive::LoadFile(hash);
}

std::shared_ptr<File> K2aArchive::LoadFile(const std::string& filePath) {
    return LoadFileWithin(filePath, kMaxFileSize);
}

std::shared_ptr<File> K2aArchive::LoadFileWithin(const std::string& filePath, uint64_t maxSize) {
    ZipHandle handle = GetZipHandle();
    if (handle == nullptr) {
        SPDLOG_TRACE("Failed to open file {} from zip archive {}. Archive not open.", filePath, GetPath());
        return nullptr;
    }
    std::shared_ptr<File> file = ReadEntry(handle.get(), filePath, std::min<uint64_t>(maxSize, kMaxFileSize));
    ReleaseZipHandle(std::move(handle));
    return file;
}

std::optional<uint64_t> K2aArchive::DeclaredFileSize(const std::string& filePath) {
    ZipHandle handle = GetZipHandle();
    if (handle == nullptr) {
        return std::nullopt;
    }
    std::optional<uint64_t> size;
    const zip_int64_t index = zip_name_locate(handle.get(), filePath.c_str(), 0);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (index >= 0 && zip_stat_index(handle.get(), static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0) {
        size = stat.size;
    }
    ReleaseZipHandle(std::move(handle));
    return size;
}

std::shared_ptr<File> K2aArchive::ReadEntry(zip* handle, const std::string& filePath, uint64_t maxSize) {
    const zip_int64_t index = zip_name_locate(handle, filePath.c_str(), 0);
    if (index < 0) {
        SPDLOG_TRACE("Failed to find file {} in zip archive  {}.", filePath, GetPath());
        return nullptr;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(handle, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        SPDLOG_TRACE("Failed to get entry information for file {} in zip archive  {}.", filePath, GetPath());
        return nullptr;
    }
    if (stat.size == 0) {
        SPDLOG_TRACE("Failed to load file {}; filesize 0", filePath);
        return nullptr;
    }
    if (!DeclaredSizeFits(filePath, stat.size, maxSize)) {
        return nullptr;
    }
    if (!EntryExpansionFits(filePath, stat.size, (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? stat.comp_size : 0)) {
        return nullptr;
    }
    ZipEntry entry(zip_fopen_index(handle, static_cast<zip_uint64_t>(index), 0));
    if (entry == nullptr) {
        SPDLOG_TRACE("Failed to open file {} in zip archive  {}.", filePath, GetPath());
        return nullptr;
    }

    auto file = std::make_shared<File>();
    bool readOk = true;
    try {
        // The declared size is only a claim: the buffer grows with the bytes
        // that actually arrive, so a forged size costs no more than the data.
        file->Buffer = std::make_shared<std::vector<char>>();
        std::vector<char>& buffer = *file->Buffer;
        buffer.reserve(static_cast<size_t>(std::min<zip_uint64_t>(stat.size, kReadChunk)));
        while (buffer.size() < stat.size) {
            const size_t at = buffer.size();
            const size_t want = static_cast<size_t>(std::min<zip_uint64_t>(stat.size - at, kReadChunk));
            if (buffer.capacity() < at + want) {
                buffer.reserve(std::min<size_t>(static_cast<size_t>(stat.size), std::max(at * 2, at + want)));
            }
            buffer.resize(at + want);
            const zip_int64_t n = zip_fread(entry.get(), buffer.data() + at, want);
            if (n <= 0) {
                readOk = false;
                break;
            }
            buffer.resize(at + static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        SPDLOG_ERROR("Out of memory loading file {} ({} bytes) from zip archive {}", filePath, stat.size, GetPath());
        return nullptr;
    }
    if (readOk) {
        // libzip checks the CRC only once a read reaches past the entry's end.
        char probe;
        readOk = zip_fread(entry.get(), &probe, 1) == 0;
    }
    if (!readOk) {
        SPDLOG_TRACE("Error reading file {} in zip archive  {}.", filePath, GetPath());
        return nullptr;
    }
    // closed here for its result: a failed check shows only at the close
    if (zip_fclose(entry.release()) != 0) {
        SPDLOG_TRACE("Error closing file {} in zip archive  {}.", filePath, GetPath());
        return nullptr;
    }
    file->IsLoaded = true;
    return file;
}

bool K2aArchive::WriteFile(const std::string& filePath, const std::vector<uint8_t>& data) {
    if (mZipArchive == nullptr) {
        SPDLOG_ERROR("Cannot write to zip: Archive is not open.");
        return false;
    }
    ZipSource source(zip_source_buffer(mZipArchive.get(), data.data(), data.size(), 0));
    if (source == nullptr) {
        SPDLOG_ERROR("Failed to create zip source for file \"{}\"", filePath);
        return false;
    }
    if (zip_file_add(mZipArchive.get(), filePath.c_str(), source.get(), ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        SPDLOG_ERROR("Failed to add file \"{}\" to ZIP", filePath);
        return false;
    }
    // the archive owns the source once it is added
    source.release();
    if (std::string error; !SaveAndClose(mZipArchive, &error)) {
        SPDLOG_ERROR("Failed to save changes to zip archive: {}", error);
        return false;
    }
    ClosePooledHandles();
    SPDLOG_INFO("Successfully wrote file: {}", filePath);
    int zipError = ZIP_ER_OK;
    mZipArchive.reset(zip_open(GetPath().c_str(), ZIP_CREATE, &zipError));
    if (mZipArchive == nullptr) {
        SPDLOG_ERROR("Failed to reopen zip file after writing: {}", ZipErrorText(zipError));
        return false;
    }
    IndexFile(filePath);
    return true;
}

void K2aArchive::ClosePooledHandles() {
    const std::lock_guard<std::mutex> lock(mMutex);
    mZipArchivePool.clear();
    mPoolGeneration++;
}

} // namespace Vorn
