#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "vorn/Export.h"

namespace Vorn {

class QNZ_API FileHelper {
public:
    // The whole file; empty when it cannot be opened or is not a regular file.
    static std::vector<uint8_t> ReadAllBytes(const std::filesystem::path& path);
    // Writes the whole file, creating its folder first when needed; see TryWriteAllBytes.
    static void WriteAllBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data);
    // The same, reporting success. The bytes go to a temporary file of the
    // writer's own beside the file first (Platform::ReplacingFile: made
    // exclusively, synced) and replace the file by a rename, so a failed write
    // leaves the old file as it was; a file that is a symbolic link is
    // replaced at its target.
    static bool TryWriteAllBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data);
};

class QNZ_API PathHelper {
public:
    // The path without its last component; both '/' and '\' separate, and a
    // drive such as "C:" is kept ("C:\a\b.txt" gives "C:\a", "b.txt" gives "").
    static std::filesystem::path GetDirectoryName(const std::filesystem::path& path);
};

} // namespace Vorn

// File-system helpers at global scope.
class QNZ_API Directory {
public:
    // False when the path does not exist; other failures throw std::filesystem::filesystem_error.
    static bool Exists(const std::filesystem::path& path);
    // Creates the folder and its missing parents; failures are logged, not thrown.
    static void CreateDirectory(const std::string& path);
    // Every non-directory entry below the folder, recursively, in generic form
    // beginning with the folder as given; empty when the folder does not exist.
    static std::vector<std::string> ListFiles(const std::string& path);
};
