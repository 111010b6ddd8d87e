#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/archive/Archive.h"

namespace Vorn {

// An MPQ file served as a read-only archive through StormLib; its file list
// comes from the "(listfile)" entry. StormLib calls on one archive handle are
// serialised by the archive's own lock.
class QNZ_API KvaArchive : virtual public Archive {
public:
    // Largest file a load accepts; sizes come from the archive and are not trusted.
    static constexpr uint64_t kMaxFileSize = 1ull << 30;
    // "(listfile)" is read whole and every name in it indexed at some hundred
    // bytes each. Large archives list tens of thousands of names; 8 MiB holds
    // 100,000 names of 80 characters.
    static constexpr uint64_t kMaxListFileSize = 8ull << 20;
    // Each name costs what it costs whatever its length (Archive::kMaxNames):
    // the same 100,000 names bound a list of short ones, whose 8 MiB would
    // hold two million.
    static constexpr size_t kMaxListNames = kMaxNames;

    explicit KvaArchive(const std::string& archivePath);
    ~KvaArchive();

    bool Open() override;
    bool Close() override;
    std::shared_ptr<File> LoadFile(const std::string& filePath) override;
    std::shared_ptr<File> LoadFile(uint64_t hash) override;
    std::shared_ptr<File> LoadFileWithin(const std::string& filePath, uint64_t maxSize) override;
    std::optional<uint64_t> DeclaredFileSize(const std::string& filePath) override;
    // Always refuses: KVA archives are read-only.
    bool WriteFile(const std::string& filePath, const std::vector<uint8_t>& data) override;

    // The names a list file holds: one per line, a CR before the LF dropped;
    // the empty name (from an empty line or no final line end) at most once.
    // Stops after one name past maxNames.
    static std::vector<std::string> SplitListFile(const std::vector<char>& list, size_t maxNames = SIZE_MAX);

private:
    bool EntryIsReadable(void* file, const std::string& filePath, uint32_t flags, uint32_t declared);
    bool ListedSizesFit(const std::vector<std::string>& names);

    std::mutex mMutex;
    // The StormLib archive HANDLE; null while the archive is not open.
    void* mMainMPQ = nullptr;
    // The same file opened directly (a descriptor), to check what StormLib would trust blindly.
    int mRawArchive = -1;
    uint64_t mHeaderOffset = 0;
    uint32_t mSectorSize = 0;
};

} // namespace Vorn
