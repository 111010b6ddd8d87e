#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/Files.h"

// A fresh folder under the system's temporary folder, removed with its
// contents afterwards. The prefix names the folder, so that one a killed test
// left behind tells whose it was. When no folder can be made the constructor
// throws: a test that went on would write into whatever folder it is in.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "qnz-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
        }
        mPath = pattern;
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(mPath, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};
