#include "vorn/utils/DiskFile.h"

#include <cstring>
#include <fstream>

#include "vorn/utils/StringHelper.h"

std::vector<std::string> DiskFile::ReadAllLines(const std::filesystem::path& path) {
    // The end position of a folder is no size (on ext4 it is the largest
    // offset there is), and a pipe would block the open.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return {};
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        return {};
    }
    const std::streamoff size = file.tellg();
    if (size < 0) {
        return {};
    }
    std::string text(static_cast<size_t>(size), '\0');
    file.seekg(0);
    file.read(text.data(), size);
    text.resize(static_cast<size_t>(file.gcount()));
    text.resize(std::strlen(text.c_str()));
    return StringHelper::Split(text, "\n");
}
