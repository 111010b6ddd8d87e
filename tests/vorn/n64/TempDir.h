#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

// Runs a test inside a fresh folder, for calls that use files of the working folder.
class ScopedWorkingDir {
  public:
    ScopedWorkingDir() : mPrevious(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qnz-n64-XXXXXX").string();
        mPath = mkdtemp(pattern.data());
        std::filesystem::current_path(mPath);
    }
    ~ScopedWorkingDir() {
        std::filesystem::current_path(mPrevious);
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    const std::filesystem::path& Path() const { return mPath; }

  private:
    std::filesystem::path mPrevious;
    std::filesystem::path mPath;
};
