#include "vorn/resource/archive/KvaArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <string_view>
#include <unordered_set>

#include <StormLib.h>
#include <spdlog/spdlog.h>

namespace Vorn {

bool Bzip2StallGuardLinked();

namespace {

// StormLib sizes its in-memory file table from the table sizes an MPQ header
// declares, before it reads anything else; a damaged header can ask for
// gigabytes. No archive StormLib itself writes has tables this large.
constexpr uint32_t kMaxTableEntries = 1u << 20;
// 16 MiB sectors; the archives StormLib writes use 4 KiB.
constexpr uint16_t kMaxSectorShift = 15;

uint32_t ReadLe32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// False when the MPQ header StormLib would take declares oversized tables, or
// when StormLib's search for a header would meet an MPK header first; anything
// else (including no header at all) is left for StormLib to judge. The search
// follows StormLib's: every 512 bytes from the start, and once from the
// header offset of the first user data block that fits the file, then every
// 512 bytes from there.
bool HeaderTablesAreSane(const std::string& path, uint32_t& hashEntries, uint32_t& blockEntries) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return true;
    }
    const auto fileSize = static_cast<uint64_t>(static_cast<std::streamoff>(in.tellg()));
    bool userDataSeen = false;
    char block[32];
    for (uint64_t at = 0; at < fileSize && at < (uint64_t{1} << 30);) {
        in.seekg(static_cast<std::streamoff>(at));
        const auto got = static_cast<size_t>(in.read(block, sizeof(block)).gcount());
        in.clear();
        if (got < 4) {
            return true;
        }
        std::memset(block + got, 0, sizeof(block) - got);
        if (!userDataSeen && std::memcmp(block, "MPQ\x1B", 4) == 0) {
            // User data ahead of the archive, when its sizes are consistent and
            // the header it points to fits the file: the search goes on there.
            const uint32_t userDataSize = ReadLe32(block + 4);
            const uint32_t headerOffset = ReadLe32(block + 8);
            const uint32_t userDataHeaderSize = ReadLe32(block + 12);
            if (userDataHeaderSize <= userDataSize && userDataSize <= headerOffset &&
                at + headerOffset + 0x20 < fileSize) {
                userDataSeen = true;
                at += headerOffset;
                continue;
            }
        } else if (std::memcmp(block, "MPK\x1A", 4) == 0) {
            // StormLib asserts on damaged MPK headers; this runtime never reads MPK archives.
            hashEntries = blockEntries = 0xFFFFFFFF;
            return false;
        } else if (std::memcmp(block, "MPQ\x1A", 4) == 0 && ReadLe32(block + 4) >= 0x20) {
            hashEntries = ReadLe32(block + 24);
            blockEntries = ReadLe32(block + 28);
            // Sectors are 512 bytes shifted left by this; StormLib divides by the
            // result and allocates buffers of it, so it must stay small and non-zero.
            uint16_t sectorShift;
            std::memcpy(&sectorShift, block + 14, sizeof(sectorShift));
            if (sectorShift > kMaxSectorShift) {
                hashEntries = blockEntries = 0xFFFFFFFF;
                return false;
            }
            return hashEntries <= kMaxTableEntries && blockEntries <= kMaxTableEntries;
        }
        at += 0x200;
    }
    return true;
}

// The MPQ cipher, for the sector offset tables of encrypted files.
class MpqCipher {
public:
    MpqCipher() {
        uint32_t seed = 0x00100001;
        for (uint32_t index1 = 0; index1 < 0x100; index1++) {
            for (uint32_t index2 = index1, i = 0; i < 5; i++, index2 += 0x100) {
                seed = (seed * 125 + 3) % 0x2AAAAB;
                const uint32_t high = (seed & 0xFFFF) << 0x10;
                seed = (seed * 125 + 3) % 0x2AAAAB;
                mTable[index2] = high | (seed & 0xFFFF);
            }
        }
    }

    void Decrypt(uint32_t* words, size_t count, uint32_t key) const {
        uint32_t seed = 0xEEEEEEEE;
        for (size_t i = 0; i < count; i++) {
            seed += mTable[0x400 + (key & 0xFF)];
            const uint32_t plain = words[i] ^ (key + seed);
            key = ((~key << 0x15) + 0x11111111) | (key >> 0x0B);
            seed = plain + seed + (seed << 5) + 3;
            words[i] = plain;
        }
    }

private:
    uint32_t mTable[0x500];
};

// The stored bytes of one file, read straight from the archive file: small
// files in one read, larger ones piece by piece.
class StoredBytes {
public:
    StoredBytes(int archive, uint64_t base, uint32_t size) : mArchive(archive), mBase(base), mSize(size) {
        if (size <= kWholeReadLimit) {
            mWhole.resize(size);
            mHasWhole = ReadFromFile(0, mWhole.data(), size);
        }
    }

    // False when the bytes [offset, offset + length) are not all there.
    bool Read(uint64_t offset, void* destination, uint32_t length) {
        if (offset + length > mSize) {
            return false;
        }
        if (mHasWhole) {
            std::memcpy(destination, mWhole.data() + offset, length);
            return true;
        }
        return mWhole.empty() && ReadFromFile(offset, destination, length);
    }

private:
    static constexpr uint32_t kWholeReadLimit = 64 * 1024;

    bool ReadFromFile(uint64_t offset, void* destination, uint32_t length) {
        size_t done = 0;
        while (done < length) {
            const ssize_t n = pread(mArchive, static_cast<char*>(destination) + done, length - done,
                                    static_cast<off_t>(mBase + offset + done));
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int mArchive;
    uint64_t mBase;
    uint32_t mSize;
    std::vector<char> mWhole;
    bool mHasWhole = false;
};

// The first byte of a compressed sector names its compression; the decoder
// of the first MPQ format asserts (and so aborts) on LZMA, which only later
// formats may use.
bool SectorCompressionIsReadable(StoredBytes& bytes, uint64_t at, uint32_t stored, bool encrypted, uint32_t key,
                                 bool firstFormat) {
    uint32_t word = 0;
    if (!bytes.Read(at, &word, std::min<uint32_t>(stored, 4))) {
        return false;
    }
    if (encrypted && stored >= 4) {
        static const MpqCipher cipher;
        cipher.Decrypt(&word, 1, key);
    }
    const uint8_t mask = static_cast<uint8_t>(word & 0xFF);
    return !(firstFormat && mask == MPQ_COMPRESSION_LZMA);
}

} // namespace

// StormLib trusts the sector offset table at the start of a compressed file
// and reads past its own buffer when the table is damaged. The table must be
// what StormLib writes: its own length first, then offsets that only grow and
// stay inside the file's stored bytes; and every compressed sector must name
// a compression StormLib can decode without failing an assertion.
bool KvaArchive::SectorsAreReadable(void* file, uint32_t flags, uint32_t fileSize) {
    if ((flags & MPQ_FILE_COMPRESS_MASK) == 0) {
        return true;
    }
    ULONGLONG byteOffset = 0;
    DWORD storedSize = 0;
    DWORD key = 0;
    if (!SFileGetFileInfo(file, SFileInfoByteOffset, &byteOffset, sizeof(byteOffset), nullptr) ||
        !SFileGetFileInfo(file, SFileInfoCompressedSize, &storedSize, sizeof(storedSize), nullptr) ||
        !SFileGetFileInfo(file, SFileInfoEncryptionKey, &key, sizeof(key), nullptr) || mSectorSize == 0) {
        return false;
    }
    const bool encrypted = (flags & MPQ_FILE_ENCRYPTED) != 0;
    const bool compressed = (flags & MPQ_FILE_COMPRESS) != 0;
    if ((flags & MPQ_FILE_SINGLE_UNIT) != 0) {
        if (!compressed || storedSize >= fileSize) {
            return true;
        }
        StoredBytes bytes(mRawArchive, mHeaderOffset + byteOffset, std::min<uint32_t>(storedSize, 4));
        return SectorCompressionIsReadable(bytes, 0, storedSize, encrypted, key, mFirstFormat);
    }

    StoredBytes bytes(mRawArchive, mHeaderOffset + byteOffset, storedSize);
    const uint64_t sectors = (static_cast<uint64_t>(fileSize) + mSectorSize - 1) / mSectorSize;
    const uint64_t entries = sectors + 1 + ((flags & MPQ_FILE_SECTOR_CRC) != 0 ? 1 : 0);
    if (entries * 4 > storedSize) {
        return false;
    }
    std::vector<uint32_t> offsets(static_cast<size_t>(entries));
    if (!bytes.Read(0, offsets.data(), static_cast<uint32_t>(entries * 4))) {
        return false;
    }
    if (encrypted) {
        static const MpqCipher cipher;
        cipher.Decrypt(offsets.data(), offsets.size(), key - 1);
    }
    if (offsets[0] != entries * 4) {
        return false;
    }
    for (size_t i = 1; i < offsets.size(); i++) {
        if (offsets[i] < offsets[i - 1] || offsets[i] > storedSize) {
            return false;
        }
    }
    if (!compressed) {
        return true;
    }
    for (uint64_t i = 0; i < sectors; i++) {
        const uint32_t stored = offsets[i + 1] - offsets[i];
        const uint64_t expected = std::min<uint64_t>(mSectorSize, fileSize - i * mSectorSize);
        if (stored != 0 && stored < expected &&
            !SectorCompressionIsReadable(bytes, offsets[i], stored, encrypted, key + static_cast<uint32_t>(i),
                                         mFirstFormat)) {
            return false;
        }
    }
    return true;
}

// Sizes in the block table are not trusted: before anything is allocated for
// a file, its stored bytes must lie inside the archive, an uncompressed file
// must store all it declares, and a file cut into sectors must have room for
// the sector offset table its declared size calls for (each sector expands
// to one sector size at most).
bool KvaArchive::ArchiveCanHold(void* file, uint32_t flags, uint32_t fileSize) {
    ULONGLONG byteOffset = 0;
    DWORD storedSize = 0;
    struct stat archive {};
    if (!SFileGetFileInfo(file, SFileInfoByteOffset, &byteOffset, sizeof(byteOffset), nullptr) ||
        !SFileGetFileInfo(file, SFileInfoCompressedSize, &storedSize, sizeof(storedSize), nullptr) ||
        fstat(mRawArchive, &archive) != 0) {
        return false;
    }
    const auto archiveSize = static_cast<uint64_t>(archive.st_size);
    if (mHeaderOffset + byteOffset > archiveSize || storedSize > archiveSize - mHeaderOffset - byteOffset) {
        return false;
    }
    if ((flags & MPQ_FILE_COMPRESS_MASK) == 0) {
        return fileSize <= storedSize;
    }
    // What compression may expand to: a single-unit entry has no sector table
    // to bound it, and large sectors bound little.
    if (!DeclaredSizeFits(fileSize, archiveSize)) {
        return false;
    }
    if ((flags & MPQ_FILE_SINGLE_UNIT) != 0 || mSectorSize == 0) {
        return true;
    }
    const uint64_t sectors = (static_cast<uint64_t>(fileSize) + mSectorSize - 1) / mSectorSize;
    return (sectors + 1) * 4 <= storedSize;
}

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
        SPDLOG_ERROR("Failed to load mpq file \"{}\": its header declares {} hash and {} block entries or an "
                     "unusable sector size",
                     GetPath(), hashEntries, blockEntries);
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        HANDLE handle = nullptr;
        // StormLib would read its internal list and attributes while opening,
        // before any of the checks below could look at them; the list is read
        // through LoadFile instead, and the attributes are not needed.
        const DWORD openFlags = MPQ_OPEN_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES;
        if (!SFileOpenArchive(GetPath().c_str(), 0, openFlags, &handle)) {
            SPDLOG_ERROR("Failed to load mpq file \"{}\"", GetPath());
            mMainMPQ = nullptr;
            return false;
        }
        mMainMPQ = handle;
        if (mRawArchive >= 0) {
            close(mRawArchive);
        }
        mRawArchive = open(GetPath().c_str(), O_RDONLY | O_CLOEXEC);
        ULONGLONG headerOffset = 0;
        DWORD sectorSize = 0;
        TMPQHeader header = {};
        SFileGetFileInfo(handle, SFileMpqHeaderOffset, &headerOffset, sizeof(headerOffset), nullptr);
        SFileGetFileInfo(handle, SFileMpqSectorSize, &sectorSize, sizeof(sectorSize), nullptr);
        SFileGetFileInfo(handle, SFileMpqHeader, &header, sizeof(header), nullptr);
        mHeaderOffset = headerOffset;
        mSectorSize = sectorSize;
        // The header comes back as stored: StormLib reads a version it does not
        // know, or a header too short for its version, as the first format.
        const bool laterFormat = (header.wFormatVersion == MPQ_FORMAT_VERSION_2 && header.dwHeaderSize >= 0x2C) ||
                                 (header.wFormatVersion == MPQ_FORMAT_VERSION_3 && header.dwHeaderSize >= 0x44) ||
                                 (header.wFormatVersion == MPQ_FORMAT_VERSION_4 && header.dwHeaderSize >= 0xD0);
        mFirstFormat = !laterFormat;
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
    // A name listed again adds nothing to the index: a list of one name
    // repeated must cost no more than the one name.
    std::unordered_set<std::string_view> seen;
    const char* const data = list.data();
    size_t start = 0;
    while (true) {
        const void* lineFeed = start < list.size() ? std::memchr(data + start, '\n', list.size() - start) : nullptr;
        const size_t end =
            lineFeed != nullptr ? static_cast<size_t>(static_cast<const char*>(lineFeed) - data) : list.size();
        size_t length = end - start;
        // Only a CR belongs to the line end; lists written with LF alone keep every name whole.
        if (length > 0 && data[end - 1] == '\r') {
            length--;
        }
        if (seen.emplace(data + start, length).second) {
            names.emplace_back(data + start, length);
        }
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
    if (mRawArchive >= 0) {
        close(mRawArchive);
        mRawArchive = -1;
    }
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
    if (size != 0 && size != SFILE_INVALID_SIZE && !ArchiveCanHold(fileHandle, flags, size)) {
        SPDLOG_ERROR("File {} in mpq archive {} declares {} bytes, more than the archive can hold; it is not loaded",
                     filePath, GetPath(), size);
        SFileCloseFile(fileHandle);
        return nullptr;
    }
    if (size != 0 && size != SFILE_INVALID_SIZE && size <= kMaxFileSize &&
        !SectorsAreReadable(fileHandle, flags, size)) {
        SPDLOG_ERROR("File {} in mpq archive {} has damaged sectors; it is not loaded", filePath, GetPath());
        SFileCloseFile(fileHandle);
        return nullptr;
    }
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
