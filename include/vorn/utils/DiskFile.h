#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vorn/Export.h"

class QNZ_API DiskFile {
public:
    // The file's text up to its first NUL byte, split at "\n": a "\r" before
    // a "\n" stays at the end of its line and a final "\n" gives a final
    // empty line. A file that cannot be read, or is no regular file, gives no
    // lines.
    static std::vector<std::string> ReadAllLines(const std::filesystem::path& path);
};
