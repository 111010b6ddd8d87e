#include "platform/win32/FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace Platform {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;
// A writer locks its temporary file at once after making it; the age only
// covers that instant, and a minute covers it on any loaded machine. A file
// that no writer holds is a leftover whatever its age.
constexpr time_t kLeftoverSeconds = 60;
// What mkstemp puts in place of its "XXXXXX".
constexpr size_t kUniqueLength = 6;

std::string SystemError() {
    return std::strerror(errno);
}

// The process's file mode mask, read without changing it (umask would, for a
// moment, for every thread). The usual mask when it cannot be read.
mode_t CurrentUmask() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) {
        return 022;
    }
    unsigned mask = 022;
    char line[256];
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::sscanf(line, "Umask: %o", &mask) == 1) {
            break;
        }
    }
    std::fclose(status);
    return static_cast<mode_t>(mask);
}

std::filesystem::path FolderOf(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Removes the entry `name` of the open folder when it is a leftover temporary
// file: a regular file (never a link), untouched for kLeftoverSeconds, that no
// writer holds locked. The file is checked under its own lock, and removed
// only while the name still leads to it.
void RemoveIfLeftover(int folder, const char* name, time_t now) {
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat opened;
    struct stat named;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && now - opened.st_mtime >= kLeftoverSeconds &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
        ::unlinkat(folder, name, 0);
    }
    ::close(fd);
}

// Clears what interrupted saves of `target` left beside it: the temporary
// files of ReplacingFile's own names, and, unless the folder is the user's
// (`ownFolder` false), the older fixed name "<target>.tmp".
void ClearLeftovers(const std::string& target, bool ownFolder) {
    const std::string prefix = std::filesystem::path(target).filename().string() + ".tmp";
    DIR* folder = ::opendir(FolderOf(target).c_str());
    if (folder == nullptr) {
        return;
    }
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        const bool fixedName = ownFolder && name == prefix;
        const bool uniqueName =
            name.size() == prefix.size() + 1 + kUniqueLength && name.substr(0, prefix.size() + 1) == prefix + "-";
        if (fixedName || uniqueName) {
            RemoveIfLeftover(::dirfd(folder), entry->d_name, now);
        }
    }
    ::closedir(folder);
}

void FlushFolderOf(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool WriteAll(int fd, const void* data, size_t size, std::string& error) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            error = put < 0 ? SystemError() : "nothing was written";
            return false;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

} // namespace

bool ResolveFinalTarget(const std::string& path, std::string& target, std::string& error) {
    std::filesystem::path current(path);
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat status;
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            target = current.string();
            return true;
        }
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(current, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    error = std::strerror(ELOOP);
    return false;
}

bool IdentifyFile(int fd, FileIdentity& identity) {
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    identity = {status.st_dev, status.st_ino};
    return true;
}

ReplacingFile::~ReplacingFile() {
    Discard();
}

void ReplacingFile::Discard() {
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
    if (mCreated) {
        ::unlink(mTemporary.c_str());
        mCreated = false;
    }
}

bool ReplacingFile::Fail(std::string& error, std::string reason) {
    mError = std::move(reason);
    error = mError;
    return false;
}

bool ReplacingFile::Open(const std::string& path, std::string& error) {
    Discard();
    mFinished = false;
    mTarget = path;
    mTemporary = path + ".tmp-XXXXXX";
    std::string reason;
    if (!ResolveFinalTarget(path, mTarget, reason)) {
        return Fail(error, reason);
    }
    ClearLeftovers(mTarget, mTarget == path);

    // A save keeps the permissions it was given.
    mode_t mode = 0666 & ~CurrentUmask();
    struct stat status;
    if (::stat(mTarget.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        mode = status.st_mode & 07777;
    }
    mTemporary = mTarget + ".tmp-XXXXXX";
    mFd = ::mkostemp(mTemporary.data(), O_CLOEXEC);
    if (mFd < 0) {
        const std::string reason = SystemError();
        mTemporary = mTarget + ".tmp-XXXXXX";
        return Fail(error, reason);
    }
    mCreated = true;
    // Marks the file as in progress for every other writer: a file system
    // without locks leaves it unmarked, and such a file is then never taken
    // for a leftover.
    ::flock(mFd, LOCK_EX | LOCK_NB);
    ::fchmod(mFd, mode);
    return true;
}

bool ReplacingFile::Write(const void* data, size_t size, std::string& error) {
    if (mFd < 0) {
        return Fail(error, "the file is not open");
    }
    std::string reason;
    return WriteAll(mFd, data, size, reason) || Fail(error, reason);
}

bool ReplacingFile::Finish(std::string& error) {
    if (mFinished) {
        return true;
    }
    if (mFd < 0) {
        return Fail(error, "the file is not open");
    }
    // The data must be on the disk before the rename makes it the file:
    // otherwise a crash soon after could leave an empty file in its place.
    // The file stays open, and so held, until the rename.
    if (::fsync(mFd) != 0) {
        const std::string reason = SystemError();
        ::close(mFd);
        mFd = -1;
        return Fail(error, reason);
    }
    mFinished = true;
    return true;
}

bool ReplacingFile::Rename(std::string& error) {
    struct stat status;
    if (::stat(mTarget.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return Fail(error, S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    if (::rename(mTemporary.c_str(), mTarget.c_str()) != 0) {
        return Fail(error, SystemError());
    }
    mCreated = false;
    ::close(mFd);
    mFd = -1;
    FlushFolderOf(mTarget);
    return true;
}

bool ReplacingFile::Commit(std::string& error) {
    return Finish(error) && Rename(error);
}

bool ReplacingFile::CommitSettingAside(const FileIdentity& old, const std::string& suffix, std::string& kept,
                                       std::string& error) {
    kept.clear();
    if (!Finish(error)) {
        return false;
    }
    struct stat status;
    if (::lstat(mTarget.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !(FileIdentity{status.st_dev, status.st_ino} == old)) {
        return Rename(error);
    }
    const std::string aside = mTarget + suffix;
    if (::rename(mTarget.c_str(), aside.c_str()) != 0) {
        return Fail(error, "cannot keep the old file as " + aside + ": " + SystemError());
    }
    kept = aside;
    if (!Rename(error)) {
        if (::rename(aside.c_str(), mTarget.c_str()) == 0) {
            kept.clear();
        }
        return false;
    }
    return true;
}

bool ReplaceFileContents(const std::string& path, const void* data, size_t size, std::string& error) {
    ReplacingFile file;
    return file.Open(path, error) && file.Write(data, size, error) && file.Commit(error);
}

bool CopyFileReplacing(const std::string& from, const std::string& to, std::string& error) {
    const int source = OpenRegularFile(from, O_RDONLY, 0, error);
    if (source < 0) {
        return false;
    }
    ReplacingFile file;
    bool ok = file.Open(to, error);
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t got = ::read(source, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = SystemError();
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            ok = file.Write(buffer, static_cast<size_t>(got), error);
        }
    }
    ::close(source);
    return ok && file.Commit(error);
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& error) {
    const bool truncate = (flags & O_TRUNC) != 0;
    const int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        error = SystemError();
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return -1;
    }
    if ((truncate && ::ftruncate(fd, 0) != 0) || ::fcntl(fd, F_SETFL, flags & ~(O_TRUNC | O_CREAT | O_EXCL)) != 0) {
        error = SystemError();
        ::close(fd);
        return -1;
    }
    return fd;
}

FILE* OpenRegularFileForWriting(const std::string& path, std::string& error) {
    const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, error);
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = ::fdopen(fd, "w");
    if (stream == nullptr) {
        error = SystemError();
        ::close(fd);
    }
    return stream;
}

} // namespace Platform
