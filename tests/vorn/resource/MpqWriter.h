#pragma once

// Writes MPQ archives through StormLib's own writer, for tests and benchmarks
// of the reading side.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <string>
#include <vector>

#include <StormLib.h>

namespace ResourceTest {

struct MpqEntry {
    std::string name;
    std::string data;
    // MPQ_FILE_* flags, for example MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED.
    DWORD flags = MPQ_FILE_COMPRESS;
    // MPQ_COMPRESSION_* for compressed entries.
    DWORD compression = MPQ_COMPRESSION_ZLIB;
};

enum class MpqListFile {
    // StormLib's own list: sorted, every line ended by CR LF.
    Written,
    // No list at all.
    None,
    // StormLib's list stored without compression or encryption, so a test can
    // patch its bytes in place.
    Raw,
};

// True when the archive was written; entries are added in the order given.
// format is StormLib's MPQ_FORMAT_VERSION_1 to MPQ_FORMAT_VERSION_4.
inline bool WriteMpq(const std::string& path, const std::vector<MpqEntry>& entries,
                     MpqListFile list = MpqListFile::Written, DWORD format = MPQ_FORMAT_VERSION_1) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    SFILE_CREATE_MPQ create = {};
    create.cbSize = sizeof(create);
    create.dwMpqVersion = format;
    create.dwFileFlags1 = list == MpqListFile::None  ? 0
                          : list == MpqListFile::Raw ? MPQ_FILE_EXISTS
                                                     : MPQ_FILE_DEFAULT_INTERNAL;
    create.dwFileFlags2 = 0;
    create.dwAttrFlags = 0;
    create.dwSectorSize = 0x1000;
    create.dwMaxFileCount = static_cast<DWORD>(entries.size() + 16);
    HANDLE mpq = nullptr;
    if (!SFileCreateArchive2(path.c_str(), &create, &mpq)) {
        return false;
    }
    bool ok = true;
    for (const MpqEntry& e : entries) {
        HANDLE file = nullptr;
        if (!SFileCreateFile(mpq, e.name.c_str(), 0, static_cast<DWORD>(e.data.size()), 0,
                             e.flags | MPQ_FILE_REPLACEEXISTING, &file)) {
            ok = false;
            break;
        }
        if (!e.data.empty() && !SFileWriteFile(file, e.data.data(), static_cast<DWORD>(e.data.size()), e.compression)) {
            ok = false;
        }
        ok = SFileFinishFile(file) && ok;
        if (!ok) {
            break;
        }
    }
    return SFileCloseArchive(mpq) && ok;
}

// Overwrites the compression mask of one compressed sector of an entry that
// is not encrypted (sector 0 of a single-unit entry is its whole data), as a
// damaged or forged archive would hold it. False when the entry or the sector
// is not there.
inline bool PatchMpqSectorMask(const std::string& path, const std::string& name, uint32_t sector, uint8_t mask) {
    HANDLE mpq = nullptr;
    if (!SFileOpenArchive(path.c_str(), 0, MPQ_OPEN_READ_ONLY, &mpq)) {
        return false;
    }
    HANDLE file = nullptr;
    ULONGLONG headerOffset = 0;
    ULONGLONG byteOffset = 0;
    DWORD flags = 0;
    DWORD stored = 0;
    bool found = SFileOpenFileEx(mpq, name.c_str(), SFILE_OPEN_FROM_MPQ, &file);
    if (found) {
        found = SFileGetFileInfo(mpq, SFileMpqHeaderOffset, &headerOffset, sizeof(headerOffset), nullptr) &&
                SFileGetFileInfo(file, SFileInfoByteOffset, &byteOffset, sizeof(byteOffset), nullptr) &&
                SFileGetFileInfo(file, SFileInfoFlags, &flags, sizeof(flags), nullptr) &&
                SFileGetFileInfo(file, SFileInfoCompressedSize, &stored, sizeof(stored), nullptr);
        SFileCloseFile(file);
    }
    SFileCloseArchive(mpq);
    if (!found || (flags & MPQ_FILE_ENCRYPTED) != 0) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t entry = static_cast<size_t>(headerOffset + byteOffset);
    size_t at = entry;
    if ((flags & MPQ_FILE_SINGLE_UNIT) == 0) {
        uint32_t offset = 0;
        if (entry + (sector + 1) * 4 > bytes.size()) {
            return false;
        }
        std::memcpy(&offset, bytes.data() + entry + sector * 4, 4);
        at += offset;
    } else if (sector != 0) {
        return false;
    }
    if (at >= bytes.size() || at >= entry + stored) {
        return false;
    }
    bytes[at] = static_cast<char>(mask);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace ResourceTest
