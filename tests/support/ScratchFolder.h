#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/Command.h"
#include "support/Files.h"
#include "support/TempFolder.h"

// A fresh temporary folder that is the working folder while the object lives
// (the runtime's files are relative to it).
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "qnz_test")
        : mPrevious(std::filesystem::current_path()), mFolder(prefix), mPath(mFolder.Path()) {
        std::filesystem::current_path(mPath);
    }
    ~ScratchFolder() { std::filesystem::current_path(mPrevious); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return mPath; }

private:
    std::filesystem::path mPrevious;
    TempFolder mFolder;
    std::filesystem::path mPath;
};
