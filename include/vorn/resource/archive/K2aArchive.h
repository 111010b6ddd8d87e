#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/archive/Archive.h"

struct zip;

namespace Vorn {

// Closes a libzip handle without saving; a save closes it through zip_close
// and releases it first.
struct QNZ_API ZipDiscard {
    void operator()(zip* handle) const;
};
using ZipHandle = std::unique_ptr<zip, ZipDiscard>;

// A zip file served as an archive, read and written through libzip. Reads may
// run on several threads at once, each on a read-only handle of its own taken
// from a pool; writes go through the one read-write handle, which is closed to
// save the change and opened again.
class QNZ_API K2aArchive : virtual public Archive {
public:
    // Largest entry a load accepts; sizes come from the archive and are not trusted.
    static constexpr uint64_t kMaxFileSize = 1ull << 30;
    // libzip reads the central directory whole: kMaxNames records of 46
    // bytes, names of 80 characters and some 30 bytes of extra fields each
    // take 15.6 MB.
    static constexpr uint64_t kMaxDirectorySize = 16ull << 20;

    explicit K2aArchive(const std::string& archivePath);
    ~K2aArchive();

    bool Open() override;
    bool Close() override;
    std::shared_ptr<File> LoadFile(const std::string& filePath) override;
    std::shared_ptr<File> LoadFile(uint64_t hash) override;
    std::shared_ptr<File> LoadFileWithin(const std::string& filePath, uint64_t maxSize) override;
    std::optional<uint64_t> DeclaredFileSize(const std::string& filePath) override;
    // Adds or replaces the entry and saves the archive file; false on failure.
    bool WriteFile(const std::string& filePath, const std::vector<uint8_t>& data) override;

private:
    friend class K2aArchiveTestAccess;

    ZipHandle GetZipHandle();
    void ReleaseZipHandle(ZipHandle handle);
    std::shared_ptr<File> ReadEntry(zip* handle, const std::string& filePath, uint64_t maxSize);
    void ClosePooledHandles();

    ZipHandle mZipArchive;
    std::mutex mMutex;
    std::vector<ZipHandle> mZipArchivePool;
    // Handles on loan to loads, with the pool generation they were opened in.
    // A save or a close starts a new generation: older handles still see the
    // file as it was and are closed when they come back instead of pooled.
    std::unordered_map<zip*, uint64_t> mLentHandles;
    uint64_t mPoolGeneration = 0;
};

} // namespace Vorn
