#pragma once

// Writes MPQ archives through StormLib's own writer, for tests and benchmarks
// of the reading side.

#include <cstdint>
#include <filesystem>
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
inline bool WriteMpq(const std::string& path, const std::vector<MpqEntry>& entries,
                     MpqListFile list = MpqListFile::Written) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    SFILE_CREATE_MPQ create = {};
    create.cbSize = sizeof(create);
    create.dwMpqVersion = MPQ_FORMAT_VERSION_1;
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

} // namespace ResourceTest
