#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/Command.h"
#include "support/Files.h"

// A fresh folder under the system's temporary folder that is the working
// folder while the object lives (the runtime's files are relative to it).
class ScratchFolder {
public:
    ScratchFolder() : mPrevious(std::filesystem::current_path()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qnz_test_XXXXXX").string();
        mPath = mkdtemp(tmpl.data());
        std::filesystem::current_path(mPath);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(mPrevious);
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    const std::filesystem::path& Path() const { return mPath; }

private:
    std::filesystem::path mPrevious;
    std::filesystem::path mPath;
};
