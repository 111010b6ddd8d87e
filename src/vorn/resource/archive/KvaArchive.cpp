#include "vorn/resource/archive/KvaArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>

#include <StormLib.h>
#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"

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

// The header fields StormLib trusts, in the two formats the runtime reads.
// Later formats add tables of another kind (HET and BET), whose loaders fail
// assertions on forged sizes; no extractor writes them, so they are refused.
struct MpqHeaderFields {
    uint32_t headerSize;
    uint32_t archiveSize;
    uint16_t format;
    uint16_t sectorShift;
    uint64_t hashTablePos;
    uint64_t blockTablePos;
    uint32_t hashEntries;
    uint32_t blockEntries;
    uint64_t hiBlockTablePos;
};

constexpr uint32_t kHeaderSizeV1 = 0x20;
constexpr uint32_t kHeaderSizeV2 = 0x2C;
constexpr uint64_t kTableEntrySize = 16;

// Why StormLib must not be given the header found at headerAt in a file of
// fileSize bytes, or empty when it may. Every table the header places must
// lie inside the file, and the sizes must agree with one another, as in
// every archive StormLib writes: StormLib reads the tables by these fields
// without checking them, and asserts or reads past its buffers when they
// are wrong.
std::string HeaderFieldsRefusal(const MpqHeaderFields& header, uint64_t headerAt, uint64_t fileSize) {
    if (header.format > 1) {
        return fmt::format("uses MPQ format {}; only formats 1 and 2 are read", header.format + 1);
    }
    const uint32_t expectedSize = header.format == 0 ? kHeaderSizeV1 : kHeaderSizeV2;
    if (header.headerSize != expectedSize) {
        return fmt::format("declares a format {} header of {} bytes, not {}", header.format + 1, header.headerSize,
                           expectedSize);
    }
    if (header.sectorShift > kMaxSectorShift) {
        return fmt::format("declares sectors of 512 << {} bytes, more than 512 << {}", header.sectorShift,
                           kMaxSectorShift);
    }
    if (header.hashEntries == 0 || header.hashEntries > kMaxTableEntries ||
        (header.hashEntries & (header.hashEntries - 1)) != 0 || header.blockEntries > kMaxTableEntries ||
        header.blockEntries > header.hashEntries) {
        return fmt::format("declares {} hash and {} block entries; the hash table must be a power of two of at "
                           "most {} entries and hold at least as many as the block table",
                           header.hashEntries, header.blockEntries, kMaxTableEntries);
    }
    const uint64_t archiveSize = fileSize - headerAt;
    auto inside = [&](uint64_t pos, uint64_t length) { return pos <= archiveSize && length <= archiveSize - pos; };
    if (!inside(header.hashTablePos, header.hashEntries * kTableEntrySize)) {
        return fmt::format("places its hash table of {} entries at {}, beyond its {} bytes", header.hashEntries,
                           header.hashTablePos, archiveSize);
    }
    if (!inside(header.blockTablePos, header.blockEntries * kTableEntrySize)) {
        return fmt::format("places its block table of {} entries at {}, beyond its {} bytes", header.blockEntries,
                           header.blockTablePos, archiveSize);
    }
    if (header.format == 0) {
        return {};
    }
    // Format 2 sizes its tables by where the next one starts, so they must lie
    // as StormLib writes them: after the header the hash table, right after
    // it the block table, then the high block table when there is one, which
    // ends the archive.
    const uint64_t hashEnd = header.hashTablePos + header.hashEntries * kTableEntrySize;
    const uint64_t blockEnd = header.blockTablePos + header.blockEntries * kTableEntrySize;
    const uint64_t end =
        header.hiBlockTablePos != 0 ? header.hiBlockTablePos + header.blockEntries * uint64_t{2} : blockEnd;
    if (header.hashTablePos < header.headerSize || header.blockTablePos != hashEnd ||
        (header.hiBlockTablePos != 0 && header.hiBlockTablePos != blockEnd) || header.archiveSize != end ||
        !inside(0, end)) {
        return fmt::format("places its hash table at {}, its block table at {} and its high block table at {} in "
                           "an archive of {} bytes; they must follow one another to its end, after the header",
                           header.hashTablePos, header.blockTablePos, header.hiBlockTablePos, header.archiveSize);
    }
    return {};
}

// Finds the MPQ header StormLib would take, as StormLib searches for it:
// every 512 bytes from the start, and once from the header offset of the
// first user data block that fits the file, then every 512 bytes from there.
// Empty when StormLib may open the file (including when there is no header
// at all, which StormLib refuses by itself), else why not.
std::string HeaderRefusal(int archive) {
    struct stat status {};
    if (fstat(archive, &status) != 0) {
        return {};
    }
    const auto fileSize = static_cast<uint64_t>(status.st_size);
    bool userDataSeen = false;
    char block[kHeaderSizeV2];
    for (uint64_t at = 0; at < fileSize && at < (uint64_t{1} << 30);) {
        const ssize_t read = pread(archive, block, sizeof(block), static_cast<off_t>(at));
        const size_t got = read > 0 ? static_cast<size_t>(read) : 0;
        if (got < 4) {
            return {};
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
            return "has an MPK header; only MPQ archives are read";
        } else if (std::memcmp(block, "MPQ\x1A", 4) == 0) {
            MpqHeaderFields header{};
            header.headerSize = ReadLe32(block + 4);
            header.archiveSize = ReadLe32(block + 8);
            std::memcpy(&header.format, block + 12, 2);
            std::memcpy(&header.sectorShift, block + 14, 2);
            header.hashTablePos = ReadLe32(block + 16);
            header.blockTablePos = ReadLe32(block + 20);
            header.hashEntries = ReadLe32(block + 24);
            header.blockEntries = ReadLe32(block + 28);
            if (header.format == 1) {
                if (got < kHeaderSizeV2) {
                    return "has a format 2 header cut short by the end of the file";
                }
                std::memcpy(&header.hiBlockTablePos, block + 32, 8);
                uint16_t hashHigh;
                uint16_t blockHigh;
                std::memcpy(&hashHigh, block + 40, 2);
                std::memcpy(&blockHigh, block + 42, 2);
                header.hashTablePos |= uint64_t{hashHigh} << 32;
                header.blockTablePos |= uint64_t{blockHigh} << 32;
            }
            return HeaderFieldsRefusal(header, at, fileSize);
        }
        at += 0x200;
    }
    return {};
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

// The compressions a sector may name. KVA archives come from an engine's
// extractor (this runtime writes none), and extractors compress with zlib or
// bzip2, whose decoders stop at the end of the buffer they are given. Every
// other mask is refused before StormLib decodes it:
// - Huffman: the decoder, in the system's StormLib, writes through a wild
//   pointer on bytes that are not Huffman data, and cannot be made safe from
//   here;
// - LZMA: the first format's decoder fails an assertion on it;
// - PKWARE, sparse, the ADPCM audio codecs and chains of several: no
//   extractor writes them, so their decoders would only ever see forged data;
// - bits no compression uses (0x04; a damaged sector read 0x87): nothing.
bool SectorCompressionAllowed(uint8_t mask) {
    return mask == MPQ_COMPRESSION_ZLIB || mask == MPQ_COMPRESSION_BZIP2;
}

// The compression mask at the start of a compressed sector, decrypted when
// the file is encrypted; false when the byte is not in the file.
bool ReadSectorMask(StoredBytes& bytes, uint64_t at, uint32_t stored, bool encrypted, uint32_t key, uint8_t& mask) {
    uint32_t word = 0;
    if (!bytes.Read(at, &word, std::min<uint32_t>(stored, 4))) {
        return false;
    }
    if (encrypted && stored >= 4) {
        static const MpqCipher cipher;
        cipher.Decrypt(&word, 1, key);
    }
    mask = static_cast<uint8_t>(word & 0xFF);
    return true;
}

// What the block table says of one entry.
struct StoredEntry {
    uint32_t stored;
    uint32_t key;
    uint32_t flags;
    uint32_t declared;
};

// StormLib reads an entry into a buffer of the size the entry declares, and
// trusts the block table and the sector offset table on how much goes there.
// Every read must stay inside that buffer, whatever the entry's layout:
// - one uncompressed unit: StormLib reads all its stored bytes into the
//   buffer, so it must store exactly what it declares;
// - uncompressed sectors: read by the declared size, all of which must be
//   stored;
// - compressed sectors: the sector offset table must be what StormLib writes
//   (its own length first, then offsets that only grow and stay inside the
//   stored bytes), as StormLib reads each sector by it;
// - one compressed unit: either decoded into the buffer, bounded by it, or
//   (stored no smaller than declared) copied from StormLib's own buffer of
//   the stored size, the declared size of it.
// Empty when the entry may be read, else why not; offsets gets the sector
// offsets of a compressed sectored entry.
std::string DeclaredBufferRefusal(const StoredEntry& entry, uint32_t sectorSize, StoredBytes& bytes,
                                  std::vector<uint32_t>& offsets) {
    const bool singleUnit = (entry.flags & MPQ_FILE_SINGLE_UNIT) != 0;
    if ((entry.flags & MPQ_FILE_COMPRESS_MASK) == 0) {
        if (singleUnit ? entry.stored != entry.declared : entry.stored < entry.declared) {
            return singleUnit ? fmt::format("stores {} bytes as one uncompressed unit, which must be the {} its "
                                            "buffer holds",
                                            entry.stored, entry.declared)
                              : fmt::format("stores {} bytes uncompressed, fewer than the {} it declares", entry.stored,
                                            entry.declared);
        }
        return {};
    }
    if (singleUnit) {
        return {};
    }
    if (sectorSize == 0) {
        return "has sectors in an archive without a sector size";
    }
    const uint64_t sectors = (static_cast<uint64_t>(entry.declared) + sectorSize - 1) / sectorSize;
    const uint64_t count = sectors + 1 + ((entry.flags & MPQ_FILE_SECTOR_CRC) != 0 ? 1 : 0);
    if (count * 4 > entry.stored) {
        return fmt::format("stores {} bytes, too few for the table of the {} sectors it declares", entry.stored,
                           sectors);
    }
    offsets.resize(static_cast<size_t>(count));
    if (!bytes.Read(0, offsets.data(), static_cast<uint32_t>(count * 4))) {
        return "has a sector offset table that cannot be read";
    }
    if ((entry.flags & MPQ_FILE_ENCRYPTED) != 0) {
        static const MpqCipher cipher;
        cipher.Decrypt(offsets.data(), offsets.size(), entry.key - 1);
    }
    if (offsets[0] != count * 4) {
        return fmt::format("has a damaged sector offset table (it starts at {}, not {})", offsets[0], count * 4);
    }
    for (size_t i = 1; i < offsets.size(); i++) {
        if (offsets[i] < offsets[i - 1] || offsets[i] > entry.stored) {
            return fmt::format("has a damaged sector offset table (offset {} of {} stored bytes)", offsets[i],
                               entry.stored);
        }
    }
    return {};
}

// Every compressed part of the entry must name a compression on the allowed
// list (SectorCompressionAllowed); a whole file imploded with PKWARE names
// none and is refused as well. Empty when the entry may be read, else why not.
std::string CompressionRefusal(const StoredEntry& entry, uint32_t sectorSize, StoredBytes& bytes,
                               const std::vector<uint32_t>& offsets) {
    if ((entry.flags & MPQ_FILE_IMPLODE) != 0) {
        return "is imploded (PKWARE); only zlib (0x02) and bzip2 (0x10) sectors are read";
    }
    if ((entry.flags & MPQ_FILE_COMPRESS) == 0) {
        return {};
    }
    const bool encrypted = (entry.flags & MPQ_FILE_ENCRYPTED) != 0;
    auto check = [&](uint64_t sector, uint64_t at, uint32_t stored, uint64_t expected) -> std::string {
        uint8_t mask = 0;
        if (stored == 0 || stored >= expected) {
            return {};
        }
        if (!ReadSectorMask(bytes, at, stored, encrypted, entry.key + static_cast<uint32_t>(sector), mask)) {
            return fmt::format("has sector {} beyond its stored bytes", sector);
        }
        if (!SectorCompressionAllowed(mask)) {
            return fmt::format("has sector {} compressed with mask 0x{:02X}; only zlib (0x02) and bzip2 (0x10) are "
                               "read",
                               sector, mask);
        }
        return {};
    };
    if ((entry.flags & MPQ_FILE_SINGLE_UNIT) != 0) {
        return check(0, 0, entry.stored, entry.declared);
    }
    const uint64_t sectors = (static_cast<uint64_t>(entry.declared) + sectorSize - 1) / sectorSize;
    for (uint64_t i = 0; i < sectors; i++) {
        const std::string why = check(i, offsets[i], offsets[i + 1] - offsets[i],
                                      std::min<uint64_t>(sectorSize, entry.declared - i * sectorSize));
        if (!why.empty()) {
            return why;
        }
    }
    return {};
}

} // namespace

// Sizes and layouts in the block table are claims: before anything is
// allocated for a file, its stored bytes must lie inside the archive, and it
// must keep to the expansion budget, to its declared buffer and to the
// allowed compressions. False, after one error line, when it may not be read.
bool KvaArchive::EntryIsReadable(void* file, const std::string& filePath, uint32_t flags, uint32_t declared) {
    ULONGLONG byteOffset = 0;
    StoredEntry entry{0, 0, flags, declared};
    DWORD stored = 0;
    DWORD key = 0;
    struct stat archive {};
    if (!SFileGetFileInfo(file, SFileInfoByteOffset, &byteOffset, sizeof(byteOffset), nullptr) ||
        !SFileGetFileInfo(file, SFileInfoCompressedSize, &stored, sizeof(stored), nullptr) ||
        !SFileGetFileInfo(file, SFileInfoEncryptionKey, &key, sizeof(key), nullptr) ||
        fstat(mRawArchive, &archive) != 0) {
        SPDLOG_ERROR("({}) Cannot locate the stored bytes of file {} in mpq archive {}; it is not loaded",
                     GetLastError(), filePath, GetPath());
        return false;
    }
    entry.stored = stored;
    entry.key = key;
    const auto archiveSize = static_cast<uint64_t>(archive.st_size);
    if (mHeaderOffset + byteOffset > archiveSize || entry.stored > archiveSize - mHeaderOffset - byteOffset) {
        SPDLOG_ERROR("File {} in mpq archive {} stores {} bytes at {}, beyond the archive's {} bytes; it is not loaded",
                     filePath, GetPath(), entry.stored, mHeaderOffset + byteOffset, archiveSize);
        return false;
    }
    if (!EntryExpansionFits(filePath, declared, entry.stored)) {
        return false;
    }
    StoredBytes bytes(mRawArchive, mHeaderOffset + byteOffset, entry.stored);
    std::vector<uint32_t> offsets;
    std::string why = DeclaredBufferRefusal(entry, mSectorSize, bytes, offsets);
    if (why.empty()) {
        why = CompressionRefusal(entry, mSectorSize, bytes, offsets);
    }
    if (!why.empty()) {
        SPDLOG_ERROR("File {} in mpq archive {} {}; it is not loaded", filePath, GetPath(), why);
        return false;
    }
    return true;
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
    // A FIFO or a device named like an archive would block StormLib's open,
    // or never end; the file is opened here first, as a regular file only.
    std::string error;
    const int raw = Platform::OpenRegularFile(GetPath(), O_RDONLY, 0, error);
    if (raw < 0) {
        SPDLOG_ERROR("Failed to load mpq file \"{}\": {}", GetPath(), error);
        return false;
    }
    if (const std::string why = HeaderRefusal(raw); !why.empty()) {
        SPDLOG_ERROR("Failed to load mpq file \"{}\": it {}", GetPath(), why);
        close(raw);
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
            SPDLOG_ERROR("Failed to load mpq file \"{}\": StormLib error {}", GetPath(), GetLastError());
            mMainMPQ = nullptr;
            close(raw);
            return false;
        }
        mMainMPQ = handle;
        if (mRawArchive >= 0) {
            close(mRawArchive);
        }
        mRawArchive = raw;
        ULONGLONG headerOffset = 0;
        DWORD sectorSize = 0;
        SFileGetFileInfo(handle, SFileMpqHeaderOffset, &headerOffset, sizeof(headerOffset), nullptr);
        SFileGetFileInfo(handle, SFileMpqSectorSize, &sectorSize, sizeof(sectorSize), nullptr);
        mHeaderOffset = headerOffset;
        mSectorSize = sectorSize;
    }
    SPDLOG_INFO("Opened mpq file \"{}\"", GetPath());

    const std::shared_ptr<File> list = LoadFileWithin("(listfile)", kMaxListFileSize);
    // The list declares a name on each line, and the one after its last line end.
    const uint64_t declared =
        list != nullptr && list->Buffer != nullptr
            ? static_cast<uint64_t>(std::count(list->Buffer->begin(), list->Buffer->end(), '\n')) + 1
            : 0;
    if (!DeclaredNamesFit(declared, "its (listfile)")) {
        return false;
    }
    const std::vector<std::string> names =
        list != nullptr ? SplitListFile(*list->Buffer, kMaxListNames) : std::vector<std::string>();
    if (!ListedSizesFit(names)) {
        return false;
    }
    for (const std::string& name : names) {
        IndexFile(name);
    }
    return true;
}

// The expansion budget of the whole archive, over every entry of its block
// table; the entry that takes the total over is named by the list when it
// names it.
bool KvaArchive::ListedSizesFit(const std::vector<std::string>& names) {
    const std::lock_guard<std::mutex> lock(mMutex);
    DWORD count = 0;
    struct stat archive {};
    if (!SFileGetFileInfo(mMainMPQ, SFileMpqBlockTableSize, &count, sizeof(count), nullptr) || count == 0 ||
        fstat(mRawArchive, &archive) != 0) {
        return true;
    }
    std::vector<TMPQBlock> blocks(count);
    DWORD length = 0;
    if (!SFileGetFileInfo(mMainMPQ, SFileMpqBlockTable, blocks.data(), count * sizeof(TMPQBlock), &length)) {
        return true;
    }
    blocks.resize(std::min<size_t>(count, length / sizeof(TMPQBlock)));
    ListedSizes listed(*this, static_cast<uint64_t>(archive.st_size));
    for (size_t i = 0; i < blocks.size(); i++) {
        if ((blocks[i].dwFlags & MPQ_FILE_EXISTS) == 0 || listed.Add(blocks[i].dwFSize, blocks[i].dwCSize)) {
            continue;
        }
        std::string entry = fmt::format("#{} of the block table", i);
        for (const std::string& name : names) {
            HANDLE file = nullptr;
            DWORD index = 0;
            if (SFileOpenFileEx(mMainMPQ, name.c_str(), SFILE_OPEN_FROM_MPQ, &file)) {
                const bool found =
                    SFileGetFileInfo(file, SFileInfoFileIndex, &index, sizeof(index), nullptr) && index == i;
                SFileCloseFile(file);
                if (found) {
                    entry = name;
                    break;
                }
            }
        }
        listed.Refuse(entry);
        return false;
    }
    return true;
}

std::vector<std::string> KvaArchive::SplitListFile(const std::vector<char>& list, size_t maxNames) {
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
        if (end == list.size() || names.size() > maxNames) {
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
    return LoadFileWithin(filePath, kMaxFileSize);
}

std::shared_ptr<File> KvaArchive::LoadFileWithin(const std::string& filePath, uint64_t maxSize) {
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
    if (!DeclaredSizeFits(filePath, size, std::min<uint64_t>(maxSize, kMaxFileSize))) {
        SFileCloseFile(fileHandle);
        return nullptr;
    }
    if (!EntryIsReadable(fileHandle, filePath, flags, size)) {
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

std::optional<uint64_t> KvaArchive::DeclaredFileSize(const std::string& filePath) {
    const std::lock_guard<std::mutex> lock(mMutex);
    HANDLE fileHandle = nullptr;
    if (mMainMPQ == nullptr || !SFileOpenFileEx(mMainMPQ, filePath.c_str(), SFILE_OPEN_FROM_MPQ, &fileHandle)) {
        return std::nullopt;
    }
    const DWORD size = SFileGetFileSize(fileHandle, nullptr);
    SFileCloseFile(fileHandle);
    if (size == SFILE_INVALID_SIZE) {
        return std::nullopt;
    }
    return size;
}

bool KvaArchive::WriteFile(const std::string&, const std::vector<uint8_t>&) {
    SPDLOG_INFO("kva does not support WriteFile, please use an k2a instead");
    return false;
}

} // namespace Vorn
