/*
 * Thin wrappers over POSIX calls and std::filesystem that turn failure into false or an empty
 * string; the error_code overloads keep failed system calls from throwing.
 */
#include "platform/win32/FileSystem.h"

#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool SetWorkingFolder(const std::string& folder) {
    return !folder.empty() && chdir(folder.c_str()) == 0;
}

std::string WorkingFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

bool MakeFolder(const std::string& folder) {
    // The process's umask takes bits off 0777: with umask 022 the folder gets 0755.
    return !folder.empty() && mkdir(folder.c_str(), 0777) == 0;
}

bool FileExists(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link whose target is gone counts as absent.
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    std::error_code error;
    const auto options =
        failIfExists ? std::filesystem::copy_options::none : std::filesystem::copy_options::overwrite_existing;
    return std::filesystem::copy_file(from, to, options, error) && !error;
}

} // namespace Platform
