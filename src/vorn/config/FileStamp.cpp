/*
 * Stamps a regular file with its identity, size and times, and compares a later stamp with it
 * before the file is saved over. If another version has appeared, that one is set aside first, and
 * the result tells the caller whether it may save.
 */
#include "vorn/config/FileStamp.h"

#include <sys/stat.h>

#include <spdlog/spdlog.h>

#include "platform/win32/SetAside.h"

namespace Vorn {

FileStamp FileStamp::Of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    // Both times are whole nanoseconds: 2 s and 5 ns become 2000000005.
    return {true,
            uint64_t(status.st_dev),
            uint64_t(status.st_ino),
            int64_t(status.st_size),
            int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
            int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

bool FileStamp::KeepIfChanged(const std::string& path, const FileStamp& seen, uint64_t maxCopyBytes,
                              const std::string& what) {
    const FileStamp now = Of(path);
    // A file that is gone or unchanged holds nothing to keep, so saving may go on.
    if (!now.present || now == seen) {
        return true;
    }
    Platform::SetAsideCopy copy;
    std::string error;
    if (!Platform::LinkAside(path, maxCopyBytes, copy, error)) {
        SPDLOG_ERROR("{} \"{}\" was changed by another program during the run and cannot be kept ({}); not saving "
                     "over it",
                     what, path, error);
        return false;
    }
    SPDLOG_WARN("{} \"{}\" was changed by another program during the run; that version is kept as {}", what, path,
                copy.Text());
    return true;
}

} // namespace Vorn
