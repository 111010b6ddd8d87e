#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/resource/archive/Archive.h"

namespace Vorn {

// A plain folder tree served as an archive: every file below the folder, named
// by its path relative to it with '/' between components. Reads and writes go
// straight to the file system; there is no open state. Its files keep to the
// limits of a packed archive's entries, each file's blocks on disk taken as
// what it stores: kMaxFileSize and the expansion ratio for each read, and at
// open the total that ListedSizes allows the files' blocks.
class QNZ_API FolderArchive : virtual public Archive {
public:
    // Largest file a load accepts, as in the packed kinds.
    static constexpr uint64_t kMaxFileSize = 1ull << 30;
    // Folders nested deeper are not walked: the walk holds a descriptor and a
    // path for each level it is in, and real data folders nest some 5 deep.
    static constexpr uint64_t kMaxFolderDepth = 32;

    explicit FolderArchive(const std::string& archivePath);
    ~FolderArchive();

    bool Open() override;
    bool Close() override;
    std::shared_ptr<File> LoadFile(const std::string& filePath) override;
    std::shared_ptr<File> LoadFile(uint64_t hash) override;
    std::shared_ptr<File> LoadFileWithin(const std::string& filePath, uint64_t maxSize) override;
    std::optional<uint64_t> DeclaredFileSize(const std::string& filePath) override;
    // Writes through a temporary file and a rename; false when the file could not be written.
    bool WriteFile(const std::string& filePath, const std::vector<uint8_t>& data) override;

protected:
    std::shared_ptr<File> LoadFileRaw(const std::string& filePath);
    std::shared_ptr<File> LoadFileRaw(uint64_t hash);

private:
    std::shared_ptr<File> ReadFile(const std::string& filePath, uint64_t maxSize);

    std::string mArchiveBasePath;
};

} // namespace Vorn
