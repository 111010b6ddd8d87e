#include "platform/win32/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Platform {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

std::string SystemError() {
    return std::strerror(errno);
}

void FlushFolderOf(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

bool ReplacingFile::Open(const std::string& path, std::string& error) {
    Discard();
    mFinished = false;
    mTarget = path;
    mTemporary = path + ".tmp";
    if (!ResolveFinalTarget(path, mTarget, error)) {
        return false;
    }
    mTemporary = mTarget + ".tmp";

    // A save keeps the permissions it was given.
    mode_t mode = 0666;
    struct stat status;
    if (::stat(mTarget.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        mode = status.st_mode & 07777;
    }
    if (mTarget != path) {
        // Beside a link's target lie the user's own files: a "<target>.tmp"
        // there may be one of them, so the name is a new one made there.
        mTemporary = mTarget + ".tmp-XXXXXX";
        mFd = ::mkostemp(mTemporary.data(), O_CLOEXEC);
        if (mFd < 0) {
            error = SystemError();
            return false;
        }
        mCreated = true;
        ::fchmod(mFd, mode);
        return true;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        mFd = ::open(mTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (mFd >= 0) {
            mCreated = true;
            if (mode != 0666) {
                ::fchmod(mFd, mode);
            }
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
        // A leftover of an interrupted save, or a link or FIFO put there: the
        // name is freed (unlink never follows a link), never written through.
        struct stat existing;
        if (::lstat(mTemporary.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
            errno = EISDIR;
            break;
        }
        if (::unlink(mTemporary.c_str()) != 0 && errno != ENOENT) {
            break;
        }
    }
    error = SystemError();
    return false;
}

bool ReplacingFile::Write(const void* data, size_t size, std::string& error) {
    if (mFd < 0) {
        error = "the file is not open";
        return false;
    }
    return WriteAll(mFd, data, size, error);
}

bool ReplacingFile::Finish(std::string& error) {
    if (mFinished) {
        return true;
    }
    if (mFd < 0) {
        error = "the file is not open";
        return false;
    }
    // The data must be on the disk before the rename makes it the file:
    // otherwise a crash soon after could leave an empty file in its place.
    bool ok = ::fsync(mFd) == 0;
    if (!ok) {
        error = SystemError();
    }
    if (::close(mFd) != 0 && ok) {
        ok = false;
        error = SystemError();
    }
    mFd = -1;
    mFinished = ok;
    return ok;
}

bool ReplacingFile::Commit(std::string& error) {
    if (!Finish(error)) {
        return false;
    }
    struct stat status;
    if (::stat(mTarget.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return false;
    }
    if (::rename(mTemporary.c_str(), mTarget.c_str()) != 0) {
        error = SystemError();
        return false;
    }
    mCreated = false;
    FlushFolderOf(mTarget);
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
