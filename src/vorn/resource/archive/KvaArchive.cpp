#include "vorn/resource/archive/KvaArchive.h"

#include <cstring>
#include <fstream>
#include <new>

#include <StormLib.h>
#include <spdlog/spdlog.h>

namespace Vorn {

bool Bzip2StallGuardLinked();

namespace {

// StormLib sizes its in-memory file table from the table sizes an MPQ header
// declares, before it reads anything else; a damaged header can ask for
// gigabytes. No archive StormLib itself writes has tables this large.
constexpr uint32_t kMaxTableEntries = 1u << 20;

uint32_t ReadLe32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// False when the first MPQ header in the file declares oversized tables;
// anything else (including no header at all) is left for StormLib to judge.
bool HeaderTablesAreSane(const std::string& path, uint32_t& hashEntries, uint32_t& blockEntries) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return true;
    }
    char block[32];
    for (std::streamoff at = 0; at < (std::streamoff(1) << 30); at += 0x200) {
        in.seekg(at);
        if (!in.read(block, sizeof(block))) {
            return true;
        }
        if (std::memcmp(block, "MPQ\x1B", 4) == 0) {
            // User data ahead of the archive: the header follows at the offset it names.
            in.seekg(at + static_cast<std::streamoff>(ReadLe32(block + 8)));
            if (!in.read(block, sizeof(block)) || std::memcmp(block, "MPQ\x1A", 4) != 0) {
                return true;
            }
        } else if (std::memcmp(block, "MPQ\x1A", 4) != 0) {
            continue;
        }
        hashEntries = ReadLe32(block + 24);
        blockEntries = ReadLe32(block + 28);
        return hashEntries <= kMaxTableEntries && blockEntries <= kMaxTableEntries;
    }
    return true;
}

} // namespace

KvaArchive::KvaArchive(const std::string& archivePath) : Archive(archivePath) {
    // StormLib's bzip2 sectors rely on the guard against stalled streams.
    static const bool guarded = Bzip2StallGuardLinked();
    (void)guarded;
}

KvaArchive::~KvaArchive() {
    SPDLOG_TRACE("destruct kvaarchive: {}", GetPath());
    if (mMainMPQ != nullptr) {
        Close();
    }
}

bool KvaArchive::Open() {
    uint32_t hashEntries = 0;
    uint32_t blockEntries = 0;
    if (!HeaderTablesAreSane(GetPath(), hashEntries, blockEntries)) {
        SPDLOG_ERROR("Failed to load mpq file \"{}\": its header declares {} hash and {} block entries", GetPath(),
                     hashEntries, blockEntries);
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        HANDLE handle = nullptr;
        if (!SFileOpenArchive(GetPath().c_str(), 0, MPQ_OPEN_READ_ONLY, &handle)) {
            SPDLOG_ERROR("Failed to load mpq file \"{}\"", GetPath());
            mMainMPQ = nullptr;
            return false;
        }
        mMainMPQ = handle;
    }
    SPDLOG_INFO("Opened mpq file \"{}\"", GetPath());

    const std::shared_ptr<File> list = LoadFile("(listfile)");
    if (list == nullptr) {
        return true;
    }
    for (const std::string& name : SplitListFile(*list->Buffer)) {
        IndexFile(name);
    }
    return true;
}

std::vector<std::string> KvaArchive::SplitListFile(const std::vector<char>& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        size_t end = start;
        while (end < list.size() && list[end] != '\n') {
            end++;
        }
        std::string name(list.begin() + static_cast<std::ptrdiff_t>(start),
                         list.begin() + static_cast<std::ptrdiff_t>(end));
        // Only a CR belongs to the line end; lists written with LF alone keep every name whole.
        if (!name.empty() && name.back() == '\r') {
            name.pop_back();
        }
        names.push_back(std::move(name));
        if (end == list.size()) {
            break;
        }
        start = end + 1;
    }
    return names;
}

bool KvaArchive::Close() {
    const std::lock_guard<std::mutex> lock(mMutex);
    HANDLE handle = mMainMPQ;
    mMainMPQ = nullptr;
    if (!SFileCloseArchive(handle)) {
        SPDLOG_ERROR("({}) Failed to close mpq {}", GetLastError(), static_cast<const void*>(handle));
        return false;
    }
    return true;
}

std::shared_ptr<File> KvaArchive::LoadFile(uint64_t hash) {
    return Archive::LoadFile(hash);
}

std::shared_ptr<File> KvaArchive::LoadFile(const std::string& filePath) {
    const std::lock_guard<std::mutex> lock(mMutex);
    if (mMainMPQ == nullptr) {
        SPDLOG_TRACE("Failed to open file {} from mpq archive {}. Archive not open.", filePath, GetPath());
        return nullptr;
    }
    HANDLE fileHandle = nullptr;
    if (!SFileOpenFileEx(mMainMPQ, filePath.c_str(), SFILE_OPEN_FROM_MPQ, &fileHandle)) {
        SPDLOG_TRACE("({}) Failed to open file {} from mpq archive  {}.", GetLastError(), filePath, GetPath());
        return nullptr;
    }
    // The archives this runtime reads never hold patch files, and StormLib
    // reads a damaged patch header beyond its buffer: refuse them up front.
    DWORD flags = 0;
    if (!SFileGetFileInfo(fileHandle, SFileInfoFlags, &flags, sizeof(flags), nullptr) ||
        (flags & (MPQ_FILE_PATCH_FILE | MPQ_FILE_DELETE_MARKER)) != 0) {
        SPDLOG_ERROR("File {} in mpq archive {} is a patch or deletion entry (flags 0x{:08X}); it is not loaded",
                     filePath, GetPath(), flags);
        SFileCloseFile(fileHandle);
        return nullptr;
    }
    const DWORD size = SFileGetFileSize(fileHandle, nullptr);
    if (size == 0) {
        SPDLOG_TRACE("({}) Failed to load file {}; filesize 0", GetLastError(), filePath);
        SFileCloseFile(fileHandle);
        return nullptr;
    }
    if (size == SFILE_INVALID_SIZE) {
        SPDLOG_ERROR("({}) Failed to get the size of file {} in mpq archive {}", GetLastError(), filePath, GetPath());
        SFileCloseFile(fileHandle);
        return nullptr;
    }
    if (size > kMaxFileSize) {
        SPDLOG_ERROR("File {} in mpq archive {} declares {} bytes, more than the {} a file may hold", filePath,
                     GetPath(), size, kMaxFileSize);
        SFileCloseFile(fileHandle);
        return nullptr;
    }

    auto file = std::make_shared<File>();
    try {
        file->Buffer = std::make_shared<std::vector<char>>(size);
    } catch (const std::bad_alloc&) {
        SPDLOG_ERROR("Out of memory loading file {} ({} bytes) from mpq archive {}", filePath, size, GetPath());
        SFileCloseFile(fileHandle);
        return nullptr;
    }
    DWORD bytesRead = 0;
    if (!SFileReadFile(fileHandle, file->Buffer->data(), size, &bytesRead, nullptr) || bytesRead != size) {
        SPDLOG_ERROR("({}) Failed to read file {} from mpq archive {}", GetLastError(), filePath, GetPath());
        if (!SFileCloseFile(fileHandle)) {
            SPDLOG_ERROR("({}) Failed to close file {} from mpq after read failure in archive {}", GetLastError(),
                         filePath, GetPath());
        }
        return nullptr;
    }
    if (!SFileCloseFile(fileHandle)) {
        SPDLOG_ERROR("({}) Failed to close file {} from mpq archive {}", GetLastError(), filePath, GetPath());
    }
    file->IsLoaded = true;
    return file;
}

bool KvaArchive::WriteFile(const std::string&, const std::vector<uint8_t>&) {
    SPDLOG_INFO("kva does not support WriteFile, please use an k2a instead");
    return false;
}

} // namespace Vorn
